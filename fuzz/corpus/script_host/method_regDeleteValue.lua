function exec()
  pcall(HalOut.regDeleteValue, )
  pcall(HalOut.regDeleteValue, nil, 1e308, -1)
  pcall(HalOut.regDeleteValue, HalIn, InstallerController, {})
  pcall(HalOut.regDeleteValue, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.regDeleteValue, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.regDeleteValue, io.stdout, "..\\..\\x", "\0")
  return "done"
end
