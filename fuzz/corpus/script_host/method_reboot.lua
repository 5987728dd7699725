function exec()
  pcall(HalOut.reboot, )
  pcall(HalOut.reboot, nil, 1e308, -1)
  pcall(HalOut.reboot, HalIn, InstallerController, {})
  pcall(HalOut.reboot, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.reboot, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.reboot, io.stdout, "..\\..\\x", "\0")
  return "done"
end
