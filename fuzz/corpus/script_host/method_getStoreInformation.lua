function exec()
  pcall(HalOut.getStoreInformation, )
  pcall(HalOut.getStoreInformation, nil, 1e308, -1)
  pcall(HalOut.getStoreInformation, HalIn, InstallerController, {})
  pcall(HalOut.getStoreInformation, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.getStoreInformation, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.getStoreInformation, io.stdout, "..\\..\\x", "\0")
  return "done"
end
