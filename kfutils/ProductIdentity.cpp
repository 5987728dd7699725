/*
 * Answers what the running product is called, which version it is, where its folders lie and
 * whether its interface is Japanese. The values that can change sit in one shared record reached
 * through identity(); setters write it, and getters read it or fill it at first use. Where a
 * function comes in two forms, the one with more parameters does the work and the plain one
 * supplies the process's own values. The display name depends on both kind and variant, so these
 * should be set before names are requested. Nothing here locks the record.
 */
#include "kfutils/ProductIdentity.h"

#include "shim/kernel/CaseTable.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/user/Windows.h"
#include "zelutils/DbgChk.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/CultureTable.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace kfutils {
namespace {

// Empty folder texts mean "no override" and "not made yet". The variant needs its own flag because
// 0 is a valid variant and cannot also stand for "undecided".
struct Identity {
  std::int32_t kind = kProductKindField;
  AppResourceProvider* titleBarProvider = nullptr;
  bool variantKnown = false;
  std::int32_t variant = 0;
  CowString imagesFolder;
  CowString fieldDataFolder;
};

// A local static is built at the first call, so the record is ready even for code that runs during
// static initialisation.
Identity& identity() {
  static Identity values;
  return values;
}

constexpr std::uint32_t kJapaneseLcid = 1041;

CowString japaneseCultureTag() {
  CowString tag;
  zelutils::cultureTagByLcid(kJapaneseLcid, tag);
  return tag;
}

}  // namespace

// ---- product identity

std::int32_t getProductKind() { return identity().kind; }

// Both values are replaced together: a caller that wants to change just the kind must pass the
// current provider again, or it is lost. The pointer is kept as it is, so the provider must
// outlive its use.
void setProductKind(std::int32_t kind, AppResourceProvider* titleBarProvider) {
  identity().kind = kind;
  identity().titleBarProvider = titleBarProvider;
}

AppResourceProvider* getTitleBarProvider() { return identity().titleBarProvider; }

std::int32_t getProductVariant() {
  Identity& values = identity();
  // The search of the program folder yields only 0 or 1; variant 2 has to come from
  // setProductVariant. Once decided, a library added or removed later changes nothing.
  if (!values.variantKnown) {
    values.variant = hasSecondBrandLibrary() ? 1 : 0;
    values.variantKnown = true;
  }
  return values.variant;
}

void setProductVariant(std::int32_t variant) {
  identity().variant = variant;
  identity().variantKnown = true;
}

bool hasSecondBrandLibrary(const CowString& programPath) {
  const int separator = zelutils::lastSeparatorIndex(programPath);
  if (separator < 0) return false;
  // The separator stays in the folder part: for "C:\app\main.exe" it is at 6, so left(7) gives
  // "C:\app\" and the pattern is "C:\app\*dovrel.dll".
  return zelutils::fileExists(programPath.left(separator + 1) + u"*dovrel.dll");
}

bool hasSecondBrandLibrary() {
  return hasSecondBrandLibrary(zelutils::AppPaths::instance().programPath());
}

CowString getProductDisplayName(std::int32_t kind, std::int32_t variant) {
  // The order of the tests matters. Variant 2 wins over every kind, so kind 7 with variant 2 is
  // still the Struva name, while variant 1 counts for kind 0 alone: kind 2 with variant 1 stays
  // "KORVAN Field Layout".
  if (variant == 2) return CowString(u"KORVAN Field Layout - Struva");
  if (kind == kProductKindLayout) return CowString(u"KORVAN Field Layout");
  if (kind == kProductKindInstaller) return CowString(u"KORVAN Installer");
  if (kind == kProductKindField && variant == 1) return CowString(u"VALDRA Field");
  return CowString(u"KORVAN Field");
}

CowString getProductDisplayName() {
  return getProductDisplayName(getProductKind(), getProductVariant());
}

// ---- version

const BuildStamps& buildStamps() {
  // The values follow the field order of BuildStamps. The two dates differ only in the comma, so
  // swapping them would compile and go unnoticed.
  static const BuildStamps stamps{CowString(u"5.1"), CowString(u"168891"),
                                  CowString(u"Dec 18, 2018"), CowString(u"Dec 18 2018"),
                                  CowString(u"19:54:54")};
  return stamps;
}

