function exec()
  KI_SetVariableValue()
  KI_SetVariableValue("X")
  KI_SetVariableValue("X", "1")
  KI_SetVariableValue("<X>", {})
  KI_SetVariableValue("", "")
  return "done"
end
