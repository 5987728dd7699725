function exec()
  pcall(HalOut.writeRegistryStringValue, )
  pcall(HalOut.writeRegistryStringValue, nil, 1e308, -1)
  pcall(HalOut.writeRegistryStringValue, HalIn, InstallerController, {})
  pcall(HalOut.writeRegistryStringValue, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.writeRegistryStringValue, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.writeRegistryStringValue, io.stdout, "..\\..\\x", "\0")
  return "done"
end
