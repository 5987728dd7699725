function exec()
  pcall(HalOut.getSpecialFolderPath, )
  pcall(HalOut.getSpecialFolderPath, nil, 1e308, -1)
  pcall(HalOut.getSpecialFolderPath, HalIn, InstallerController, {})
  pcall(HalOut.getSpecialFolderPath, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.getSpecialFolderPath, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.getSpecialFolderPath, io.stdout, "..\\..\\x", "\0")
  return "done"
end
