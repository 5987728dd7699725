function exec()
  KI_GetRedistLastError()
  KI_GetRedistLastError(1)
  return "done"
end
