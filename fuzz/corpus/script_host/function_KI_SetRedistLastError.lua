function exec()
  KI_SetRedistLastError()
  KI_SetRedistLastError(true)
  KI_SetRedistLastError("x", 1)
  KI_SetRedistLastError(true, 1.5)
  KI_SetRedistLastError(false, 0)
  KI_SetRedistLastError(true, math.maxinteger)
  return "done"
end
