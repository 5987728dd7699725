function exec()
  KI_IsOSServer()
  KI_IsOSServer(true)
  KI_IsOSServer(1)
  KI_IsOSServer(false, false)
  return "done"
end
