function exec()
  KI_OverrideLaunchProgram()
  KI_OverrideLaunchProgram("a")
  KI_OverrideLaunchProgram({}, "b")
  KI_OverrideLaunchProgram("\\x.exe", 5)
  return "done"
end
