function exec()
  KI_RegAsm()
  KI_RegAsm("a")
  KI_RegAsm("a", 32)
  KI_RegAsm("a", 16, 4)
  KI_RegAsm("a", 32, 4)
  KI_RegAsm("a", 64, 2, "/codebase")
  KI_RegAsm("a", 32.5, 4)
  KI_RegAsm("a", 64, 4, {})
  KI_RegAsm({}, 32, 4)
  return "done"
end
