function exec()
  pcall(HalOut.getFileSize, )
  pcall(HalOut.getFileSize, nil, 1e308, -1)
  pcall(HalOut.getFileSize, HalIn, InstallerController, {})
  pcall(HalOut.getFileSize, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.getFileSize, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.getFileSize, io.stdout, "..\\..\\x", "\0")
  return "done"
end
