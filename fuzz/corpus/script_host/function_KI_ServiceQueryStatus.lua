function exec()
  KI_ServiceQueryStatus()
  return "done"
end
