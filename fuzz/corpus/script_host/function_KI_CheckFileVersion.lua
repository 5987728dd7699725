function exec()
  KI_CheckFileVersion()
  KI_CheckFileVersion(true)
  KI_CheckFileVersion("true", "\\a.exe", "1")
  KI_CheckFileVersion(false, "\\Windows\\missing.exe", "1.2")
  KI_CheckFileVersion(true, {}, "1")
  KI_CheckFileVersion(false, "\\a.exe", "1.x")
  KI_CheckFileVersion(true, "..\\..\\etc\\passwd", "99999999999")
  return "done"
end
