// "info.xml", the description of the installation that every full backup
// carries at its archive's root: the backup format's version, the installed
// program's version and the features selected when the backup was made.
//
//   <?xml version="1.0" encoding="utf-8"?>            (behind EF BB BF)
//   <info>
//    <BackupVersion>1</BackupVersion>
//    <ProgramVersion>2.4.1</ProgramVersion>
//    <Features>
//     <Feature>Main/Reports</Feature>
//    </Features>
//   </info>
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/values/VersionNumber.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// The archive's "info.xml" file name.
inline constexpr const char16_t* kBackupInfoFileName = u"info.xml";
// The version this installer writes.
inline constexpr std::int32_t kBackupVersion = 1;

struct BackupInfo {
  std::int32_t backupVersion = 0;
  core::VersionNumber programVersion{zelutils::CowString(u"0")};
  // Full feature names ("Main/Reports").
  std::vector<zelutils::CowString> features;
};

// The document, replacing the bytes. False when the XML writer failed.
bool writeBackupInfo(const BackupInfo& info, std::vector<std::uint8_t>& bytes);

// Reads a document into info, which starts from version 0, program version
// "0" and no features. True when the document was read whole and names a
// backup version other than 0; a "ProgramVersion" that is not a version
// stops the reading.
bool readBackupInfo(std::span<const std::uint8_t> bytes, BackupInfo& info);

}  // namespace instlogic
