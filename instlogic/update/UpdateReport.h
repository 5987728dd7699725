// The update report "update_info.xml": what the run's update bulletin offers
// the installed product, written by an update check for another program on
// the device. It lists a newer version of the whole product (at most one
// "newversion" element) and one "feature" element per changed feature.
//
// Visible features are reported under their own display key; hidden ones and
// the items of the "ExtraData" category collapse into one line under the
// program's name that carries the newest of them and the strongest change.
// The document is built in memory and written in one piece; nothing of it is
// ever read back by the installer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "zelutils/formats/XmlWriter.h"
#include "zelutils/zeltext/CowString.h"
#include "zelutils/zeltext/TimeValue.h"

namespace core {
class BulletinVersion;
class Feature;
}  // namespace core

namespace instlogic {

class InstallerController;

// The file name of the report in the folder the caller names.
inline constexpr const char16_t* kUpdateInfoFileName = u"update_info.xml";

// Change types of a report line.
enum FeatureChangeType : std::int32_t {
  FeatureChangeNew = 0,           // added by the bulletin
  FeatureChangeNewKnown = 1,      // a newer build of a feature not chosen in this run
  FeatureChangeNewInstalled = 2,  // a newer build of a feature chosen in this run
};

// One line of the report.
struct FeatureReportEntry {
  zelutils::CowString digest;
  zelutils::TimeValue timestamp;
  zelutils::CowString desc;
  std::int32_t changeType = FeatureChangeNew;
};

// Lines by key, in exact UTF-16 code-unit order ("Z..." before "a...").
using FeatureReportMap = std::map<zelutils::CowString, FeatureReportEntry>;

// What the walk over the features needs to know once per report.
struct UpdateReportContext {
  // The "Feature" category and every feature reachable from it through
  // features that are not hidden (Mode 2): a hidden feature and its whole
  // subtree are left out.
  std::set<const core::Feature*> visibleFeatures;
  zelutils::CowString programName;

  static UpdateReportContext fromController(const InstallerController& controller);
};

// Builds the report of one controller; lives only while the document is
// built.
class UpdateReportBuilder {
 public:
  explicit UpdateReportBuilder(const InstallerController& controller);

  // The whole file as bytes (byte-order mark, declaration, root "data");
  // false when the writer failed.
  bool buildUpdateInfoDocument(bool includeUpdateManager, std::vector<std::uint8_t>& bytes);

  // The newer product version the report announces: the bulletin's newer
  // installer (InstallerController::findNewInstaller) when its version is
  // newer than ProgramVersion and its language ids hold the installed log's
  // LocaleId. samePlatform: the version has a full installer for this
  // installer's own platform.
  static bool findReportedNewVersion(const InstallerController& controller,
                                     std::shared_ptr<core::BulletinVersion>& version,
                                     bool& samePlatform);

  // Depth first, a feature before its sub-features. With stopAtRedist (only
  // for the direct children of "ExtraData") this level ends at the first
  // child named exactly "Redist" or "ReqInfo".
  void walkFeaturesForReport(const std::shared_ptr<core::Feature>& feature, bool stopAtRedist);
  // The key is the Prompt; without one, a platform-specific feature takes its
  // parent's display name; otherwise the full name.
  void addFeatureUnderOwnName(const core::Feature& feature, std::int32_t changeType);
  // The newest timestamp brings its digest and desc; the strongest change
  // type stays.
  void addFeatureToReport(const zelutils::CowString& key, const zelutils::CowString& digest,
                          const zelutils::TimeValue& timestamp, const zelutils::CowString& desc,
                          std::int32_t changeType);

  const UpdateReportContext& context() const { return context_; }
  const FeatureReportMap& entries() const { return entries_; }

 private:
  void writeNewVersionElement();
  void writeFeatureElements(bool includeUpdateManager);
  void writeFeatureElement(const zelutils::CowString& name, const zelutils::CowString& digest,
                           const zelutils::TimeValue& timestamp, const zelutils::CowString& desc,
                           std::int32_t changeType);

  const InstallerController& controller_;
  UpdateReportContext context_;
  FeatureReportMap entries_;
  zelutils::XmlWriter writer_;
};

}  // namespace instlogic
