function exec()
  pcall(HalOut.getInstallerPath, )
  pcall(HalOut.getInstallerPath, nil, 1e308, -1)
  pcall(HalOut.getInstallerPath, HalIn, InstallerController, {})
  pcall(HalOut.getInstallerPath, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.getInstallerPath, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.getInstallerPath, io.stdout, "..\\..\\x", "\0")
  return "done"
end
