function exec()
  KI_GetOSServicePack()
  KI_GetOSServicePack(false)
  KI_GetOSServicePack("true")
  KI_GetOSServicePack(nil)
  return "done"
end
