/*
 * Reads a bulletin's XML into versions, installers, languages and variables, and answers lookups
 * over the result. Bulletin::parse runs the XML reader with a BulletinReader as handler;
 * startElement picks a method by element name, and that method returns false for content it
 * refuses. The handler's state links the elements: version_, mergeProject_ and pendingVariable_
 * hold what is open, and languageIds_ gathers ids until the version ends. Start and end elements
 * must therefore come in proper order, since much of the content is refused outside an open
 * version. Relative addresses are resolved against the bulletin's own address while reading.
 */
#include "core/bulletin/Bulletin.h"

#include <algorithm>
#include <limits>

#include "core/documents/ElementXml.h"
#include "core/values/WordTable.h"
#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;
using zelutils::XmlAttributes;
using zelutils::XmlRange;

namespace {

// BulletinStatusNone has no word here; it is the fallback for any text outside the table.
constexpr WordValue kStatusWords[] = {
    {BulletinStatusOnlyPlatformIndependent, u"OnlyPlatformIndependent"},
    {BulletinStatusRejected, u"Rejected"},
};

// ---- numbers

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// After blanks and a sign, the text starts with a digit.
bool startsWithNumber(const CowString& text) {
  int i = 0;
  while (i < text.length() && zelutils::isWhiteSpace(text[i])) ++i;
  // One sign at most is skipped, so "+-5" does not count as a number.
  if (i < text.length() && (text[i] == u'+' || text[i] == u'-')) ++i;
  return i < text.length() && isDigit(text[i]);
}

// The number at the start of the text, read like the C library's decimal
// conversion; text without a number gives 0. False only for a number beyond
// the range [low, high].
bool readNumber(const CowString& text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  if (!zelutils::parseInt64(text.c_str(), value)) {
    // A failed parse has two meanings, told apart by the text: "abc" is no number and yields 0
    // with success, while "99999999999999999999" starts with a digit but does not fit 64 bits and
    // fails.
    value = 0;
    return !startsWithNumber(text);
  }
  return value >= low && value <= high;
}

// Goes through a 64-bit value so that "3000000000" is seen as out of range instead of being cut to
// 32 bits. The caller's value stays untouched on failure.
bool readInt32(const CowString& text, std::int32_t& value) {
  std::int64_t wide = 0;
  if (!readNumber(text, std::numeric_limits<std::int32_t>::min(),
                  std::numeric_limits<std::int32_t>::max(), wide)) {
    return false;
  }
  value = static_cast<std::int32_t>(wide);
  return true;
}

// The limits span the whole type, so the range check cannot fail here; a false result comes from a
// number that parseInt64 could not hold.
bool readInt64(const CowString& text, std::int64_t& value) {
  return readNumber(text, std::numeric_limits<std::int64_t>::min(),
                    std::numeric_limits<std::int64_t>::max(), value);
}

// ---- addresses

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The length of a leading "scheme://"; 0 when the text has none.
int schemePrefixLength(const CowString& text) {
  // A scheme has to start with a letter; digits, '+', '-' and '.' are accepted only after it.
  if (text.isEmpty() || !isAsciiLetter(text[0])) return 0;
  int i = 1;
  while (i < text.length() && (isAsciiLetter(text[i]) || isDigit(text[i]) || text[i] == u'+' ||
                               text[i] == u'-' || text[i] == u'.')) {
    ++i;
  }
  if (i + 3 > text.length() || text[i] != u':' || text[i + 1] != u'/' || text[i + 2] != u'/')
    return 0;
  return i + 3;
}

// The length of a leading "scheme://host", which no ".." step removes; 0
// when the text has no scheme.
int authorityLength(const CowString& text) {
  const int prefix = schemePrefixLength(text);
  if (prefix == 0) return 0;
  for (int i = prefix; i < text.length(); ++i) {
    if (isSeparator(text[i])) return i;
  }
  return text.length();
}

int lastSeparator(const CowString& text) {
  for (int i = text.length() - 1; i >= 0; --i) {
    if (isSeparator(text[i])) return i;
  }
  return -1;
}

// The folder of the address: up to its last separator, and never less than
// its "scheme://host".
CowString folderOf(const CowString& address) {
  const int separator = lastSeparator(address);
  if (separator < 0) return CowString();
  return address.left(std::max(separator, authorityLength(address)));
}

// ".." followed by a separator or by the end of the text.
bool startsWithParentStep(const CowString& text, int position) {
  // The check of what follows keeps a name such as "..data" from being taken for a step up.
  return position + 2 <= text.length() && text[position] == u'.' && text[position + 1] == u'.' &&
         (position + 2 == text.length() || isSeparator(text[position + 2]));
}

}  // namespace

