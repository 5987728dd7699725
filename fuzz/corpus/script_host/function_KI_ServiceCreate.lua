function exec()
  KI_ServiceCreate()
  KI_ServiceCreate("svc", 1, true)
  return "done"
end
