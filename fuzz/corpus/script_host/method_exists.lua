function exec()
  pcall(HalOut.exists, )
  pcall(HalOut.exists, nil, 1e308, -1)
  pcall(HalOut.exists, HalIn, InstallerController, {})
  pcall(HalOut.exists, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.exists, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.exists, io.stdout, "..\\..\\x", "\0")
  return "done"
end
