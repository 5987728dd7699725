function exec()
  pcall(HalOut.readRegistryStringValue, )
  pcall(HalOut.readRegistryStringValue, nil, 1e308, -1)
  pcall(HalOut.readRegistryStringValue, HalIn, InstallerController, {})
  pcall(HalOut.readRegistryStringValue, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.readRegistryStringValue, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.readRegistryStringValue, io.stdout, "..\\..\\x", "\0")
  return "done"
end
