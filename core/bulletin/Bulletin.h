// The update bulletin: the document the update server publishes beside a
// product's installers. It lists the versions of the product, newest first,
// each with its downloadable features, its full installers per installer
// platform and kind, the languages its features cover, installer variables,
// merge projects and release notes; and, for the whole product, the empty
// installers per platform, the downloadable translations of the installer and
// the installer format's version.
//
//   <Bulletin>
//    <Installer InstallerVersion="5.1"/>
//    <BulletinStatus>OnlyPlatformIndependent</BulletinStatus>
//    <Version Ver="2.1" RevNum="171002">
//     <ReleaseNotes>...</ReleaseNotes>
//     <FullInstaller prog-platform-mask="Wm6,QN6" inst-platform="Controller"
//                    inst-type="Full" url="setup/FieldSetup.exe" size="3000000"/>
//     <Feature Name="Tools" Prompt="Tools" Version="2.1" Digest="..." LocaleId="1031"/>
//     <UserFolder name="DATADIR" defWindows="..." defController="..."/>
//     <InstallerVariable name="SERVER" persistent="yes">
//      <Definition platform="All" user="current">...</Definition>
//     </InstallerVariable>
//     <MergeProject name="Maps"><Feature .../></MergeProject>
//    </Version>
//    <EmptyInstaller revision="3" platform="Wm6" size="52000" digest="..."
//                    timestamp="1700000000" url="..." updateMask="1"/>
//    <InstallerLanguage localeID="1031" digest="..." url="lng/de.lzma"/>
//   </Bulletin>
//
// The bulletin arrives from the network: the reader trusts nothing in it.
// Numbers are checked against their width (sizes are kept as stated, a
// negative one meaning "unknown"), and nothing here turns a name, version or digest of the document
// into a path (package file names go through Element::archiveEntryName). Nothing in the system
// writes a bulletin.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "core/model/Feature.h"
#include "core/model/InstallerConfiguration.h"
#include "core/settings/InstallerVariable.h"
#include "core/values/Platforms.h"
#include "core/values/VersionNumber.h"
#include "zelutils/formats/XmlReader.h"
#include "zelutils/zeltext/CowString.h"
#include "zelutils/zeltext/TimeValue.h"

namespace core {

// What the bulletin lets a product download ("BulletinStatus").
enum BulletinStatus : std::int32_t {
  BulletinStatusNone = 0,
  BulletinStatusOnlyPlatformIndependent = 1,
  BulletinStatusRejected = 2,
};

// "OnlyPlatformIndependent" and "Rejected" without regard to case; every
// other text gives BulletinStatusNone.
BulletinStatus bulletinStatusFromWord(const zelutils::CowString& word);

// Whether a feature of the bulletin may be offered: BulletinStatusNone
// accepts every feature, OnlyPlatformIndependent only features for every
// platform (mask -1), Rejected and any other status none.
bool isAcceptedByBulletinStatus(std::int32_t status, const Feature& feature);

// A download address of the bulletin made absolute against the bulletin's own
// address:
// - An address that starts with a URL scheme and "://" ("http://",
//   "HTTPS://", "ftp://" ...) is used as it is.
// - The base is the bulletin address up to its last "/" or "\" (the whole
//   address when that separator lies inside "scheme://"). An empty base, and
//   an address whose second character is ":" ("C:\x"), leave the address as
//   it is.
// - Otherwise each leading ".." step takes the base up one folder, never
//   above "scheme://host" (further steps are dropped), the rest is joined to
//   the base with exactly one separator (an empty rest gives the base), and
//   every "\" of the result becomes "/".
//   "pkg.lzma" against "http://h/a/bulletin.xml" gives "http://h/a/pkg.lzma",
//   "../../../pkg" gives "http://h/pkg".
zelutils::CowString resolveBulletinAddress(const zelutils::CowString& address,
                                           const zelutils::CowString& bulletinAddress);

// A full installer of a version: the installer configuration it was built
// for (installer type, installer platform and the mask of the program
// platforms it installs; name and build options keep their initial values),
// its download address and size.
class FullInstallerEntry : public BuildConfiguration {
 public:
  FullInstallerEntry() = default;
  // Every field; the copy's self pointer starts empty.
  FullInstallerEntry(const FullInstallerEntry&) = default;