BulletinStatus bulletinStatusFromWord(const CowString& word) {
  return static_cast<BulletinStatus>(valueForWord(kStatusWords, word, BulletinStatusNone));
}

// Decides by status whether a feature may be used. OnlyPlatformIndependent demands the full
// platform mask, so a feature lacking even one platform fails; Rejected and any unlisted value
// accept nothing.
bool isAcceptedByBulletinStatus(std::int32_t status, const Feature& feature) {
  switch (status) {
    case BulletinStatusNone:
      return true;
    case BulletinStatusOnlyPlatformIndependent:
      return feature.platforms() == kAllPlatformsMask;
    default:
      return false;
  }
}

CowString resolveBulletinAddress(const CowString& address, const CowString& bulletinAddress) {
  if (schemePrefixLength(address) > 0) return address;
  CowString base = folderOf(bulletinAddress);
  // With no folder to build on, or with a drive letter as in "C:\a", the address comes back
  // unchanged, its backslashes included.
  if (base.isEmpty() || (address.length() >= 2 && address[1] == u':')) return address;

  const int floor = authorityLength(base);
  int position = 0;
  while (startsWithParentStep(address, position)) {
    // A step at the very end has no separator after it, so ".." moves the position to 2, not 3,
    // and stays within the text.
    position = std::min(position + 3, address.length());
    const int separator = lastSeparator(base);
    // A base without a separator left, or only the one inside "scheme://",
    // stays as it is.
    if (separator >= 0 && separator >= floor) base = base.left(separator);
  }

  const CowString rest = address.midFrom(position);
  CowString result = base;
  if (!rest.isEmpty()) {
    // The two parts are joined by exactly one separator. The base can be empty by now: "/a" after
    // one step up is "", and the "/" added below keeps the result rooted.
    const bool baseEndsWithSeparator = !base.isEmpty() && isSeparator(base[base.length() - 1]);
    const bool restStartsWithSeparator = isSeparator(rest[0]);
    if (baseEndsWithSeparator && restStartsWithSeparator) {
      result += rest.midFrom(1);
    } else {
      if (!baseEndsWithSeparator && !restStartsWithSeparator) result += u"/";
      result += rest;
    }
  }
  // Applies to the joined result as a whole, so backslashes from the bulletin's own address are
  // turned as well.
  result.replaceChar(u'\\', u'/');
  return result;
}

// ---- BulletinVersion

std::shared_ptr<Feature> BulletinVersion::feature(unsigned index) const {
  return index < features_.size() ? features_[index] : nullptr;
}

void BulletinVersion::sortFeaturesByName() {
  // A stable sort keeps features of equal name in the order they were read.
  std::stable_sort(features_.begin(), features_.end(),
                   [](const std::shared_ptr<Feature>& a, const std::shared_ptr<Feature>& b) {
                     return a->name() < b->name();
                   });
}

void BulletinVersion::setLanguageIds(const std::set<std::uint16_t>& ids) {
  // The ids come from a set, so the list is ascending and free of duplicates.
  languageIds_.assign(ids.begin(), ids.end());
}

std::shared_ptr<InstallerVariable> BulletinVersion::installerVariable(unsigned index) const {
  // The list takes a signed index; a larger unsigned value would turn negative in the cast.
  if (index > static_cast<unsigned>(std::numeric_limits<int>::max())) return nullptr;
  return installerVariables_->variable(static_cast<int>(index));
}

