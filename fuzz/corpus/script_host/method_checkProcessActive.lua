function exec()
  pcall(HalOut.checkProcessActive, )
  pcall(HalOut.checkProcessActive, nil, 1e308, -1)
  pcall(HalOut.checkProcessActive, HalIn, InstallerController, {})
  pcall(HalOut.checkProcessActive, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.checkProcessActive, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.checkProcessActive, io.stdout, "..\\..\\x", "\0")
  return "done"
end
