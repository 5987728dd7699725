function exec()
  pcall(HalOut.moveFile, )
  pcall(HalOut.moveFile, nil, 1e308, -1)
  pcall(HalOut.moveFile, HalIn, InstallerController, {})
  pcall(HalOut.moveFile, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.moveFile, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.moveFile, io.stdout, "..\\..\\x", "\0")
  return "done"
end
