function exec()
  KI_CompareVersions()
  KI_CompareVersions("1")
  KI_CompareVersions("1.2", "1.10")
  KI_CompareVersions("1.x", "1")
  KI_CompareVersions(2.0, "2")
  KI_CompareVersions({}, "1")
  KI_CompareVersions("99999999999", "1")
  return "done"
end
