function exec()
  pcall(HalOut.openFile, )
  pcall(HalOut.openFile, nil, 1e308, -1)
  pcall(HalOut.openFile, HalIn, InstallerController, {})
  pcall(HalOut.openFile, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.openFile, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.openFile, io.stdout, "..\\..\\x", "\0")
  return "done"
end
