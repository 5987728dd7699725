function exec()
  pcall(HalOut.is64bitOS, )
  pcall(HalOut.is64bitOS, nil, 1e308, -1)
  pcall(HalOut.is64bitOS, HalIn, InstallerController, {})
  pcall(HalOut.is64bitOS, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.is64bitOS, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.is64bitOS, io.stdout, "..\\..\\x", "\0")
  return "done"
end