  const zelutils::CowString& url() const { return url_; }
  void setUrl(const zelutils::CowString& url) { url_ = url; }
  // Bytes as the bulletin states them; a negative size means "unknown" and
  // must never be used as a length, an allocation or a space to reserve.
  std::int64_t size() const { return size_; }
  void setSize(std::int64_t bytes) { size_ = bytes; }

 private:
  zelutils::CowString url_;
  std::int64_t size_ = 0;
};

// The installer without a payload for one platform, which updates the
// installer itself.
struct EmptyInstaller {
  std::int32_t revision = -1;
  // A PlatformId (a platform or a group).
  std::int32_t platform = PlatformUnknown;
  // Bytes as the bulletin states them, not 0 in an entry read from a
  // bulletin; a negative size means "unknown" and must never be used as a
  // length, an allocation or a space to reserve.
  std::int64_t size = 0;
  zelutils::CowString digest;
  zelutils::TimeValue timestamp;
  zelutils::CowString url;
  std::int32_t updateMask = 0;
};

// A downloadable translation of the installer.
struct InstallerLanguage {
  // A LANGID; never 0 in an entry read from a bulletin.
  std::uint16_t languageId = 0;
  zelutils::CowString digest;
  zelutils::CowString url;
};

// Features that another project merges into this version.
struct BulletinMergeProject {
  zelutils::CowString name;
  // In document order.
  std::vector<std::shared_ptr<Feature>> features;
};

// One version of the product.
class BulletinVersion {
 public:
  BulletinVersion() = default;
  BulletinVersion(const BulletinVersion&) = delete;
  BulletinVersion& operator=(const BulletinVersion&) = delete;
  virtual ~BulletinVersion() = default;

  // Never empty in a version read from a bulletin.
  const VersionNumber& ver() const { return ver_; }
  void setVer(const VersionNumber& ver) { ver_ = ver; }
  // Empty when the bulletin gives none.
  const VersionNumber& revNum() const { return revNum_; }
  void setRevNum(const VersionNumber& revNum) { revNum_ = revNum; }
  // The release notes.
  const zelutils::CowString& notes() const { return notes_; }
  void setNotes(const zelutils::CowString& notes) { notes_ = notes; }

  // In document order, or sorted by name when the reader sorts.
  unsigned featureCount() const { return static_cast<unsigned>(features_.size()); }
  // Null outside the list.
  std::shared_ptr<Feature> feature(unsigned index) const;
  const std::vector<std::shared_ptr<Feature>>& features() const { return features_; }
  std::vector<std::shared_ptr<Feature>>& features() { return features_; }
  // Stable, by name in UTF-16 code-unit order (case counts: "Z" before "a").
  void sortFeaturesByName();

  unsigned fullInstallerCount() const { return static_cast<unsigned>(fullInstallers_.size()); }
  // Throws std::out_of_range for an index at or beyond the count.
  const FullInstallerEntry& fullInstaller(unsigned index) const {
    return fullInstallers_.at(index);
  }
  void addFullInstaller(const FullInstallerEntry& entry) { fullInstallers_.push_back(entry); }

  // The languages of the version's features, those of its merge projects
  // included: ascending and distinct, never 0.
  unsigned languageIdCount() const { return static_cast<unsigned>(languageIds_.size()); }
  // Throws std::out_of_range for an index at or beyond the count.
  std::uint16_t languageId(unsigned index) const { return languageIds_.at(index); }
  void setLanguageIds(const std::set<std::uint16_t>& ids);

  // Never null.
  const std::shared_ptr<InstallerVariableList>& installerVariables() const {
    return installerVariables_;
  }
  unsigned installerVariableCount() const {
    return static_cast<unsigned>(installerVariables_->count());
  }
  // Null outside the list.
  std::shared_ptr<InstallerVariable> installerVariable(unsigned index) const;

  unsigned mergeProjectCount() const { return static_cast<unsigned>(mergeProjects_.size()); }
  // Null outside the list.
  std::shared_ptr<BulletinMergeProject> mergeProject(unsigned index) const;
  void addMergeProject(const std::shared_ptr<BulletinMergeProject>& project) {
    mergeProjects_.push_back(project);
  }

