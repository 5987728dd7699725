local names = {"HalWrapper", "KI_SolveInHalFolder", "KI_SolveOutHalFolder", "KI_CheckFileVersion", "KI_QueryProductState", "KI_IsOSNewerThan", "KI_IsOSEqualTo", "KI_IsOSServer", "KI_GetOSServicePack", "KI_MessageBox", "KI_FormatLanguage", "KI_GetCustomActionExecFolder", "KI_ServiceCreate", "KI_ServiceDelete", "KI_ServiceStart", "KI_ServiceStop", "KI_ServiceQueryStatus", "KI_ShellExecuteEx", "KI_CopyFileFromOutToInHal", "KI_CopyFileFromInToOutHal", "KI_GetVariableValue", "KI_SetVariableValue", "KI_SetRedistLastError", "KI_GetRedistLastError", "KI_IsFeatureSelected", "KI_OverrideLaunchProgram", "KI_EnableInstallOnFeatSel", "KI_InstallMsi", "KI_RegAsm", "KI_UnregAsm", "KI_HasMadeChanges", "KI_GetCustomLanguageFileName", "KI_CompareVersions", "KI_InstalledProductLoad", "KI_InstalledProductIsFeatureInstalled", "KI_InstalledProductInstallerSupport", "KI_InstalledProductSendActions", "KI_HideFeature"}
local argumentLists = {
  {}, {nil}, {true}, {false, "x"}, {0, "remove", "x"}, {4294967296, "RoboActions"},
  {"..", "..", ".."}, {HalOut}, {InstallerController, {}}, {1e308, -1, 0/0},
}
function Main(...)
  for _, name in ipairs(names) do
    local f = _G[name]
    f(...)
    for _, arguments in ipairs(argumentLists) do
      f(table.unpack(arguments))
    end
  end
  InstallerController = HalOut.regCreateKey("HKEY_LOCAL_MACHINE", "Software\\X", "DEFAULT")
  for _, name in ipairs(names) do _G[name](1, "remove", "x") end
  InstallerController = nil
  for _, name in ipairs(names) do _G[name]("Feature", true, true) end
  return "ok"
end
