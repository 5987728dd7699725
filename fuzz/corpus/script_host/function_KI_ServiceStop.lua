function exec()
  KI_ServiceStop(nil, nil)
  return "done"
end
