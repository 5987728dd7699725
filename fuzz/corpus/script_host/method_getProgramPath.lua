function exec()
  pcall(HalOut.getProgramPath, )
  pcall(HalOut.getProgramPath, nil, 1e308, -1)
  pcall(HalOut.getProgramPath, HalIn, InstallerController, {})
  pcall(HalOut.getProgramPath, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.getProgramPath, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.getProgramPath, io.stdout, "..\\..\\x", "\0")
  return "done"
end
