function exec()
  KI_GetCustomLanguageFileName()
  KI_GetCustomLanguageFileName(1)
  return "done"
end