  // The full installer that suits an installer of that platform and kind
  // for the program platform id. Only entries whose program-platform mask
  // holds every bit of the id's mask take part (all of them for an id
  // without a mask). Each scores 4 when its installer platform and type are
  // the wanted ones, 3 for the platform alone, 2 for the type alone, else 1.
  // The first entry scoring 4 wins at once, else the first with the highest
  // score; platformMatched is true when the winner has the wanted platform.
  // False, index 0 and platformMatched false when no entry takes part.
  bool findFullInstaller(std::int32_t installerPlatform, std::int32_t installerType,
                         std::int32_t programPlatformId, unsigned& index,
                         bool& platformMatched) const;

 private:
  std::vector<std::shared_ptr<Feature>> features_;
  VersionNumber ver_;
  VersionNumber revNum_;
  zelutils::CowString notes_;
  std::vector<FullInstallerEntry> fullInstallers_;
  std::vector<std::uint16_t> languageIds_;
  std::shared_ptr<InstallerVariableList> installerVariables_ =
      std::make_shared<InstallerVariableList>();
  std::vector<std::shared_ptr<BulletinMergeProject>> mergeProjects_;
};

// Bulletin::parse options.
enum BulletinParseFlags : unsigned {
  // Sort each version's features by name when the version ends.
  BulletinSortFeatures = 1,
  // Also take the "Installer" version from an attribute "InstallerVer".
  BulletinAcceptInstallerVer = 2,
};

// The model of one bulletin; a new one is made for every check.
class Bulletin {
 public:
  Bulletin() = default;
  Bulletin(const Bulletin&) = delete;
  Bulletin& operator=(const Bulletin&) = delete;
  virtual ~Bulletin() = default;

  // Reads the document into this bulletin, which should be a new one (nothing
  // is cleared). Addresses in it are resolved against bulletinAddress. False
  // for empty bytes, a malformed or refused document (what was read before
  // the refusal stays), and a document without any version. The update check
  // passes BulletinSortFeatures.
  bool parse(std::span<const std::uint8_t> bytes, const zelutils::CowString& bulletinAddress,
             unsigned flags);

  // A BulletinStatus.
  std::int32_t status() const { return status_; }
  void setStatus(std::int32_t status) { status_ = status; }

  // Versions in document order: index 0 is the newest.
  unsigned versionCount() const { return static_cast<unsigned>(versions_.size()); }
  // Null outside the list.
  std::shared_ptr<BulletinVersion> version(unsigned index) const;
  void addVersion(const std::shared_ptr<BulletinVersion>& version) { versions_.push_back(version); }
  // Version 0; null when there is none.
  std::shared_ptr<BulletinVersion> latestVersion() const { return version(0); }
  // Two or more versions.
  bool hasOlderVersions() const { return versions_.size() >= 2; }
  // The first version from index 1 on (the newest is skipped) with a full
  // installer for these values (BulletinVersion::findFullInstaller); null
  // when none has one.
  std::shared_ptr<BulletinVersion> findOlderVersionWithInstaller(
      std::int32_t installerPlatform, std::int32_t installerType,
      std::int32_t programPlatformId) const;

  unsigned emptyInstallerCount() const { return static_cast<unsigned>(emptyInstallers_.size()); }
  // Null outside the list.
  std::shared_ptr<EmptyInstaller> emptyInstaller(unsigned index) const;
  void addEmptyInstaller(const std::shared_ptr<EmptyInstaller>& installer) {
    emptyInstallers_.push_back(installer);
  }
  // The first empty installer of exactly that platform id; null when none.
  std::shared_ptr<EmptyInstaller> emptyInstallerFor(std::int32_t platform) const;

  unsigned installerLanguageCount() const {
    return static_cast<unsigned>(installerLanguages_.size());
  }
  // Null outside the list.
  std::shared_ptr<InstallerLanguage> installerLanguage(unsigned index) const;
  void addInstallerLanguage(const std::shared_ptr<InstallerLanguage>& language) {
    installerLanguages_.push_back(language);
  }
  // The url of the first installer language with that id; empty when none.
  zelutils::CowString installerLanguageUrl(std::uint16_t languageId) const;

