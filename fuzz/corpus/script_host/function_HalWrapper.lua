function exec()
  HalWrapper()
  HalWrapper(HalOut)
  HalWrapper(Hal(nil))
  HalWrapper(HalIn, HalOut)
  HalWrapper(1)
  HalWrapper(InstallerController)
  HalWrapper({})
  return "done"
end
