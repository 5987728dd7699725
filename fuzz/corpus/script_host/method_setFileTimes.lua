function exec()
  pcall(HalOut.setFileTimes, )
  pcall(HalOut.setFileTimes, nil, 1e308, -1)
  pcall(HalOut.setFileTimes, HalIn, InstallerController, {})
  pcall(HalOut.setFileTimes, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.setFileTimes, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.setFileTimes, io.stdout, "..\\..\\x", "\0")
  return "done"
end