std::shared_ptr<BulletinMergeProject> BulletinVersion::mergeProject(unsigned index) const {
  return index < mergeProjects_.size() ? mergeProjects_[index] : nullptr;
}

// Picks the best entry that covers the program's platform. The score is 4 for the same installer
// platform and type, 3 for the platform alone, 2 for the type alone and 1 for neither. Given a
// type-only entry followed by a platform-only one, the second wins with 3 and platformMatched is
// true. On a false return index is 0 and names no entry.
bool BulletinVersion::findFullInstaller(std::int32_t installerPlatform, std::int32_t installerType,
                                        std::int32_t programPlatformId, unsigned& index,
                                        bool& platformMatched) const {
  const std::int32_t wanted = platformMask(programPlatformId);
  int bestScore = 0;
  unsigned best = 0;
  for (unsigned i = 0; i < fullInstallers_.size(); ++i) {
    const FullInstallerEntry& entry = fullInstallers_[i];
    // Every wanted platform bit has to be in the entry's mask; a partial overlap is not enough.
    if ((entry.targetPlatformMask() & wanted) != wanted) continue;
    const bool samePlatform = entry.installerPlatform() == installerPlatform;
    const bool sameType = entry.installerType() == installerType;
    const int score = samePlatform ? (sameType ? 4 : 3) : (sameType ? 2 : 1);
    // The strict comparison lets the first of several equal entries win.
    if (score > bestScore) {
      bestScore = score;
      best = i;
      if (score == 4) break;
    }
  }
  index = best;
  platformMatched = bestScore >= 3;
  return bestScore > 0;
}

// ---- Bulletin

bool Bulletin::parse(std::span<const std::uint8_t> bytes, const CowString& bulletinAddress,
                     unsigned flags) {
  if (bytes.empty()) return false;
  // The handler fills this bulletin while the reader runs, so whatever was read before a refusal
  // stays in it; callers have to heed the result.
  BulletinReader handler(*this, bulletinAddress, flags);
  zelutils::XmlReader reader;
  if (!reader.open(bytes.data(), bytes.size()) || !reader.parse(handler)) return false;
  // XML that reads without error but holds no version still counts as a failure.
  return !versions_.empty();
}

std::shared_ptr<BulletinVersion> Bulletin::version(unsigned index) const {
  return index < versions_.size() ? versions_[index] : nullptr;
}

std::shared_ptr<BulletinVersion> Bulletin::findOlderVersionWithInstaller(
    std::int32_t installerPlatform, std::int32_t installerType,
    std::int32_t programPlatformId) const {
  // The search starts at index 1, leaving out the first version, and follows the list's order
  // without comparing version numbers. Any entry covering the program's platform is enough, as
  // even the lowest score makes findFullInstaller succeed.
  for (std::size_t i = 1; i < versions_.size(); ++i) {
    unsigned index = 0;
    bool platformMatched = false;
    if (versions_[i]->findFullInstaller(installerPlatform, installerType, programPlatformId, index,
                                        platformMatched)) {
      return versions_[i];
    }
  }
  return nullptr;
}

std::shared_ptr<EmptyInstaller> Bulletin::emptyInstaller(unsigned index) const {
  return index < emptyInstallers_.size() ? emptyInstallers_[index] : nullptr;
}

std::shared_ptr<EmptyInstaller> Bulletin::emptyInstallerFor(std::int32_t platform) const {
  for (const auto& installer : emptyInstallers_) {
    if (installer->platform == platform) return installer;
  }
  return nullptr;
}

std::shared_ptr<InstallerLanguage> Bulletin::installerLanguage(unsigned index) const {
  return index < installerLanguages_.size() ? installerLanguages_[index] : nullptr;
}

// An empty result means either that the language is not listed or that its entry has no address,
// since readInstallerLanguage keeps such entries.
CowString Bulletin::installerLanguageUrl(std::uint16_t languageId) const {
  for (const auto& language : installerLanguages_) {
    if (language->languageId == languageId) return language->url;
  }
  return CowString();
}

// ---- BulletinReader

