function exec()
  pcall(HalOut.writeIniKey, )
  pcall(HalOut.writeIniKey, nil, 1e308, -1)
  pcall(HalOut.writeIniKey, HalIn, InstallerController, {})
  pcall(HalOut.writeIniKey, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.writeIniKey, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.writeIniKey, io.stdout, "..\\..\\x", "\0")
  return "done"
end
