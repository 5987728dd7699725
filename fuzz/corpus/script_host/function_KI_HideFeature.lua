function exec()
  KI_HideFeature()
  KI_HideFeature("Feature")
  KI_HideFeature("ExtraData")
  KI_HideFeature("Feature/Main")
  KI_HideFeature({})
  KI_HideFeature("")
  return "done"
end