BulletinReader::BulletinReader(Bulletin& bulletin, const CowString& bulletinAddress, unsigned flags)
    : bulletin_(bulletin),
      bulletinAddress_(bulletinAddress),
      featureUrl_(resolveBulletinAddress(CowString(), bulletinAddress)),
      sortFeatures_((flags & BulletinSortFeatures) != 0),
      acceptInstallerVer_((flags & BulletinAcceptInstallerVer) != 0) {}

// An open merge project takes precedence, so features inside it go to the project and not to the
// version around it. The pointer reaches into that object and holds only while the object lives.
std::vector<std::shared_ptr<Feature>>* BulletinReader::currentFeatures() const {
  if (mergeProject_) return &mergeProject_->features;
  if (version_) return &version_->features();
  return nullptr;
}

bool BulletinReader::startElement(const XmlRange& name, const XmlAttributes& attributes,
                                  const CowString& text) {
  // Elements are told apart by name alone, not by their parent; each method checks the open state
  // it depends on.
  if (name.equals("Version")) return startVersion(attributes);
  if (name.equals("ReleaseNotes")) {
    if (!version_) return false;
    version_->setNotes(text);
    return true;
  }
  if (name.equals("FullInstaller")) return readFullInstaller(attributes);
  if (name.equals("Feature")) return readFeature(attributes);
  if (name.equals("ComponentFeature")) return readComponentFeature(text);
  if (name.equals("EmptyInstaller")) return readEmptyInstaller(attributes);
  if (name.equals("InstallerLanguage")) return readInstallerLanguage(attributes);
  if (name.equals("UserFolder")) return readUserFolder(attributes);
  if (name.equals("InstallerVariable")) return startInstallerVariable(attributes);
  if (name.equals("Definition")) return readDefinition(attributes, text);
  if (name.equals("Installer")) return readInstaller(attributes);
  if (name.equals("MergeProject")) return startMergeProject(attributes);
  if (name.equals("BulletinStatus")) {
    bulletin_.setStatus(bulletinStatusFromWord(text));
    return true;
  }
  // Unknown elements are accepted and ignored, so extra content does not make a bulletin
  // unreadable.
  return true;
}

bool BulletinReader::endElement(const XmlRange& name) {
  if (name.equals("Version")) return endVersion();
  if (name.equals("InstallerVariable")) return endInstallerVariable();
  if (name.equals("MergeProject")) {
    if (!version_) return false;
    mergeProject_.reset();
    return true;
  }
  return true;
}

bool BulletinReader::startVersion(const XmlAttributes& attributes) {
  // Versions do not nest: the inner one's end would leave the rest of the
  // outer one without a version.
  if (version_ || attributes.empty()) return false;
  VersionNumber ver;
  VersionNumber revNum;
  bool hasVer = false;
  for (const auto& attribute : attributes) {
    if (attribute.name.equals("Ver")) {
      if (!ver.parse(attribute.value)) return false;
      hasVer = true;
    } else if (attribute.name.equals("RevNum")) {
      if (!revNum.parse(attribute.value)) return false;
    }
  }
  // "." parses as the empty version, which names no version.
  if (!hasVer || ver.partCount() == 0) return false;
  version_ = std::make_shared<BulletinVersion>();
  version_->setVer(ver);
  version_->setRevNum(revNum);
  // The bulletin shares this object from the start, so everything read until the end tag reaches
  // it through version_.
  bulletin_.addVersion(version_);
  return true;
}

bool BulletinReader::readFullInstaller(const XmlAttributes& attributes) {
  if (!version_ || attributes.size() < 3) return false;
  FullInstallerEntry entry;
  for (const auto& attribute : attributes) {
    const XmlRange& key = attribute.name;
    if (key.equals("prog-platform-mask")) {
      entry.setTargetPlatformMask(platformMaskFromText(attribute.value));
    } else if (key.equals("inst-platform")) {
      entry.setInstallerPlatform(installerPlatformFromName(attribute.value));
    } else if (key.equals("inst-type")) {
      entry.setInstallerType(installerTypeFromName(attribute.value));
    } else if (key.equals("url")) {
      entry.setUrl(resolveBulletinAddress(attribute.value, bulletinAddress_));
    } else if (key.equals("size")) {
      std::int64_t size = 0;
      // A size beyond 64 bits refuses the element, while a size without a number reads as 0.
      if (!readInt64(attribute.value, size)) return false;
      entry.setSize(size);
    }
  }
  // An installer for no platform (only group names, say) is of no use.
  if (entry.targetPlatformMask() != 0) version_->addFullInstaller(entry);
  return true;
}

