function exec()
  KI_IsOSNewerThan()
  KI_IsOSNewerThan(false)
  KI_IsOSNewerThan(true, "Windows XP")
  KI_IsOSNewerThan(1, "Windows XP")
  KI_IsOSNewerThan(false, "Windows 95")
  KI_IsOSNewerThan(true, {})
  return "done"
end