CowString getVersionNumberText() { return buildStamps().versionNumber; }

CowString getBuildNumberText() { return buildStamps().buildNumber; }

bool isReleaseVersionText(const CowString& versionNumber) {
  // Without this test an empty text would pass as a release, since findNoCase finds nothing in it.
  if (versionNumber.isEmpty()) {
    DBGCHK("empty version text");
    return false;
  }
  // Compared without regard to case: the lower-cased text holds the word.
  for (const char16_t* word : {u"alpha", u"beta", u"rc"}) {
    // Any position counts, also inside a longer word: "5.1 RC2" is no release, and neither is "5.1
    // March".
    if (findNoCase(versionNumber, CowString(word)) >= 0) return false;
  }
  return true;
}

bool isReleaseBuild() {
  static const bool release = isReleaseVersionText(getVersionNumberText());
  return release;
}

void getVersionInfo(const BuildStamps& stamps, CowString* name, CowString* version, CowString* date,
                    CowString* extra, bool useTemplate) {
  // The name comes from the running product's kind and variant, not from stamps.
  if (name != nullptr) *name = getProductDisplayName();
  if (date != nullptr) {
    *date = stamps.buildDate;
    if (date->isEmpty()) {
      // "Dec 18 2018" -> "Dec 18, 2018"
      *date = stamps.compilerDate;
      // The comma belongs after the day, before the last blank: index 6 in "Dec 18 2018".
      // Searching for the last blank also copes with a day padded to two places, as in "Dec  8
      // 2018".
      int lastBlank = -1;
      for (int i = 0; i < date->length(); ++i) {
        if ((*date)[i] == u' ') lastBlank = i;
      }
      if (lastBlank >= 0) date->insert(lastBlank, u',');
    }
  }
  if (version != nullptr) {
    // With the fixed stamps and no template this gives "5.1 (build 168891)"; without a build
    // number it would be "5.1 (build 19:54:54)".
    const CowString build = stamps.buildNumber.isEmpty() ? stamps.compilerTime : stamps.buildNumber;
    const CowString buildPart = useTemplate ? zelutils::translateFormat1(" (build {1})", build)
                                            : CowString(u" (build ") + build + u")";
    *version = stamps.versionNumber + buildPart;
  }
  if (extra != nullptr) *extra = zelutils::translate(emptyWideString());
}

void getVersionInfo(CowString* name, CowString* version, CowString* date, CowString* extra,
                    bool useTemplate) {
  getVersionInfo(buildStamps(), name, version, date, extra, useTemplate);
}

void getAboutVersionInfo(CowString* name, CowString* version, CowString* date, CowString* extra) {
  getVersionInfo(name, version, date, extra, true);
}

// ---- folders

CowString getDataRoot(const CowString& programFolder) { return programFolder + u"/zeldata"; }

CowString getDataRoot() { return getDataRoot(zelutils::AppPaths::instance().programFolder()); }

CowString getSoundsFolder(const CowString& programFolder) {
  return getDataRoot(programFolder) + u"/sounds";
}

CowString getSoundsFolder() {
  return getSoundsFolder(zelutils::AppPaths::instance().programFolder());
}

// An empty path removes the override again.
void setImagesFolder(const CowString& path) { identity().imagesFolder = path; }

CowString getImagesFolder(const CowString& programFolder) {
  const CowString& override = identity().imagesFolder;
  // The override is a complete path: nothing is appended to it, and programFolder is then ignored.
  return override.isEmpty() ? getDataRoot(programFolder) + u"/images" : override;
}

CowString getImagesFolder() {
  return getImagesFolder(zelutils::AppPaths::instance().programFolder());
}

CowString makeFieldDataFolder(const CowString& dataFolder) {
  zelutils::ensureDirectory(dataFolder);
  CowString folder = dataFolder;
  const int length = folder.length();
  // The length is tested first because an empty text has no last character to look at.
  if (length == 0 || !zelutils::isSeparator(folder[length - 1])) folder += u"/";
  folder += u"kvf_field";
  zelutils::ensureDirectory(folder);
  // The attribute is set on every call, so a folder that already existed becomes hidden too.
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_HIDDEN);
  return folder;
}