bool BulletinReader::readFeature(const XmlAttributes& attributes) {
  std::vector<std::shared_ptr<Feature>>* features = currentFeatures();
  if (features == nullptr || attributes.size() < 3) return false;
  auto feature = std::make_shared<Feature>();
  if (!readFeatureAttributes(attributes, *feature)) return false;
  // Set after the attributes are read, so each feature carries the bulletin's folder as its
  // address.
  feature->setUrl(featureUrl_);
  features->push_back(feature);
  // Features of merge projects add their language here too, so the version's list covers both
  // kinds.
  if (feature->hasLocaleId()) languageIds_.insert(feature->localeId());
  return true;
}

bool BulletinReader::readComponentFeature(const CowString& text) {
  const std::vector<std::shared_ptr<Feature>>* features = currentFeatures();
  if (features == nullptr || features->empty()) return false;
  // The text belongs to the feature read last in the current list, so a ComponentFeature has to
  // follow its Feature.
  features->back()->addComponentFeature(text);
  return true;
}

bool BulletinReader::readEmptyInstaller(const XmlAttributes& attributes) {
  // Empty installers belong to the bulletin as a whole and are refused inside a version.
  if (version_ || attributes.empty()) return false;
  auto installer = std::make_shared<EmptyInstaller>();
  std::int64_t seconds = 0;
  for (const auto& attribute : attributes) {
    const XmlRange& key = attribute.name;
    const CowString& value = attribute.value;
    if (key.equals("revision")) {
      if (!readInt32(value, installer->revision)) return false;
    } else if (key.equals("platform")) {
      installer->platform = platformFromName(value);
    } else if (key.equals("size")) {
      if (!readInt64(value, installer->size)) return false;
    } else if (key.equals("digest")) {
      installer->digest = value;
    } else if (key.equals("timestamp")) {
      if (!readInt64(value, seconds)) return false;
    } else if (key.equals("url")) {
      // Kept as written for now: resolving an empty address would give the bulletin's folder and
      // hide from the check below that there is none.
      installer->url = value;
    } else if (key.equals("updateMask")) {
      if (!readInt32(value, installer->updateMask)) return false;
    }
  }
  // -1 is what an absent revision reads as.
  if (installer->platform == PlatformUnknown || installer->revision == -1) return false;
  // An entry with nothing to download is dropped without refusing the document, but only after its
  // platform and revision have passed.
  if (installer->url.isEmpty() || installer->size == 0) return true;
  installer->url = resolveBulletinAddress(installer->url, bulletinAddress_);
  installer->timestamp =
      seconds == 0 ? zelutils::TimeValue::now() : zelutils::TimeValue::fromSeconds(seconds);
  bulletin_.addEmptyInstaller(installer);
  return true;
}

bool BulletinReader::readInstallerLanguage(const XmlAttributes& attributes) {
  if (version_ || attributes.size() < 3) return false;
  std::int32_t id = 0;
  auto language = std::make_shared<InstallerLanguage>();
  for (const auto& attribute : attributes) {
    const XmlRange& key = attribute.name;
    if (key.equals("localeID")) {
      if (!readInt32(attribute.value, id)) return false;
    } else if (key.equals("digest")) {
      language->digest = attribute.value;
    } else if (key.equals("url")) {
      language->url = attribute.value;
    }
  }
  // Language ids are 16 bits; an entry with any other id names no language.
  if (id <= 0 || id > std::numeric_limits<std::uint16_t>::max()) return true;
  language->languageId = static_cast<std::uint16_t>(id);
  if (!language->url.isEmpty())
    language->url = resolveBulletinAddress(language->url, bulletinAddress_);
  bulletin_.addInstallerLanguage(language);
  return true;
}

