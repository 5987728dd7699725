function exec()
  pcall(HalOut.createDirectoryRec, )
  pcall(HalOut.createDirectoryRec, nil, 1e308, -1)
  pcall(HalOut.createDirectoryRec, HalIn, InstallerController, {})
  pcall(HalOut.createDirectoryRec, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.createDirectoryRec, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.createDirectoryRec, io.stdout, "..\\..\\x", "\0")
  return "done"
end
