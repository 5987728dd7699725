function exec()
  pcall(HalOut.getFileTimes, )
  pcall(HalOut.getFileTimes, nil, 1e308, -1)
  pcall(HalOut.getFileTimes, HalIn, InstallerController, {})
  pcall(HalOut.getFileTimes, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.getFileTimes, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.getFileTimes, io.stdout, "..\\..\\x", "\0")
  return "done"
end
