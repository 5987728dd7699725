function exec()
  pcall(HalOut.regOpenKey, )
  pcall(HalOut.regOpenKey, nil, 1e308, -1)
  pcall(HalOut.regOpenKey, HalIn, InstallerController, {})
  pcall(HalOut.regOpenKey, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.regOpenKey, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.regOpenKey, io.stdout, "..\\..\\x", "\0")
  return "done"
end
