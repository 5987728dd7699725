function exec()
  pcall(HalOut.setFileForEveryone, )
  pcall(HalOut.setFileForEveryone, nil, 1e308, -1)
  pcall(HalOut.setFileForEveryone, HalIn, InstallerController, {})
  pcall(HalOut.setFileForEveryone, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.setFileForEveryone, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.setFileForEveryone, io.stdout, "..\\..\\x", "\0")
  return "done"
end
