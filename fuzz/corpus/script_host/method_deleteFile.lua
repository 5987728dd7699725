function exec()
  pcall(HalOut.deleteFile, )
  pcall(HalOut.deleteFile, nil, 1e308, -1)
  pcall(HalOut.deleteFile, HalIn, InstallerController, {})
  pcall(HalOut.deleteFile, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.deleteFile, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.deleteFile, io.stdout, "..\\..\\x", "\0")
  return "done"
end
