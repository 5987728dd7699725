function exec()
  pcall(HalOut.getOSVersion, )
  pcall(HalOut.getOSVersion, nil, 1e308, -1)
  pcall(HalOut.getOSVersion, HalIn, InstallerController, {})
  pcall(HalOut.getOSVersion, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.getOSVersion, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.getOSVersion, io.stdout, "..\\..\\x", "\0")
  return "done"
end
