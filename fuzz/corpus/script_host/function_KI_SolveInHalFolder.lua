function exec()
  KI_SolveInHalFolder()
  KI_SolveInHalFolder("<TARGETDIR>\\x")
  KI_SolveInHalFolder({})
  KI_SolveInHalFolder("<", ">")
  KI_SolveInHalFolder("<UNDEFINED>")
  return "done"
end
