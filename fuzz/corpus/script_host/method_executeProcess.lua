function exec()
  pcall(HalOut.executeProcess, )
  pcall(HalOut.executeProcess, nil, 1e308, -1)
  pcall(HalOut.executeProcess, HalIn, InstallerController, {})
  pcall(HalOut.executeProcess, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.executeProcess, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.executeProcess, io.stdout, "..\\..\\x", "\0")
  return "done"
end
