function exec()
  pcall(HalOut.writeTextFile, )
  pcall(HalOut.writeTextFile, nil, 1e308, -1)
  pcall(HalOut.writeTextFile, HalIn, InstallerController, {})
  pcall(HalOut.writeTextFile, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.writeTextFile, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.writeTextFile, io.stdout, "..\\..\\x", "\0")
  return "done"
end
