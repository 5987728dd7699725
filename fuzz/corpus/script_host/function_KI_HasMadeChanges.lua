function exec()
  KI_HasMadeChanges()
  KI_HasMadeChanges(1)
  return "done"
end
