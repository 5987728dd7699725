function exec()
  pcall(HalOut.readTextFile, )
  pcall(HalOut.readTextFile, nil, 1e308, -1)
  pcall(HalOut.readTextFile, HalIn, InstallerController, {})
  pcall(HalOut.readTextFile, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.readTextFile, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.readTextFile, io.stdout, "..\\..\\x", "\0")
  return "done"
end
