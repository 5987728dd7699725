function exec()
  KI_EnableInstallOnFeatSel()
  KI_EnableInstallOnFeatSel(0)
  KI_EnableInstallOnFeatSel(true, false)
  KI_EnableInstallOnFeatSel(false)
  return "done"
end
