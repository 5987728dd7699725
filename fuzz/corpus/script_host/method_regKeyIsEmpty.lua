function exec()
  pcall(HalOut.regKeyIsEmpty, )
  pcall(HalOut.regKeyIsEmpty, nil, 1e308, -1)
  pcall(HalOut.regKeyIsEmpty, HalIn, InstallerController, {})
  pcall(HalOut.regKeyIsEmpty, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.regKeyIsEmpty, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.regKeyIsEmpty, io.stdout, "..\\..\\x", "\0")
  return "done"
end
