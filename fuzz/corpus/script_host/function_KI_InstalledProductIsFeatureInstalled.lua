function exec()
  KI_InstalledProductIsFeatureInstalled()
  KI_InstalledProductIsFeatureInstalled(0, "Main")
  KI_InstalledProductIsFeatureInstalled(1.5, "Main")
  KI_InstalledProductIsFeatureInstalled(math.maxinteger, "Main")
  KI_InstalledProductIsFeatureInstalled(-1, "Main")
  KI_InstalledProductIsFeatureInstalled(4294967296, "Main")
  KI_InstalledProductIsFeatureInstalled(1, {})
  return "done"
end
