function exec()
  pcall(HalOut.copyFile, )
  pcall(HalOut.copyFile, nil, 1e308, -1)
  pcall(HalOut.copyFile, HalIn, InstallerController, {})
  pcall(HalOut.copyFile, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.copyFile, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.copyFile, io.stdout, "..\\..\\x", "\0")
  return "done"
end
