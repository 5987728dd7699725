function exec()
  pcall(HalOut.regEnumValues, )
  pcall(HalOut.regEnumValues, nil, 1e308, -1)
  pcall(HalOut.regEnumValues, HalIn, InstallerController, {})
  pcall(HalOut.regEnumValues, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.regEnumValues, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.regEnumValues, io.stdout, "..\\..\\x", "\0")
  return "done"
end
