function exec()
  pcall(HalOut.getTempPath, )
  pcall(HalOut.getTempPath, nil, 1e308, -1)
  pcall(HalOut.getTempPath, HalIn, InstallerController, {})
  pcall(HalOut.getTempPath, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.getTempPath, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.getTempPath, io.stdout, "..\\..\\x", "\0")
  return "done"
end