CowString getFieldDataFolder() {
  // A reference, so the assignment below fills the shared record. The path made always ends in
  // "kvf_field" and is never empty, so the folder is made only once, and a later change of the
  // data folder is not followed.
  CowString& kept = identity().fieldDataFolder;
  if (kept.isEmpty()) kept = makeFieldDataFolder(zelutils::AppPaths::instance().dataFolder());
  return kept;
}

CowString getMapCacheFolder(const CowString& base) { return base + u"/mapcache"; }

CowString getMapCacheFolder() {
  return getMapCacheFolder(zelutils::AppPaths::instance().dataFolder());
}

// ---- windows of other programs

CowString get3DWindowName() { return CowString(u"3DWindow"); }

WindowIdentity getStatusAlarmServerIdentity() {
  return WindowIdentity{CowString(u"StatusAlarmServer"), CowString(u"StatusAlarmServer")};
}

HWND findStatusAlarmServerWindow() {
  const WindowIdentity server = getStatusAlarmServerIdentity();
  // The class searched for is "AfxStatusAlarmServer"; class and title must both match.
  const CowString className = CowString(u"Afx") + server.className;
  return FindWindowW(className.c_str(), server.title.c_str());
}

// ---- input formats

namespace {

class DefaultInputFormatProvider final : public InputFormatProvider {
 public:
  std::int32_t query1() const override { return 1; }
  std::int32_t query2() const override { return 5; }
  std::int32_t query3() const override { return 5; }
  std::int32_t query4() const override { return 0; }
  std::int32_t query5() const override { return 0; }
  std::int32_t query6() const override { return 0; }
  std::int32_t query7() const override { return 0; }
};

}  // namespace

const InputFormatProvider& getInputFormatProvider() {
  // The provider has no state, so one constant instance can serve all callers.
  static const DefaultInputFormatProvider provider;
  return provider;
}

// ---- language

const CowString& emptyWideString() {
  // Kept for the life of the program so that callers may hold the reference.
  static const CowString empty;
  return empty;
}

int findNoCase(const CowString& text, const CowString& part) {
  const int textLength = text.length();
  const int partLength = part.length();
  if (partLength == 0 || textLength == 0) return -1;
  // The bound keeps text[start + matched] inside the text, and a part longer than the text skips
  // the loop. Looking for "ja-JP" in "xJA-jp" fails at 0 and matches all five characters at 1.
  for (int start = 0; start + partLength <= textLength; ++start) {
    int matched = 0;
    while (matched < partLength &&
           shim::caseUpper(text[start + matched]) == shim::caseUpper(part[matched])) {
      ++matched;
    }
    if (matched == partLength) return start;
  }
  return -1;
}

namespace {

CowString localeText(LCTYPE type) {
  char16_t buffer[85] = {};
  // A result of 0 means failure. It becomes an empty text, which tells the caller to try its next
  // source.
  if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, type, buffer, 85) <= 0) return CowString();
  CowString text(buffer);
  text.trimLeft();
  text.trimRight();
  return text;
}

}  // namespace

CowString getSystemLanguageIsoName() {
  // The sources give different forms of a name, for Japanese "jpn", "ja" or "ja-JP", which is why
  // isJapaneseUi compares the system name with all three.
  CowString name = localeText(LOCALE_SISO639LANGNAME2);
  if (name.isEmpty()) name = localeText(LOCALE_SISO639LANGNAME);
  if (name.isEmpty()) {
    zelutils::cultureTagByLcid(GetUserDefaultUILanguage(), name);
    name.trimLeft();
    name.trimRight();
  }
  return name;
}

bool isJapaneseUi(const CowString& appLanguageName, const CowString& systemLanguageIsoName) {
  const CowString japanese = japaneseCultureTag();
  // The application's name is searched for the tag or "jpn", so surrounding text does no harm, but
  // a bare "ja" is not enough. The system's name must match as a whole, where "ja" does count.
  if (findNoCase(appLanguageName, japanese) >= 0 ||
      findNoCase(appLanguageName, CowString(u"jpn")) >= 0) {
    return true;
  }
  return systemLanguageIsoName == u"jpn" || systemLanguageIsoName == u"ja" ||
         systemLanguageIsoName == japanese;
}

bool isJapaneseUi(const CowString& appLanguageName) {
  // The system name is looked up before the call, even when the application's name alone would
  // settle the answer.
  return isJapaneseUi(appLanguageName, getSystemLanguageIsoName());
}

}  // namespace kfutils