  // Empty until the document's "Installer" element sets it.
  const VersionNumber& installerVersion() const { return installerVersion_; }
  void setInstallerVersion(const VersionNumber& version) { installerVersion_ = version; }
  // The installer version as dotted text; empty when there is none.
  zelutils::CowString installerVersionText() const { return installerVersion_.toString(); }

 private:
  std::int32_t status_ = BulletinStatusNone;
  std::vector<std::shared_ptr<BulletinVersion>> versions_;
  std::vector<std::shared_ptr<EmptyInstaller>> emptyInstallers_;
  std::vector<std::shared_ptr<InstallerLanguage>> installerLanguages_;
  VersionNumber installerVersion_;
};

// Reads a bulletin document into a Bulletin. Element names are matched
// exactly; elements it does not know (the root among them) are accepted and
// passed over wherever they stand. A refused element stops the parse.
//
// Outside a version: "Version" (needs a valid "Ver" with at least one part;
// "RevNum" is optional but must be valid; a "Version" inside another is
// refused), "EmptyInstaller" (needs "revision" and a known platform or
// group; one without url or size is passed over, a timestamp of 0 becomes the
// current time), "InstallerLanguage" (3 attributes; id 0 or one beyond 16
// bits is passed over), "Installer" (its first attribute must be
// "InstallerVersion", or "InstallerVer" when accepted, with a valid version)
// and "BulletinStatus".
//
// Inside a version: "ReleaseNotes", "FullInstaller" (3 attributes; a program
// platform mask of 0 drops the entry), "Feature" (3 attributes and the
// install-data feature attributes; its url becomes the bulletin's folder and
// its LocaleId joins the version's languages), "ComponentFeature" (for the
// last feature of the current list), "UserFolder" (3 attributes),
// "InstallerVariable" (a name; no other pending), "Definition" (inside an
// "InstallerVariable", a known platform or group) and "MergeProject" (its
// first attribute "name"; its features go to the project until it ends). A
// version ends refused while an installer variable is pending.
//
// Numbers are read like the C library's decimal conversion (blanks and a
// sign first, reading stops at the first other character, no digits give
// 0); a number beyond its width refuses the element. Sizes are 64-bit and
// may be negative.
class BulletinReader : public zelutils::XmlHandler {
 public:
  BulletinReader(Bulletin& bulletin, const zelutils::CowString& bulletinAddress, unsigned flags);

  bool startElement(const zelutils::XmlRange& name, const zelutils::XmlAttributes& attributes,
                    const zelutils::CowString& text) override;
  bool endElement(const zelutils::XmlRange& name) override;

 private:
  bool startVersion(const zelutils::XmlAttributes& attributes);
  bool readFullInstaller(const zelutils::XmlAttributes& attributes);
  bool readFeature(const zelutils::XmlAttributes& attributes);
  bool readComponentFeature(const zelutils::CowString& text);
  bool readEmptyInstaller(const zelutils::XmlAttributes& attributes);
  bool readInstallerLanguage(const zelutils::XmlAttributes& attributes);
  bool readUserFolder(const zelutils::XmlAttributes& attributes);
  bool startInstallerVariable(const zelutils::XmlAttributes& attributes);
  bool readDefinition(const zelutils::XmlAttributes& attributes, const zelutils::CowString& text);
  bool readInstaller(const zelutils::XmlAttributes& attributes);
  bool startMergeProject(const zelutils::XmlAttributes& attributes);
  bool endVersion();
  bool endInstallerVariable();

  // The list new features go to: the current merge project's, else the
  // current version's; null outside a version.
  std::vector<std::shared_ptr<Feature>>* currentFeatures() const;

  Bulletin& bulletin_;
  zelutils::CowString bulletinAddress_;
  // The url every feature of the bulletin gets: the bulletin's folder.
  zelutils::CowString featureUrl_;
  bool sortFeatures_;
  bool acceptInstallerVer_;
  std::shared_ptr<BulletinVersion> version_;
  std::shared_ptr<BulletinMergeProject> mergeProject_;
  std::shared_ptr<InstallerVariable> pendingVariable_;
  std::set<std::uint16_t> languageIds_;
};

}  // namespace core
