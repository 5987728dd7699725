function exec()
  KI_QueryProductState()
  KI_QueryProductState("{A}")
  KI_QueryProductState({}, {})
  return "done"
end
