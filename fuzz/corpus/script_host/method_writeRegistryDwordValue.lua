function exec()
  pcall(HalOut.writeRegistryDwordValue, )
  pcall(HalOut.writeRegistryDwordValue, nil, 1e308, -1)
  pcall(HalOut.writeRegistryDwordValue, HalIn, InstallerController, {})
  pcall(HalOut.writeRegistryDwordValue, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.writeRegistryDwordValue, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.writeRegistryDwordValue, io.stdout, "..\\..\\x", "\0")
  return "done"
end
