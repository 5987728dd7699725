function exec()
  pcall(HalOut.regDeleteKey, )
  pcall(HalOut.regDeleteKey, nil, 1e308, -1)
  pcall(HalOut.regDeleteKey, HalIn, InstallerController, {})
  pcall(HalOut.regDeleteKey, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.regDeleteKey, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.regDeleteKey, io.stdout, "..\\..\\x", "\0")
  return "done"
end
