// What an installer executable says about itself: the installer kind (full,
// web or both), the machine it runs on and the target platforms it installs
// to. It is stored in the payload entry "InstallerInfo"; build configurations
// of the install-data document and the bulletin's full installers carry the
// same three values.
//
// The "InstallerInfo" entry has two forms, told apart by length alone:
// exactly 12 bytes are three little-endian 32-bit words (installer type,
// installer platform, one platform id whose mask becomes the target mask);
// any other non-empty entry is a UTF-8 XML document:
//
//   EF BB BF <?xml version="1.0" encoding="utf-8"?>
//   <InstallerConfiguration InstallerType="Full" InstallerPlat="Controller"
//                           TargetPlatMask="Wm6"/>
//
// The install-data document lists build configurations:
//
//   <BuildConfiguration Name="Field" InstallerType="Web" InstallerPlat="PC"
//       TargetPlatMask="Wm6,QN6" OverriddenInstallerName="FieldSetup"
//       IncludeOnlineFeatures="Yes" RedistInclMode="None"/>
//
// The caller reads the entry's bytes from the payload archive; nothing here
// opens the payload.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/values/Platforms.h"
#include "zelutils/formats/XmlReader.h"
#include "zelutils/formats/XmlWriter.h"
#include "zelutils/zeltext/CowString.h"

namespace core {

// Which redistributables a build puts into its installer ("RedistInclMode").
enum RedistInclMode : std::int32_t {
  RedistInclByUser = 0,
  RedistInclAll = 1,
  RedistInclNone = 2,
};

// "All", "None", and "ByUser" for every other value.
const char16_t* redistInclModeWord(std::int32_t mode);
// "ByUser", "All", "None" without regard to case; fallback for any other word.
std::int32_t redistInclModeFromWord(const zelutils::CowString& word, std::int32_t fallback);

class InstallerConfiguration {
 public:
  InstallerConfiguration() = default;
  InstallerConfiguration(const InstallerConfiguration&) = default;
  InstallerConfiguration& operator=(const InstallerConfiguration&) = default;
  virtual ~InstallerConfiguration() = default;

  // An InstallerKind.
  std::int32_t installerType() const { return installerType_; }
  void setInstallerType(std::int32_t type) { installerType_ = type; }
  // An InstallerPlatform.
  std::int32_t installerPlatform() const { return installerPlatform_; }
  void setInstallerPlatform(std::int32_t platform) { installerPlatform_ = platform; }
  // A platform mask; -1 for every platform.
  std::int32_t targetPlatformMask() const { return targetPlatformMask_; }
  void setTargetPlatformMask(std::int32_t mask) { targetPlatformMask_ = mask; }

 private:
  std::int32_t installerType_ = InstallerKindFull;
  std::int32_t installerPlatform_ = InstallerPlatformPC;
  std::int32_t targetPlatformMask_ = 0;
};

// A named configuration of the installer that a build produces.
class BuildConfiguration : public InstallerConfiguration,
                           public std::enable_shared_from_this<BuildConfiguration> {
 public:
  BuildConfiguration() = default;
  // Every field; the copy's self pointer starts empty.
  BuildConfiguration(const BuildConfiguration&) = default;
  BuildConfiguration& operator=(const BuildConfiguration&) = delete;

  // Never empty in a configuration read from a document.
  const zelutils::CowString& name() const { return name_; }
  void setName(const zelutils::CowString& name) { name_ = name; }
  // The installer's file name for this build; empty for the default name.
  const zelutils::CowString& overriddenInstallerName() const { return overriddenInstallerName_; }
  void setOverriddenInstallerName(const zelutils::CowString& name) {
    overriddenInstallerName_ = name;
  }
  // The installer also offers the features that are only downloaded.
  bool includeOnlineFeatures() const { return includeOnlineFeatures_; }
  void setIncludeOnlineFeatures(bool include) { includeOnlineFeatures_ = include; }
  // A RedistInclMode.
  std::int32_t redistInclMode() const { return redistInclMode_; }
  void setRedistInclMode(std::int32_t mode) { redistInclMode_ = mode; }

 private:
  zelutils::CowString name_;
  zelutils::CowString overriddenInstallerName_;
  bool includeOnlineFeatures_ = false;
  std::int32_t redistInclMode_ = RedistInclByUser;
};

// Fills the configuration from an "InstallerInfo" entry. In the XML form
// every element of the document, whatever its name, goes through
// readInstallerConfigurationAttributes and the last one counts. False, and
// the configuration unchanged, for an empty entry, a malformed document, a
// refused element and a document without any element. The 12-byte form is
// taken as it is, even with a mask of 0.
bool readInstallerInfo(InstallerConfiguration& configuration, std::span<const std::uint8_t> bytes);

// Replaces the bytes by the XML form: the byte-order mark, the declaration and
// one "InstallerConfiguration" element. False when the writer failed.
bool writeInstallerInfo(const InstallerConfiguration& configuration,
                        std::vector<std::uint8_t>& bytes);

// Reads "InstallerType", "InstallerPlat" and "TargetPlatMask" or "TargetPlat"
// (the later of the two counts); names match with case and others are passed
// over. Words are compared without regard to case: unknown installer types
// read as Full, unknown installer platforms as InstallerPlatformOther.
// Absent attributes give Full, PC and every platform. Refused (false,
// nothing stored) with fewer than 3 attributes or a resulting mask of 0.
bool readInstallerConfigurationAttributes(const zelutils::XmlAttributes& attributes,
                                          InstallerConfiguration& configuration);
// The three attributes into the open start tag, in that order.
void writeInstallerConfigurationAttributes(zelutils::XmlWriter& writer,
                                           const InstallerConfiguration& configuration);
// The element "InstallerConfiguration" with its three attributes.
void writeInstallerConfigurationElement(zelutils::XmlWriter& writer,
                                        const InstallerConfiguration& configuration);

// Reads a "BuildConfiguration" element's attributes: the installer
// configuration's, "Name", "OverriddenInstallerName", "IncludeOnlineFeatures"
// (set unless its value is "No" without regard to case) and "RedistInclMode"
// (a word outside the list keeps the value read before it, ByUser at first).
// Refused (false, nothing stored) with fewer than 4 attributes, a refused
// installer configuration or an empty or missing name.
bool readBuildConfiguration(const zelutils::XmlAttributes& attributes,
                            BuildConfiguration& configuration);
// The element "BuildConfiguration": "Name", the installer configuration's
// attributes, "OverriddenInstallerName" when not empty,
// "IncludeOnlineFeatures"="Yes" when set, and "RedistInclMode".
void writeBuildConfiguration(zelutils::XmlWriter& writer, const BuildConfiguration& configuration);

}  // namespace core
