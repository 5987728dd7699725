function exec()
  KI_InstallMsi()
  KI_InstallMsi({})
  KI_InstallMsi("a.msi", 1)
  KI_InstallMsi("pkg/a.msi", false)
  KI_InstallMsi("a.msi", true, true)
  KI_InstallMsi("a.msi", true, true, true)
  KI_InstallMsi("../../x.msi", false, "q")
  return "done"
end
