function exec()
  pcall(HalOut.getDeviceType, )
  pcall(HalOut.getDeviceType, nil, 1e308, -1)
  pcall(HalOut.getDeviceType, HalIn, InstallerController, {})
  pcall(HalOut.getDeviceType, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.getDeviceType, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.getDeviceType, io.stdout, "..\\..\\x", "\0")
  return "done"
end
