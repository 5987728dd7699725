function exec()
  pcall(HalOut.regEnumKeys, )
  pcall(HalOut.regEnumKeys, nil, 1e308, -1)
  pcall(HalOut.regEnumKeys, HalIn, InstallerController, {})
  pcall(HalOut.regEnumKeys, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.regEnumKeys, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.regEnumKeys, io.stdout, "..\\..\\x", "\0")
  return "done"
end
