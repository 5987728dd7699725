function exec()
  pcall(HalOut.removeDirectory, )
  pcall(HalOut.removeDirectory, nil, 1e308, -1)
  pcall(HalOut.removeDirectory, HalIn, InstallerController, {})
  pcall(HalOut.removeDirectory, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.removeDirectory, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.removeDirectory, io.stdout, "..\\..\\x", "\0")
  return "done"
end
