function exec()
  KI_ShellExecuteEx()
  KI_ShellExecuteEx("open")
  KI_ShellExecuteEx("open", "\\Windows\\missing.exe")
  KI_ShellExecuteEx("runas", "http://example.com")
  KI_ShellExecuteEx("", "\\")
  KI_ShellExecuteEx({}, "x")
  KI_ShellExecuteEx("open", "mailto:a@b", 3)
  KI_ShellExecuteEx("open", "..\\..\\..\\bin\\sh")
  return "done"
end
