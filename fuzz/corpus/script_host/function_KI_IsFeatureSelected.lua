function exec()
  KI_IsFeatureSelected()
  KI_IsFeatureSelected("Feature")
  KI_IsFeatureSelected("Feature/Main")
  KI_IsFeatureSelected(1, 2)
  KI_IsFeatureSelected("//")
  return "done"
end
