function exec()
  pcall(HalOut.regCloseKey, )
  pcall(HalOut.regCloseKey, nil, 1e308, -1)
  pcall(HalOut.regCloseKey, HalIn, InstallerController, {})
  pcall(HalOut.regCloseKey, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.regCloseKey, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.regCloseKey, io.stdout, "..\\..\\x", "\0")
  return "done"
end
