function exec()
  KI_ServiceDelete("svc")
  return "done"
end
