function exec()
  pcall(HalOut.regCreateKey, )
  pcall(HalOut.regCreateKey, nil, 1e308, -1)
  pcall(HalOut.regCreateKey, HalIn, InstallerController, {})
  pcall(HalOut.regCreateKey, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.regCreateKey, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.regCreateKey, io.stdout, "..\\..\\x", "\0")
  return "done"
end
