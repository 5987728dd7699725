function exec()
  pcall(HalOut.deleteTree, )
  pcall(HalOut.deleteTree, nil, 1e308, -1)
  pcall(HalOut.deleteTree, HalIn, InstallerController, {})
  pcall(HalOut.deleteTree, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.deleteTree, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.deleteTree, io.stdout, "..\\..\\x", "\0")
  return "done"
end
