function exec()
  KI_MessageBox()
  KI_MessageBox({})
  KI_MessageBox("text")
  KI_MessageBox("t", "MB_YESNO")
  KI_MessageBox("t", "mb_retrycancel")
  KI_MessageBox("t", "MB_YESNO", 1)
  KI_MessageBox(12, {})
  KI_MessageBox("\0", "MB_OKCANCEL")
  return "done"
end
