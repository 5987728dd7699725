// The administrative settings of a run: the choices that a make_config run
// writes to its configuration file, that a use_config run reads back at
// start-up, and that the restart with administrative rights carries over in
// "PreviousSettings.xml". The persistent installer variables of the run are
// the object's own variable list.
//
// The file is an XML document with the root "AdministrativeData":
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <AdministrativeData>
//    <Language>1031</Language>
//    <Destination IsTethered="No" TargetPlatform="Unknown" TargetDir="\Program Files\Viewer"
//        WipeOldInst="No" IsForAnyone="Yes"/>
//    <Misc UseOnlineFeature="No" RevertToPreviousRevision="No"/>
//    <FeaturesToInstall Complete="Yes">
//     <Feature>Feature/Viewer</Feature>
//    </FeaturesToInstall>
//    <InstallerVariables/>
//    <FullBackup Restore="No" Path=""/>
//    <RebootInfo Revision="40" WizardMode="2" StartingPage="11"/>
//   </AdministrativeData>
//
// Other installer versions write and read the same bytes. Reading recognises
// the elements by name wherever they stand and is all or nothing: a refused
// document changes nothing in the object.
//
// "Complete" on "FeaturesToInstall" says that the list is the whole choice:
// a run that applies it leaves out the features it does not name (but for
// Required ones), Default features included. Without it (files written
// before the attribute, or by hand) the listed features are added to what
// the run selects by itself.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/settings/InstallerVariable.h"
#include "core/values/Platforms.h"
#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class AdministrativeData : public core::InstallerVariableList {
 public:
  // The only revision of the file this installer writes and reads.
  static constexpr std::int32_t kRevision = 40;

  // The platform access of the installer side, through which the file is
  // read and written; never null.
  explicit AdministrativeData(std::shared_ptr<platform::PlatformAccess> platform);

  // Writes the document to the path (replacing the file atomically), then
  // opens the file to every user. False when the file was not written; an
  // existing file then stays as it was.
  bool save(const zelutils::CowString& path) const;
  // The document's bytes: the UTF-8 byte-order mark, the declaration, the
  // elements. False only when the writer fails.
  bool writeDocument(std::vector<std::uint8_t>& bytes) const;

  // Reads the file and adds its settings: features and variables are
  // appended, the fields the file names are overwritten. A missing or empty
  // file is unreadable (false, formatError clear); a refused document gives
  // false with formatError set and leaves the object as it was.
  bool load(const zelutils::CowString& path, bool& formatError);
  // The same over bytes already read; false means refused.
  bool parseDocument(std::span<const std::uint8_t> bytes);

  // ---- the features to install, each a full path ("Feature/Tools/Viewer")
  void addFeatureToInstall(const zelutils::CowString& path) { features_.push_back(path); }
  int featureCount() const { return static_cast<int>(features_.size()); }
  // The list names every feature the run chose ("Complete").
  bool isFeatureListComplete() const { return fields_.featureListComplete; }
  void setFeatureListComplete(bool complete) { fields_.featureListComplete = complete; }
  // Empty for an index outside the list.
  zelutils::CowString featureToInstall(int index) const;

  // ---- the fields
  std::uint16_t getLanguage() const { return fields_.language; }
  void setLanguage(std::uint16_t language) { fields_.language = language; }
  bool getWipeOldInstallation() const { return fields_.wipeOldInstallation; }
  void setWipeOldInstallation(bool wipe) { fields_.wipeOldInstallation = wipe; }
  bool getForAnyone() const { return fields_.forAnyone; }
  void setForAnyone(bool forAnyone) { fields_.forAnyone = forAnyone; }
  bool isTethered() const { return fields_.tethered; }
  void setTethered(bool tethered) { fields_.tethered = tethered; }
  const zelutils::CowString& getTargetDir() const { return fields_.targetDir; }
  void setTargetDir(const zelutils::CowString& folder) { fields_.targetDir = folder; }
  // True once a destination was stored or read from a "Destination"
  // element; the fields above then carry a choice, not just their initial
  // values.
  bool hasDestination() const { return fields_.hasDestination; }
  void setHasDestination(bool has) { fields_.hasDestination = has; }
  bool getUseOnlineFeature() const { return fields_.useOnlineFeature; }
  void setUseOnlineFeature(bool use) { fields_.useOnlineFeature = use; }
  // Never written to the file.
  bool getSkipOnlineUpdate() const { return fields_.skipOnlineUpdate; }
  void setSkipOnlineUpdate(bool skip) { fields_.skipOnlineUpdate = skip; }
  bool getRevertToPreviousRevision() const { return fields_.revertToPreviousRevision; }
  void setRevertToPreviousRevision(bool revert) { fields_.revertToPreviousRevision = revert; }
  bool getRestore() const { return fields_.restore; }
  void setRestore(bool restore) { fields_.restore = restore; }
  const zelutils::CowString& getBackupPath() const { return fields_.backupPath; }
  void setBackupPath(const zelutils::CowString& path) { fields_.backupPath = path; }
  // A WizardMode (1 to 11 when written by an installer).
  std::int32_t getWizardMode() const { return fields_.wizardMode; }
  void setWizardMode(std::int32_t mode) { fields_.wizardMode = mode; }
  // A PageKind.
  std::int32_t getStartingPage() const { return fields_.startingPage; }
  void setStartingPage(std::int32_t kind) { fields_.startingPage = kind; }
  // A platform id or group, core::PlatformUnknown for none.
  std::int32_t getTargetPlatform() const { return fields_.targetPlatform; }
  void setTargetPlatform(std::int32_t platform) { fields_.targetPlatform = platform; }

  // The fields apart from the lists, with their initial values.
  struct Fields {
    std::uint16_t language = 1033;
    bool wipeOldInstallation = false;
    bool forAnyone = false;
    bool tethered = false;
    zelutils::CowString targetDir;
    bool hasDestination = false;
    bool useOnlineFeature = true;
    bool skipOnlineUpdate = false;
    bool revertToPreviousRevision = false;
    bool restore = false;
    zelutils::CowString backupPath;
    std::int32_t wizardMode = 1;
    std::int32_t startingPage = 2;
    std::int32_t targetPlatform = core::PlatformUnknown;
    bool featureListComplete = false;
  };

 private:
  std::shared_ptr<platform::PlatformAccess> platform_;
  std::vector<zelutils::CowString> features_;
  Fields fields_;
};

}  // namespace instlogic