// Defines a variable for Windows and for the controllers in one element, both with user flag 0. It
// is complete at once and so bypasses pendingVariable_.
bool BulletinReader::readUserFolder(const XmlAttributes& attributes) {
  if (!version_ || attributes.size() < 3) return false;
  auto variable = std::make_shared<InstallerVariable>();
  for (const auto& attribute : attributes) {
    if (attribute.name.equals("name")) {
      variable->setName(attribute.value);
    } else if (attribute.name.equals("defWindows")) {
      variable->setDefinition(PlatformWindows, 0, attribute.value);
    } else if (attribute.name.equals("defController")) {
      variable->setDefinition(PlatformControllers, 0, attribute.value);
    }
  }
  version_->installerVariables()->add(variable);
  return true;
}

bool BulletinReader::startInstallerVariable(const XmlAttributes& attributes) {
  // Variables do not nest: a second start before the first one's end would replace the pending
  // variable and lose it.
  if (!version_ || pendingVariable_ || attributes.empty()) return false;
  auto variable = std::make_shared<InstallerVariable>();
  for (const auto& attribute : attributes) {
    if (attribute.name.equals("name")) {
      variable->setName(attribute.value);
    } else if (attribute.name.equals("persistent")) {
      variable->setPersistent(attribute.value == u"yes");
    }
  }
  if (variable->name().isEmpty()) return false;
  // Held back until the end tag so that Definition elements can still add to it.
  pendingVariable_ = variable;
  return true;
}

bool BulletinReader::readDefinition(const XmlAttributes& attributes, const CowString& text) {
  if (!version_ || !pendingVariable_ || attributes.empty()) return false;
  std::int32_t platform = PlatformUnknown;
  std::int32_t userFlag = 0;
  for (const auto& attribute : attributes) {
    if (attribute.name.equals("platform")) {
      platform = platformFromName(attribute.value);
    } else if (attribute.name.equals("user")) {
      // Only "current" gives 1; any other word, or no attribute at all, leaves 0.
      userFlag = attribute.value == u"current" ? 1 : 0;
    }
  }
  if (platform == PlatformUnknown) return false;
  pendingVariable_->setDefinition(platform, userFlag, text);
  return true;
}

bool BulletinReader::readInstaller(const XmlAttributes& attributes) {
  if (attributes.empty()) return false;
  // Just the first attribute is looked at, so the version must come before any others.
  // "InstallerVer" is accepted only when the caller passed BulletinAcceptInstallerVer.
  const zelutils::XmlAttribute& first = attributes.front();
  if (!first.name.equals("InstallerVersion") &&
      !(acceptInstallerVer_ && first.name.equals("InstallerVer"))) {
    return false;
  }
  VersionNumber version;
  if (!version.parse(first.value)) return false;
  bulletin_.setInstallerVersion(version);
  return true;
}

bool BulletinReader::startMergeProject(const XmlAttributes& attributes) {
  if (!version_ || attributes.empty() || !attributes.front().name.equals("name")) return false;
  auto project = std::make_shared<BulletinMergeProject>();
  project->name = attributes.front().value;
  version_->addMergeProject(project);
  // The version already shares the project; this second reference sends the following features
  // into it until its end tag.
  mergeProject_ = project;
  return true;
}

bool BulletinReader::endVersion() {
  // A variable still open here would leak into the next version, so the end is refused.
  if (!version_ || pendingVariable_) return false;
  // Sorting waits for the end because readComponentFeature relies on the last feature in the list
  // being the last one read. Features of merge projects keep their order.
  if (sortFeatures_) version_->sortFeaturesByName();
  version_->setLanguageIds(languageIds_);
  version_.reset();
  mergeProject_.reset();
  // Without this the next version would inherit the languages of this one.
  languageIds_.clear();
  return true;
}

bool BulletinReader::endInstallerVariable() {
  if (!version_ || !pendingVariable_) return false;
  version_->installerVariables()->add(pendingVariable_);
  pendingVariable_.reset();
  return true;
}

}  // namespace core
