function exec()
  KI_CopyFileFromOutToInHal()
  KI_CopyFileFromOutToInHal("\\a")
  KI_CopyFileFromOutToInHal("\\missing", "\\b")
  KI_CopyFileFromOutToInHal({}, "\\b")
  KI_CopyFileFromOutToInHal("\\a", "..\\..\\..\\x")
  return "done"
end
