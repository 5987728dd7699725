// The installed log: the record of one installed product, kept as
// "InstalledLog.xml" in the product's installer data folder. The installation
// fills and writes it; later runs of this installer and of other installer
// versions read it to update, repair and uninstall, and scripts read other
// products' logs. Its bytes are therefore a stored format:
//
//   <?xml version="1.0" encoding="utf-8"?>            (behind EF BB BF)
//   <data>
//    <InstallerInfo>
//     <Versions>
//      <Installer>5.1</Installer>
//      <MinAuto>3.0</MinAuto>
//     </Versions>
//     <Capabilities>1</Capabilities>
//    </InstallerInfo>
//    <InstalledProgramName>Field Tools</InstalledProgramName>
//    <InstalledProgramVersion>2.4.1</InstalledProgramVersion>
//    <InstalledProgramDailyBuild>No</InstalledProgramDailyBuild>
//    <InstalledProgramRevisionNumber>7</InstalledProgramRevisionNumber>  (when set)
//    <Owner>...</Owner>
//    <InstalledForAllUsers>Yes</InstalledForAllUsers>
//    <InstallationTargetDir>\Program Files\Field Tools</InstallationTargetDir>
//    <Language>
//     <LocaleId>1033</LocaleId>
//     <Name>English</Name>
//    </Language>
//    <Eula Digest="..." LocaleId="1033">EULA</Eula>          (when a licence is set)
//    <Features>
//     <Feature Name="Main" ...>                               (feature attributes)
//      <Content>
//       <Folder Name="\Program Files\Field Tools" Flags="0">
//        <File Name="\Program Files\Field Tools\tool.exe" Flags="8"/>
//      ...
//      <Shortcuts/> <Registry> <EnvironmentVars/> <FileAssociations/> <FeatureScripts/>
//      <InternetInformationServices>                          (when it has IIS items)
//    <Registry>                                     (the keys recorded outside features)
//    <PendingRegistrations> <PendingPath>...</PendingPath>
//    <InstallerVariables> <InstallerVariable name=".." persistent="yes"> <Definition ...>
//    <MadeFolders> <MadeFolder>\HardDisk\Installer</MadeFolder>   (when there are any)
//   </data>
//
// The content tree's names are the recorded target paths up to each node.
// Reading keeps the rules other installer versions rely on: an unparsable
// version reads as 5.1, "InstalledForAllUsers" is true only for exactly
// "Yes", "InstalledProgramDailyBuild" for "Yes" in any case, and
// "Capabilities" is always written as "1" (this installer's capabilities),
// whatever the model holds. "MadeFolders" lists the folders the product's
// runs made outside its features (the installer data folder and the folders
// above it that the device lacked); other installer versions pass over it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/model/Feature.h"
#include "core/model/RegistryModel.h"
#include "core/settings/InstallerVariable.h"
#include "core/values/VersionNumber.h"
#include "platform/PlatformAccess.h"
#include "shim/kernel/Registry.h"
#include "zelutils/zeltext/CowString.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

// The log's file in the product's installer data folder.
inline constexpr const char16_t* kInstalledLogFileName = u"InstalledLog.xml";

// Bit 0 of the capabilities: the installer runs the scripts' robot actions.
inline constexpr std::int32_t kCapabilityRoboActions = 1;

// The model and its file. The base list holds the product's persistent
// installer variables.
class InstalledLog : public core::InstallerVariableList {
 public:
  InstalledLog();

  // Every field back to its default (versions 5.1 and 3.0, capabilities 1, a
  // new empty registry, no features, no licence, no pending paths, no made
  // folders); the
  // installer variables stay.
  void reset();
  // installerVersion 5.1, minAutoVersion 3.0.
  void setDefaultVersions();

  const CowString& getProgramName() const { return programName_; }
  void setProgramName(const CowString& name) { programName_ = name; }
  const CowString& getTargetDir() const { return targetDir_; }
  void setTargetDir(const CowString& folder) { targetDir_ = folder; }

  // The format version of the installer that wrote the log, and the oldest
  // installer that may run unattended over it.
  const core::VersionNumber& getInstallerVersion() const { return installerVersion_; }
  const core::VersionNumber& getMinAutoVersion() const { return minAutoVersion_; }
  // kCapability bits; 0 after reading a log without "Capabilities".
  std::int32_t getCapabilities() const { return capabilities_; }

  const core::VersionNumber& getProgramVersion() const { return programVersion_; }
  void setProgramVersion(const core::VersionNumber& version) { programVersion_ = version; }
  // Written only when not empty.
  const core::VersionNumber& getRevisionNumber() const { return revisionNumber_; }
  void setRevisionNumber(const core::VersionNumber& version) { revisionNumber_ = version; }
  bool isDailyBuild() const { return dailyBuild_; }
  void setDailyBuild(bool dailyBuild) { dailyBuild_ = dailyBuild; }
  bool isForAllUsers() const { return forAllUsers_; }
  void setForAllUsers(bool forAllUsers) { forAllUsers_ = forAllUsers; }
  // The user who installed the product.
  CowString& owner() { return owner_; }
  const CowString& owner() const { return owner_; }

