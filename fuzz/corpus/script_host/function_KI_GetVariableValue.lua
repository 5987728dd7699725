function exec()
  KI_GetVariableValue()
  KI_GetVariableValue("TARGETDIR")
  KI_GetVariableValue("<TARGETDIR>")
  KI_GetVariableValue("<")
  KI_GetVariableValue(">")
  KI_GetVariableValue({})
  return "done"
end
