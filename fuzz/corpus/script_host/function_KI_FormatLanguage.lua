function exec()
  KI_FormatLanguage()
  KI_FormatLanguage("d")
  KI_FormatLanguage("5")
  KI_FormatLanguage(5)
  KI_FormatLanguage({})
  KI_FormatLanguage("d", "5")
  return "done"
end
