function exec()
  KI_InstalledProductSendActions()
  KI_InstalledProductSendActions(1, "remove")
  KI_InstalledProductSendActions(0, "remove", "x")
  KI_InstalledProductSendActions(math.mininteger, "REMOVE", "x")
  KI_InstalledProductSendActions(1, "remove", {})
  KI_InstalledProductSendActions(1, "install", "x")
  return "done"
end