  // The installed language.
  std::uint16_t getLocaleId() const { return localeId_; }
  const CowString& getLanguageName() const { return languageName_; }
  void setLanguage(std::uint16_t localeId, const CowString& name);

  // The licence the user accepted: its name, Digest and LocaleId held by a
  // feature; null when none was recorded.
  const std::shared_ptr<core::Feature>& getEula() const { return eula_; }
  void setEula(const std::shared_ptr<core::Feature>& eula) { eula_ = eula; }

  // The registry keys the installation created outside the features and
  // recorded here (recordRegistryKey). Never null.
  const std::shared_ptr<core::RegistryRoots>& getRegistry() const { return registry_; }

  // ---- installed features, in the order added; at most one per name
  // (names compared without regard to case, as a feature's sub-features are).
  unsigned getFeatureCount() const { return static_cast<unsigned>(features_.size()); }
  // Null outside the list.
  std::shared_ptr<core::Feature> getFeature(unsigned index) const;
  // The feature of that name (without regard to case); null when none.
  std::shared_ptr<core::Feature> findFeature(const CowString& name) const;
  // Replaces a feature of the same name (it leaves the list) and appends this
  // one. A null feature is ignored.
  void addFeature(const std::shared_ptr<core::Feature>& feature);
  // Removes this very feature from the list and its name from the lookup;
  // nothing when it is not listed.
  void removeFeature(const std::shared_ptr<core::Feature>& feature);

  // ---- folders the product's runs made outside its features, which its
  // uninstall removes once they are empty
  const std::vector<CowString>& getMadeFolders() const { return madeFolders_; }
  // A folder already listed (without regard to case and separators) is not
  // listed twice.
  void addMadeFolder(const CowString& folder);

  // ---- paths still waiting for registration
  unsigned getPendingPathCount() const { return static_cast<unsigned>(pendingPaths_.size()); }
  // The empty text outside the list.
  CowString getPendingPath(unsigned index) const;
  void addPendingPath(const CowString& path);
  // An index at or past the end is reported (DBGCHK) and nothing is removed.
  void removePendingPath(unsigned index);

  // Records a key the installation has just created: the root handle
  // (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE) names the
  // root, and a copy of the key (its name, flag and default value, without
  // children) goes under the recorded key of the same path as the created
  // key's parent (the root itself when the key has no parent below the root).
  // False for any other root handle; true, with nothing recorded, when that
  // parent is not recorded.
  bool recordRegistryKey(HKEY root, const core::RegistryKey& key);

  // The whole file, replacing the bytes. False when the XML writer failed;
  // the bytes are then not a complete log.
  bool write(std::vector<std::uint8_t>& bytes) const;

  // Reads a log. Features, pending paths, made folders and installer
  // variables are
  // emptied first and capabilities set to 0; every other field keeps its
  // value unless the document sets it. False for empty bytes, malformed XML
  // and a refused element (an item outside a "Feature", a "File" outside a
  // "Folder", a "Feature" whose attributes are refused, and the like); what
  // was read until then stays in the model.
  bool parse(const std::vector<std::uint8_t>& bytes);

 private:
  friend class InstalledLogReader;

  struct NameLessNoCase {
    bool operator()(const CowString& a, const CowString& b) const {
      return zelutils::compareNoCase(a, b) < 0;
    }
  };

  CowString programName_;
  CowString targetDir_;
  core::VersionNumber installerVersion_;
  core::VersionNumber minAutoVersion_;
  std::int32_t capabilities_ = kCapabilityRoboActions;
  core::VersionNumber programVersion_;
  bool dailyBuild_ = false;
  core::VersionNumber revisionNumber_;
  std::vector<std::shared_ptr<core::Feature>> features_;
  std::map<CowString, std::shared_ptr<core::Feature>, NameLessNoCase> featuresByName_;
  std::shared_ptr<core::RegistryRoots> registry_;
  std::uint16_t localeId_ = 0;
  CowString languageName_;
  std::shared_ptr<core::Feature> eula_;
  CowString owner_;
  bool forAllUsers_ = false;
  std::vector<CowString> pendingPaths_;
  std::vector<CowString> madeFolders_;
};

// Writes the log and replaces the file at path with it through a temporary
// file beside it (platform::writeWholeFile). False when the log could not be
// written or the file not replaced; the old file then stays as it was.
bool saveInstalledLog(platform::PlatformAccess& platform, const InstalledLog& log,
                      const CowString& path);

}  // namespace instlogic
