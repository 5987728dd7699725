// Which product the shared field software runs in, its version texts, its data
// folders, and a few names and tests the toolkit uses.
//
// The process-wide values (kind, title-bar provider, variant, images-folder
// override, field data folder) are set and read on the user-interface thread.
// Each function that depends on a value of the running process (program
// folder, data folder, program path, device language) has a form that takes
// that value; the plain form passes the process's own.
#pragma once

#include <array>
#include <cstdint>

#include "shim/gdi/GdiTypes.h"
#include "shim/kernel/Types.h"
#include "zelutils/zeltext/CowString.h"

namespace kfutils {

using zelutils::CowString;

// ---- product identity

// The application's bitmaps for the title bar, implemented by the application.
class AppResourceProvider {
 public:
  virtual ~AppResourceProvider() = default;
  // The application bitmap of kind 0 for the current screen class; null for
  // other kinds or when it cannot be loaded.
  virtual HBITMAP loadAppBitmap(std::int32_t kind) = 0;
  // For kind 1 the title-bar logo's bitmap set {QVGA, PPC and PPC Wide, IC}
  // goes to bitmaps (the toolkit picks the member of the screen class);
  // always the module that holds the bitmaps.
  virtual HINSTANCE getTitleLogo(std::int32_t kind, std::array<UINT, 3>& bitmaps) = 0;
};

// Kinds in use: 0 the field application, 2 its layout edition, 7 the installer.
inline constexpr std::int32_t kProductKindField = 0;
inline constexpr std::int32_t kProductKindLayout = 2;
inline constexpr std::int32_t kProductKindInstaller = 7;

std::int32_t getProductKind();
// Stores the kind and the title-bar provider (not owned; may be null).
void setProductKind(std::int32_t kind, AppResourceProvider* titleBarProvider);
AppResourceProvider* getTitleBarProvider();

// Variants in use: 0 the main product family, 1 the sibling family, 2 the
// branded layout edition. Unless set first, the variant is 1 when
// hasSecondBrandLibrary() and 0 otherwise, decided at the first request.
std::int32_t getProductVariant();
void setProductVariant(std::int32_t variant);

// A file matching "*dovrel.dll" (in any case) lies in the folder of the
// program at programPath (cut after its last "\" or "/"); false for a path
// without a folder.
bool hasSecondBrandLibrary(const CowString& programPath);
// The same for the running program (GetModuleFileNameW); false when its path
// cannot be had.
bool hasSecondBrandLibrary();

// "KORVAN Field Layout - Struva" for variant 2, else "KORVAN Field Layout" for
// kind 2, else "KORVAN Installer" for kind 7, else "VALDRA Field" for kind 0
// with variant 1, otherwise "KORVAN Field".
CowString getProductDisplayName(std::int32_t kind, std::int32_t variant);
CowString getProductDisplayName();

// ---- version

// The texts fixed when the program is built. They are the same in every
// build, so that builds can be reproduced and compared.
struct BuildStamps {
  CowString versionNumber;  // "5.1"
  CowString buildNumber;    // "168891"
  CowString buildDate;      // "Dec 18, 2018"
  CowString compilerDate;   // "Dec 18 2018", the date when buildDate is empty
  CowString compilerTime;   // "19:54:54", the build text when buildNumber is empty
};
const BuildStamps& buildStamps();

CowString getVersionNumberText();
CowString getBuildNumberText();
// True unless the version text, lower-cased, holds "alpha", "beta" or "rc";
// an empty text is reported and gives false.
bool isReleaseVersionText(const CowString& versionNumber);
// isReleaseVersionText of this build's version, decided once.
bool isReleaseBuild();

// Each out may be null. name: the display name; version: the version number
// and " (build <number>)", translated through the template " (build {1})"
// when useTemplate; date: the build date; extra: empty.
void getVersionInfo(const BuildStamps& stamps, CowString* name, CowString* version, CowString* date,
                    CowString* extra, bool useTemplate);
void getVersionInfo(CowString* name, CowString* version, CowString* date, CowString* extra,
                    bool useTemplate);
// getVersionInfo with the template: what the About box shows.
void getAboutVersionInfo(CowString* name, CowString* version, CowString* date, CowString* extra);

// ---- folders (joined with "/")

// The program folder + "/zeldata".
CowString getDataRoot(const CowString& programFolder);
CowString getDataRoot();
// The data root + "/sounds".
CowString getSoundsFolder(const CowString& programFolder);
CowString getSoundsFolder();
// The override set here, when not empty; otherwise the data root + "/images".
void setImagesFolder(const CowString& path);
CowString getImagesFolder(const CowString& programFolder);
CowString getImagesFolder();
// Creates the data folder, then "<data folder>/kvf_field" (no separator added
// when the data folder ends in one) with the hidden attribute, and gives its
// path. Failures to create are not reported.
CowString makeFieldDataFolder(const CowString& dataFolder);
// makeFieldDataFolder of the process's data folder, made once and kept.
CowString getFieldDataFolder();
// base + "/mapcache"; the plain form over the process's data folder.
CowString getMapCacheFolder(const CowString& base);
CowString getMapCacheFolder();

// ---- windows of other programs

// The name of the field application's window that the toolkit pauses and
// resumes.
CowString get3DWindowName();

struct WindowIdentity {
  CowString className;
  CowString title;
};
// Class "StatusAlarmServer", title "StatusAlarmServer".
WindowIdentity getStatusAlarmServerIdentity();
// The window of class "Afx" + the identity's class with the identity's title
// (FindWindowW); null when there is none.
HWND findStatusAlarmServerWindow();

// ---- input formats

// What the keyboard edit and the soft keyboards ask when they choose a layout
// for an input kind; the queries are numbered in the order the soft keyboard
// host refers to them.
class InputFormatProvider {
 public:
  virtual ~InputFormatProvider() = default;
  virtual std::int32_t query1() const = 0;
  virtual std::int32_t query2() const = 0;
  virtual std::int32_t query3() const = 0;
  virtual std::int32_t query4() const = 0;
  virtual std::int32_t query5() const = 0;
  virtual std::int32_t query6() const = 0;
  virtual std::int32_t query7() const = 0;
};
// The process-wide default provider: 1, 5, 5, 0, 0, 0, 0.
const InputFormatProvider& getInputFormatProvider();

// ---- language

const CowString& emptyWideString();
// The index of the first occurrence of part in text compared without regard
// to case (the system's case table); -1 when none, or when either is empty.
int findNoCase(const CowString& text, const CowString& part);
// Trimmed: the system locale's ISO 639-2 name; when empty its ISO 639-1 name;
// when empty too the culture tag of the default user-interface language.
CowString getSystemLanguageIsoName();
// The application's language name holds "ja-JP" or "jpn" (in any case), or
// else the system's language name is exactly "jpn", "ja" or "ja-JP".
bool isJapaneseUi(const CowString& appLanguageName, const CowString& systemLanguageIsoName);
bool isJapaneseUi(const CowString& appLanguageName);

}  // namespace kfutils
