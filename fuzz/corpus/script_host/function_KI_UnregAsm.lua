function exec()
  KI_UnregAsm()
  KI_UnregAsm("a", 64, 3)
  KI_UnregAsm("a", 32, 2)
  KI_UnregAsm("a", "32", "4")
  return "done"
end
