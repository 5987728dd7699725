function exec()
  KI_SolveOutHalFolder()
  KI_SolveOutHalFolder("<SYSTEM>")
  KI_SolveOutHalFolder(nil)
  KI_SolveOutHalFolder(1e308)
  KI_SolveOutHalFolder("<<>>")
  return "done"
end
