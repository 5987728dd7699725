function exec()
  pcall(HalOut.getLastError, )
  pcall(HalOut.getLastError, nil, 1e308, -1)
  pcall(HalOut.getLastError, HalIn, InstallerController, {})
  pcall(HalOut.getLastError, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.getLastError, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.getLastError, io.stdout, "..\\..\\x", "\0")
  return "done"
end
