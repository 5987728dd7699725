function exec()
  pcall(HalOut.getFileVersion, )
  pcall(HalOut.getFileVersion, nil, 1e308, -1)
  pcall(HalOut.getFileVersion, HalIn, InstallerController, {})
  pcall(HalOut.getFileVersion, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.getFileVersion, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.getFileVersion, io.stdout, "..\\..\\x", "\0")
  return "done"
end
