function exec()
  KI_CopyFileFromInToOutHal()
  KI_CopyFileFromInToOutHal("\\missing", "\\b")
  KI_CopyFileFromInToOutHal(1, 2)
  return "done"
end
