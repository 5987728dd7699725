function exec()
  pcall(HalOut.readRegistryDwordValue, )
  pcall(HalOut.readRegistryDwordValue, nil, 1e308, -1)
  pcall(HalOut.readRegistryDwordValue, HalIn, InstallerController, {})
  pcall(HalOut.readRegistryDwordValue, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.readRegistryDwordValue, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.readRegistryDwordValue, io.stdout, "..\\..\\x", "\0")
  return "done"
end
