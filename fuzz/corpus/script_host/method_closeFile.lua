function exec()
  pcall(HalOut.closeFile, )
  pcall(HalOut.closeFile, nil, 1e308, -1)
  pcall(HalOut.closeFile, HalIn, InstallerController, {})
  pcall(HalOut.closeFile, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.closeFile, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.closeFile, io.stdout, "..\\..\\x", "\0")
  return "done"
end
