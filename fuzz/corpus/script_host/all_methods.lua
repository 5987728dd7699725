local names = {"copyFile", "moveFile", "moveFileEx", "deleteFile", "getFileSize", "getFileVersion", "createDirectory", "createDirectoryRec", "removeDirectory", "deleteTree", "createSymbolicLink", "executeProcess", "checkProcessActive", "getStoreInformation", "getDeviceType", "getOSVersion", "is64bitOS", "getSpecialFolderPath", "getTempPath", "getProgramPath", "getPredefinedInstallPath", "getInstallerPath", "getLastError", "getFileTimes", "setFileTimes", "exists", "regCreateKey", "regOpenKey", "regKeyIsEmpty", "regEnumKeys", "regEnumValues", "regDeleteKey", "regDeleteValue", "regCloseKey", "reboot", "reconnect", "readRegistryStringValue", "readRegistryDwordValue", "writeRegistryStringValue", "writeRegistryDwordValue", "writeIniKey", "openFile", "closeFile", "writeTextFile", "readTextFile", "setFileForEveryone"}
function Main(...)
  for _, hal in ipairs({HalIn, HalInAdmin, HalOut, HalOutBase, HalOutAdmin}) do
    for _, name in ipairs(names) do
      pcall(hal[name], ...)
      pcall(hal[name])
    end
  end
  return "ok"
end
