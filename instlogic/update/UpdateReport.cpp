/*
 * Turns the state that the bulletin merge left in the install data into an XML report.
 * Construction fixes the set of visible features; building then writes the newer product version,
 * if there is one, and walks both feature trees. The walk only gathers lines in a map, where
 * features with the same key merge, and the elements are written after both trees are done. The
 * merge therefore has to be finished before a builder is constructed. The controller's methods at
 * the end classify a feature's change, answer whether a newer version exists, and save the
 * document.
 */
#include "instlogic/update/UpdateReport.h"

#include <algorithm>
#include <string>

#include "core/bulletin/Bulletin.h"
#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "core/values/VersionNumber.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "zelutils/formats/ByteStream.h"

namespace instlogic {

using zelutils::CowString;
using zelutils::TimeValue;

namespace {

constexpr std::u16string_view kFeaturePrefix = u"Feature/";

// The feature passed in is inserted without a look at its mode; only children are tested. The
// recursion does not enter a hidden child, so visible features below it stay out of the set too.
void collectVisibleFeatures(const std::shared_ptr<core::Feature>& feature,
                            std::set<const core::Feature*>& visible) {
  visible.insert(feature.get());
  for (unsigned i = 0; i < feature->subFeatureCount(); ++i) {
    const std::shared_ptr<core::Feature> child = feature->subFeature(i);
    if (child && child->mode() != core::FeatureModeNotVisible)
      collectVisibleFeatures(child, visible);
  }
}

const char* changeTypeWord(std::int32_t changeType) {
  switch (changeType) {
    case FeatureChangeNewKnown:
      return "newknown";
    case FeatureChangeNewInstalled:
      return "newinstalled";
    default:
      return "new";
  }
}

}  // namespace

// The set holds plain pointers used for identity, so the features must stay alive while the
// context is in use. A feature merged after this call is not in the set and would be reported
// under the program's name. Without a feature category the set stays empty.
UpdateReportContext UpdateReportContext::fromController(const InstallerController& controller) {
  UpdateReportContext context;
  const core::InstallData& data = controller.getInstallData();
  if (const std::shared_ptr<core::Feature> category = data.featureRoot()) {
    collectVisibleFeatures(category, context.visibleFeatures);
  }
  context.programName = data.settings().programName();
  return context;
}

UpdateReportBuilder::UpdateReportBuilder(const InstallerController& controller)
    : controller_(controller), context_(UpdateReportContext::fromController(controller)) {}

bool UpdateReportBuilder::buildUpdateInfoDocument(bool includeUpdateManager,
                                                  std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  zelutils::MemoryByteStream stream(bytes);
  writer_.begin(stream, true);
  writer_.startElement("data");
  writeNewVersionElement();
  writeFeatureElements(includeUpdateManager);
  writer_.endElement("data");
  return writer_.finish();
}

// Both the report and hasNewerVersion ask here, so they give the same answer. version and
// samePlatform are written only on success; on false the caller's values are untouched.
bool UpdateReportBuilder::findReportedNewVersion(const InstallerController& controller,
                                                 std::shared_ptr<core::BulletinVersion>& version,
                                                 bool& samePlatform) {
  // findNewInstaller passes over a bulletin of fewer than two versions.
  std::shared_ptr<core::BulletinVersion> found;
  unsigned index = 0;
  bool platformMatched = false;
  if (!controller.findNewInstaller(found, index, platformMatched)) return false;
  const core::VersionNumber programVersion =
      controller.getInstallData().settings().programVersion();
  // An equal version is not newer and is not reported.
  if (core::VersionNumber::compare(found->ver(), programVersion) <= 0) return false;
  const std::shared_ptr<InstalledLog> installed = controller.getInstalledLog();
  // Without an installed log the locale is 0, so the version passes only if it lists language id
  // 0.
  const std::uint16_t localeId = installed ? installed->getLocaleId() : 0;
  bool languageOffered = false;
  for (unsigned i = 0; i < found->languageIdCount() && !languageOffered; ++i) {
    languageOffered = found->languageId(i) == localeId;
  }
  if (!languageOffered) return false;
  version = std::move(found);
  samePlatform = platformMatched;
  return true;
}

void UpdateReportBuilder::writeNewVersionElement() {
  std::shared_ptr<core::BulletinVersion> version;
  bool samePlatform = false;
  if (!findReportedNewVersion(controller_, version, samePlatform)) return;
  writer_.startElement("newversion");
  writer_.attribute("ver", version->ver().toString());
  // Written only when there is no installer for this platform; a missing attribute means there is
  // one.
  if (!samePlatform) writer_.attribute("installerPresent", u"No");
  writer_.text(version->notes());
  writer_.endElement("newversion");
}

void UpdateReportBuilder::walkFeaturesForReport(const std::shared_ptr<core::Feature>& feature,
                                                bool stopAtRedist) {
  if (!feature) return;
  // State 0 means the merge did not mark the feature. It gets no line, but its children are still
  // walked because they carry their own state.
  if (feature->selectionState() != 0) {
    const std::int32_t changeType = controller_.featureChangeType(feature);
    // The set was collected from the feature category alone, so extra-data items land in the other
    // branch, together with hidden features.
    if (context_.visibleFeatures.count(feature.get()) != 0) {
      addFeatureUnderOwnName(*feature, changeType);
    } else {
      addFeatureToReport(context_.programName, feature->digest(), feature->timestamp(),
                         feature->desc(), changeType);
    }
  }
  for (unsigned i = 0; i < feature->subFeatureCount(); ++i) {
    const std::shared_ptr<core::Feature> child = feature->subFeature(i);
    // Exact names: the redistributables and the requirement table end the
    // product's extra data.
    if (stopAtRedist && child && (child->name() == u"Redist" || child->name() == u"ReqInfo")) {
      // Later siblings are skipped as well: of the children A, Redist, B only A is walked.
      break;
    }
    // The stop names count for one level only; deeper down, a child named Redist is walked like
    // any other.
    walkFeaturesForReport(child, false);
  }
}

void UpdateReportBuilder::addFeatureUnderOwnName(const core::Feature& feature,
                                                 std::int32_t changeType) {
  CowString key = feature.prompt();
  // Platform variants without a prompt under one parent thus share a key and merge into one line.
  if (key.isEmpty() && feature.platforms() != -1 && feature.parent() != nullptr) {
    key = feature.parent()->displayName();
  }
  if (key.isEmpty()) key = feature.fullName();
  addFeatureToReport(key, feature.digest(), feature.timestamp(), feature.desc(), changeType);
}

void UpdateReportBuilder::addFeatureToReport(const CowString& key, const CowString& digest,
                                             const TimeValue& timestamp, const CowString& desc,
                                             std::int32_t changeType) {
  // A new key starts with a default entry: empty texts, a default timestamp and change type 0.
  FeatureReportEntry& entry = entries_[key];
  // The comparison is strict, so of two equal timestamps the first one walked keeps its digest and
  // desc.
  if (timestamp > entry.timestamp) {
    entry.digest = digest;
    entry.timestamp = timestamp;
    entry.desc = desc;
  }
  // Independent of the timestamp, and reliant on the enum's values rising with strength. A feature
  // at time 100 with type 0 followed by one at time 90 with type 2 gives a line with the first
  // one's digest and type 2.
  entry.changeType = std::max(entry.changeType, changeType);
}

void UpdateReportBuilder::writeFeatureElements(bool includeUpdateManager) {
  // Lines of an earlier build by the same builder must not mix into this one.
  entries_.clear();
  const core::InstallData& data = controller_.getInstallData();
  walkFeaturesForReport(data.featureRoot(), false);
  walkFeaturesForReport(data.extraDataRoot(), true);
  for (const auto& [key, entry] : entries_) {
    writeFeatureElement(key, entry.digest, entry.timestamp, entry.desc, entry.changeType);
  }
  // This line bypasses the map, so it comes last whatever its name and merges with no other entry.
  if (includeUpdateManager) {
    writeFeatureElement(u"Update manager", u"1", TimeValue::fromSeconds(TimeValue::now().seconds()),
                        CowString(), FeatureChangeNewInstalled);
  }
}

void UpdateReportBuilder::writeFeatureElement(const CowString& name, const CowString& digest,
                                              const TimeValue& timestamp, const CowString& desc,
                                              std::int32_t changeType) {
  std::u16string_view shownName = name.view();
  // "Feature/Tools/Help" is shown as "Tools/Help". The prefix includes the slash, so a bare
  // "Feature" stays whole. The map keys keep the prefix.
  if (shownName.starts_with(kFeaturePrefix)) shownName.remove_prefix(kFeaturePrefix.size());
  writer_.startElement("feature");
  writer_.attribute("name", shownName);
  writer_.attribute("desc", desc);
  writer_.attribute("digest", digest);
  writer_.attributeA("timestamp", std::to_string(timestamp.seconds()));
  writer_.attributeA("change-type", changeTypeWord(changeType));
  writer_.endElement("feature");
}

// ---- the controller's side

std::int32_t InstallerController::featureChangeType(
    const std::shared_ptr<core::Feature>& feature) const {
  // State 2 is the mark UpdatePatcher sets on features it adds. It is tested first, so such a
  // feature counts as new whether or not it is selected.
  if (feature->selectionState() == 2) return FeatureChangeNew;
  return isFeatureSelected(feature) ? FeatureChangeNewInstalled : FeatureChangeNewKnown;
}

bool InstallerController::hasNewerVersion() const {
  std::shared_ptr<core::BulletinVersion> version;
  bool samePlatform = false;
  return UpdateReportBuilder::findReportedNewVersion(*this, version, samePlatform);
}

bool InstallerController::writeUpdateInfo(bool includeUpdateManager, const CowString& folder) {
  std::vector<std::uint8_t> bytes;
  UpdateReportBuilder builder(*this);
  // The document is complete in memory before the file is touched, so a failed build leaves an
  // existing report as it was.
  if (!builder.buildUpdateInfoDocument(includeUpdateManager, bytes)) return false;
  // Without an output layer the result is false, just as for a failed write.
  return halOut_ &&
         platform::writeWholeFile(*halOut_, bytes, platform::joinPath(folder, kUpdateInfoFileName));
}

}  // namespace instlogic
