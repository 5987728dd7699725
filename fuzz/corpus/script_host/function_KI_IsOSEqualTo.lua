function exec()
  KI_IsOSEqualTo()
  KI_IsOSEqualTo(true, "Windows Server 2003")
  KI_IsOSEqualTo(false, 5.2)
  KI_IsOSEqualTo("x", "y", "z")
  return "done"
end
