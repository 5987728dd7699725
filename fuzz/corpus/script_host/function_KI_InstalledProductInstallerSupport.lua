function exec()
  KI_InstalledProductInstallerSupport()
  KI_InstalledProductInstallerSupport(0, "Other")
  KI_InstalledProductInstallerSupport("1", "Other")
  KI_InstalledProductInstallerSupport(4294967297, "RoboActions")
  KI_InstalledProductInstallerSupport(1, "RoboActions")
  return "done"
end
