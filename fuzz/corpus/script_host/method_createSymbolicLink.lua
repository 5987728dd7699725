function exec()
  pcall(HalOut.createSymbolicLink, )
  pcall(HalOut.createSymbolicLink, nil, 1e308, -1)
  pcall(HalOut.createSymbolicLink, HalIn, InstallerController, {})
  pcall(HalOut.createSymbolicLink, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.createSymbolicLink, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.createSymbolicLink, io.stdout, "..\\..\\x", "\0")
  return "done"
end
