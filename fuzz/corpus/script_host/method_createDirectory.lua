function exec()
  pcall(HalOut.createDirectory, )
  pcall(HalOut.createDirectory, nil, 1e308, -1)
  pcall(HalOut.createDirectory, HalIn, InstallerController, {})
  pcall(HalOut.createDirectory, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.createDirectory, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.createDirectory, io.stdout, "..\\..\\x", "\0")
  return "done"
end
