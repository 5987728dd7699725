function exec()
  pcall(HalOut.getPredefinedInstallPath, )
  pcall(HalOut.getPredefinedInstallPath, nil, 1e308, -1)
  pcall(HalOut.getPredefinedInstallPath, HalIn, InstallerController, {})
  pcall(HalOut.getPredefinedInstallPath, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.getPredefinedInstallPath, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.getPredefinedInstallPath, io.stdout, "..\\..\\x", "\0")
  return "done"
end
