function exec()
  pcall(HalOut.moveFileEx, )
  pcall(HalOut.moveFileEx, nil, 1e308, -1)
  pcall(HalOut.moveFileEx, HalIn, InstallerController, {})
  pcall(HalOut.moveFileEx, "\\Temp\\x", math.maxinteger, true, false, -0.0)
  pcall(HalOut.moveFileEx, "HKEY_LOCAL_MACHINE", "Software", "FORCE_64", "WRITE", 4294967296)
  pcall(HalOut.moveFileEx, io.stdout, "..\\..\\x", "\0")
  return "done"
end
