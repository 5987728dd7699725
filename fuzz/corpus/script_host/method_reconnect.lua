function exec()
  pcall(HalOut.reconnect, )
  pcall(HalOut.reconnect, nil, 1e308, -1)
  pcall(HalOut.reconnect, HalIn, InstallerController, {})
  pcall(HalOut.reconnect, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.reconnect, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.reconnect, io.stdout, "..\\..\\x", "\0")
  return "done"
end
