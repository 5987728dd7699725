function exec()
  KI_GetCustomActionExecFolder()
  KI_GetCustomActionExecFolder(1)
  return "done"
end
