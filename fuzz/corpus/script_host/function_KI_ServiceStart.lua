function exec()
  KI_ServiceStart({})
  return "done"
end
