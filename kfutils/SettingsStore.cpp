/*
 * Gives numeric setting ids typed access to an ini file held in memory. A sorted table turns an id
 * into a section and key; getters then convert the stored text anew at each call, so no typed
 * value is cached. Setters format their value and meet in store, which changes the memory, writes
 * the file if asked and then tells the observers, in that order. load decides whether the file may
 * be overwritten, and writeFile obeys that decision for setters, removals, save and the destructor
 * alike.
 */
#include "kfutils/SettingsStore.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "kfutils/ProductIdentity.h"
#include "kfutils/SettingsFuncs.h"
#include "zelutils/DbgChk.h"
#include "zelutils/Logger.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace kfutils {
namespace {

// One row of the id table. The pointers refer to string literals, so a Location copied from a row
// stays valid for the whole run.
struct IdKey {
  std::uint32_t id;
  const char16_t* section;
  const char16_t* key;
};

constexpr const char16_t* kComm = u"Comm";
constexpr const char16_t* kSettings = u"Settings";
constexpr const char16_t* kWindows = u"Windows";
constexpr const char16_t* kDontAsk = u"DontAsk";

// Every id that has a key, in ascending order. Ids of the range that are not
// listed (7, 12, 2009, 2010, 2042 ...) have none.
constexpr IdKey kIdKeys[] = {
    {1, kComm, u"LastCtrlerPortGps"},
    {2, kSettings, u"MenuType"},
    {3, kSettings, u"MenuDispType"},
    {4, kComm, u"LastCtrlerPortTs"},
    {5, kSettings, u"BoldFont"},
    {6, kSettings, u"ShowStrings"},
    {8, kSettings, u"CtrlerBaudGps"},
    {9, kSettings, u"CtrlerBaudTs"},
    {10, kSettings, u"StakeIncPtBy"},
    {11, kSettings, u"RangeDelimiter"},
    {2000, kComm, u"BtGps"},
    {2001, kComm, u"BtTs"},
    {2002, kSettings, u"CtrlerDelimTs"},
    {2003, kSettings, u"StkAutoAdv"},
    {2004, kComm, u"DebugComms"},
    {2005, kComm, u"BtPortGps"},
    {2006, kComm, u"BtPortOptical"},
    {2007, kComm, u"ExternalRcv"},
    {2008, kComm, u"ExternalRcvPort"},
    {2011, kSettings, u"EstimateScale"},
    {2012, kSettings, u"UseCalculatedScale"},
    {2013, kSettings, u"3DResect"},
    {2014, kSettings, u"3DResectMethod"},
    {2015, kSettings, u"BasicResectVert"},
    {2016, kSettings, u"UseDefaultMeasurmentAccuracies"},
    {2017, kSettings, u"DistanceError"},
    {2018, kSettings, u"DistancePPM"},
    {2019, kSettings, u"HorizontalError"},
    {2020, kSettings, u"VerticalError"},
    {2021, kSettings, u"MenuVal"},
    {2022, kSettings, u"NtripVal"},
    {2023, kSettings, u"SoftKeyboard"},
    {2024, kSettings, u"QwertyKeyboard"},
    {2025, kSettings, u"KeyboardCapslock"},
    {2026, kSettings, u"KeyboardSet"},
    {2027, kSettings, u"ColorScheme"},
    {2028, kSettings, u"FullScreen"},
    {2029, kSettings, u"PortLogging"},
    {2030, kComm, u"SerialPortGps"},
    {2031, kComm, u"SerialPortOptical"},
    {2032, kWindows, u"MainWindow_1"},
    {2033, kWindows, u"MainWindow_2"},
    {2034, kWindows, u"MainWindow_3"},
    {2035, kWindows, u"MainWindow_4"},
    {2036, kComm, u"BtPort2PC"},
    {2037, kSettings, u"ShowGeoTagCoord"},
    {2038, kSettings, u"ShowGeoTagCompass"},
    {2039, kSettings, u"ShowGeoTagCompassClbr"},
    {2040, kSettings, u"EnableRoboticArrowKeyControl"},
    {2041, kSettings, u"EnableVirtualJoystickControl"},
    {2043, kSettings, u"EnableSetupVexa"},
    {2044, kSettings, u"ManualEntry"},
    {2045, kSettings, u"LastFirmwareCheck2"},
    {2046, kSettings, u"AllNtripMps"},
    {2047, kSettings, u"MapFontSize"},
    {2048, kSettings, u"MapFontType"},
    {2049, kSettings, u"MapFontItalic"},
    {2050, kSettings, u"MapLabelsFontSize"},
    {2051, kSettings, u"MapLabelsFontType"},
    {2052, kSettings, u"MapLabelsFontItalic"},
    {2053, kDontAsk, u"WiFiDriverSettings"},
    {2054, kSettings, u"lng"},
    {2055, kSettings, u"lng_from_installer"},
    {2056, kSettings, u"lng_zip_size"},
    {2057, kSettings, u"CustomMyDocFolder"},
    {2058, kSettings, u"enterprise_inbox_id"},
    {2059, kSettings, u"enterprise_project_id"},
    {2060, kSettings, u"enterprise_history"},
    {2061, kSettings, u"ptlist_sort_order"},
    {2062, kSettings, u"ptlist_sort_asc"},
    {2063, kSettings, u"MapBackgroundType"},
    {2064, kSettings, u"MapLabelNameType"},
    {2065, kSettings, u"PromptForObsSettingsInBS"},
    {2066, kSettings, u"PromptForObsSettingsInSets"},
    {2067, kSettings, u"PromptForPredefinedPoints"},
    {2068, kDontAsk, u"VexaResect"},
    {2069, kSettings, u"ShowMapZoomButtons"},
    {2070, kSettings, u"RoadPointsNumbering"},
    {2071, kSettings, u"CableLocatorPortLogging"},
};

}  // namespace

// Casting a double outside the 32-bit range is undefined, so the value is clamped first: 3e9 gives
// 2147483647 and -2.7 gives -2. NaN needs its own test because clamping does not remove it.
std::int32_t observedValueOf(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLow = std::numeric_limits<std::int32_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(std::clamp(value, kLow, kHigh)));
}

SettingsStore& SettingsStore::instance() {
  static SettingsStore store(getFieldDataFolder() + u"/KORVAN_Field.ini");
  return store;
}

// With an empty path the store lives in memory only: nothing is read here, and writeFile returns
// at once until reload supplies a path.
SettingsStore::SettingsStore(const CowString& path) : path_(path) {
  if (!path_.isEmpty()) load();
}

// Changes made with save false that no later write has picked up go to the file here.
SettingsStore::~SettingsStore() { writeFile(); }

bool SettingsStore::locate(std::uint32_t id, Location& location) {
  if (id < kFirstId || id > kLastId) {
    DBGCHK("settings id out of range");
    return false;
  }
  // The binary search depends on the ascending order of kIdKeys; a row added out of order may make
  // ids impossible to find.
  const auto found =
      std::lower_bound(std::begin(kIdKeys), std::end(kIdKeys), id,
                       [](const IdKey& entry, std::uint32_t v) { return entry.id < v; });
  // The search yields the first row not below the id, so an unlisted id lands on its neighbour: 7
  // stops at the row of 8. The end must be tested before the row is looked at.
  if (found == std::end(kIdKeys) || found->id != id) {
    DBGCHK("settings id without key");
    return false;
  }
  location = Location{found->section, found->key};
  return true;
}

// Tells whether the key is present, which the getters with a default cannot show.
bool SettingsStore::read(const Location& at, CowString& text) const {
  return content_.get(CowString(at.section), CowString(at.key), text);
}

bool SettingsStore::load() {
  const bool loaded = zelutils::loadIniFile(path_, content_, encoding_);
  // A missing file may be created, as there is nothing to lose. A file that exists but failed to
  // load blocks writing until a later load succeeds, since saving would replace it with incomplete
  // content.
  writable_ = loaded || !zelutils::fileExists(path_);
  return loaded;
}

void SettingsStore::writeFile() {
  if (path_.isEmpty()) return;
  if (!writable_) {
    zelutils::logW(u"Settings file %s was not read whole; it is left as it is", path_);
    return;
  }
  zelutils::saveIniFile(path_, content_, zelutils::TextEncoding::Utf8);
}

// Common end of all setters. The text carries the full value for the file, while observed is the
// 32-bit form for observers. The result speaks of the id alone: it is true even when the file
// write is skipped.
bool SettingsStore::store(std::uint32_t id, const CowString& text, std::int32_t observed,
                          bool save) {
  Location at{};
  if (!locate(id, at)) return false;
  content_.set(CowString(at.section), CowString(at.key), text);
  if (save) writeFile();
  // A copy, so that an observer may add or remove observers while it is told.
  const std::vector<std::weak_ptr<SettingsObserver>> observers(observers_.begin(),
                                                               observers_.end());
  // The round follows the copy: an observer removed during it is still told if it is alive, and
  // one added during it first hears of the next change.
  for (const auto& weak : observers) {
    // The lock keeps the observer alive during its call. Observers that are already gone are
    // passed over, and their entries stay in the set.
    if (const auto observer = weak.lock()) {
      observer->onSettingChanged(static_cast<std::int32_t>(id), observed, save);
    }
  }
  return true;
}

bool SettingsStore::setUInt(std::uint32_t id, std::uint32_t value, bool save) {
  // Observers receive a signed value, so 4294967295 is stored as that text but announced as -1.
  return store(id, zelutils::formatUInt(value), static_cast<std::int32_t>(value), save);
}

bool SettingsStore::getUInt(std::uint32_t id, std::uint32_t& out, std::uint32_t defaultValue) {
  // The default is assigned before the id is checked, so out is set even when the call returns
  // false. The other getters with a default do the same.
  out = defaultValue;
  Location at{};
  if (!locate(id, at)) return false;
  out = iniGetUInt(content_, CowString(at.section), CowString(at.key), defaultValue);
  return true;
}

bool SettingsStore::tryGetUInt(std::uint32_t id, std::uint32_t& out) {
  Location at{};
  CowString text;
  if (!locate(id, at) || !read(at, text)) return false;
  // The sentinel serves as the default, so text that does not convert and a stored sentinel end
  // alike. A stored "0" therefore counts as missing here, while getUInt returns it as 0.
  const std::uint32_t value =
      iniGetUInt(content_, CowString(at.section), CowString(at.key), kMissingUInt);
  if (value == kMissingUInt) return false;
  out = value;
  return true;
}

bool SettingsStore::setInt(std::uint32_t id, std::int32_t value, bool save) {
  return store(id, zelutils::formatInt(value), value, save);
}

bool SettingsStore::getInt(std::uint32_t id, std::int32_t& out, std::int32_t defaultValue) {
  out = defaultValue;
  Location at{};
  if (!locate(id, at)) return false;
  out = content_.getInt(CowString(at.section), CowString(at.key), defaultValue);
  return true;
}

bool SettingsStore::tryGetInt(std::uint32_t id, std::int32_t& out) {
  Location at{};
  CowString text;
  if (!locate(id, at) || !read(at, text)) return false;
  const std::int32_t value = content_.getInt(CowString(at.section), CowString(at.key), kMissingInt);
  if (value == kMissingInt) return false;
  out = value;
  return true;
}

bool SettingsStore::setInt64(std::uint32_t id, std::int64_t value, bool save) {
  // The text keeps all 64 bits, but observers get the low 32: 4294967298 is announced as 2.
  return store(id, zelutils::formatInt64(value), static_cast<std::int32_t>(value), save);
}

bool SettingsStore::getInt64(std::uint32_t id, std::int64_t& out, std::int64_t defaultValue) {
  out = defaultValue;
  Location at{};
  if (!locate(id, at)) return false;
  CowString text;
  std::int64_t value = 0;
  // The text is parsed into a separate variable, so a failed conversion leaves the default in out.
  if (read(at, text) && zelutils::parseInt64(text.c_str(), value)) out = value;
  return true;
}

bool SettingsStore::tryGetInt64(std::uint32_t id, std::int64_t& out) {
  Location at{};
  CowString text;
  if (!locate(id, at) || !read(at, text)) return false;
  std::int64_t value = 0;
  // The parser reports failure itself, so the sentinel is not needed as a default; a stored
  // -1111111111 is still refused, as in tryGetInt.
  if (!zelutils::parseInt64(text.c_str(), value) || value == kMissingInt64) return false;
  out = value;
  return true;
}

bool SettingsStore::setDouble(std::uint32_t id, double value, bool save) {
  // The fraction survives only in the text: for 2.9, observers are told 2.
  return store(id, zelutils::formatDouble(value), observedValueOf(value), save);
}

bool SettingsStore::getDouble(std::uint32_t id, double& out, double defaultValue) {
  out = defaultValue;
  Location at{};
  if (!locate(id, at)) return false;
  out = iniGetDouble(content_, CowString(at.section), CowString(at.key), defaultValue);
  return true;
}

bool SettingsStore::tryGetDouble(std::uint32_t id, double& out) {
  Location at{};
  CowString text;
  if (!locate(id, at) || !read(at, text)) return false;
  const double value =
      iniGetDouble(content_, CowString(at.section), CowString(at.key), kMissingDouble);
  // An exact comparison is sound here: the sentinel is a whole number that a double holds exactly,
  // and it comes back unchanged as the default.
  if (value == kMissingDouble) return false;
  out = value;
  return true;
}

bool SettingsStore::setString(std::uint32_t id, const CowString& value, bool save) {
  // Observers always get 0 for text, so one that needs the new text must read it by its id.
  return store(id, value, 0, save);
}

bool SettingsStore::getString(std::uint32_t id, CowString& out, const CowString& defaultValue) {
  out = defaultValue;
  Location at{};
  if (!locate(id, at)) return false;
  out = iniGetString(content_, CowString(at.section), CowString(at.key), defaultValue);
  return true;
}

bool SettingsStore::tryGetString(std::uint32_t id, CowString& out) {
  Location at{};
  CowString text;
  // The text is compared directly, without a default. A key with empty text counts as present and
  // succeeds.
  if (!locate(id, at) || !read(at, text) || text == kMissingText) return false;
  out = text;
  return true;
}

// True means that the id has a key, not that the key was stored; removing an absent one succeeds
// too.
bool SettingsStore::removeKey(std::uint32_t id, bool save) {
  Location at{};
  if (!locate(id, at)) return false;
  content_.remove(CowString(at.section), CowString(at.key));
  if (save) writeFile();
  return true;
}

// An empty path means reading the current file again. Nothing is written beforehand, so changes
// made with save false need a save first if they are to be kept. Observers are not told of values
// that differ after the load.
bool SettingsStore::reload(const CowString& path) {
  if (!path.isEmpty()) {
    path_ = path;
    // Starts afresh so that the former file's encoding is not carried over to the new path.
    encoding_ = zelutils::TextEncoding::Utf8;
  }
  if (path_.isEmpty()) return false;
  return load();
}

void SettingsStore::save() { writeFile(); }

void SettingsStore::addObserver(std::shared_ptr<SettingsObserver> observer) {
  observers_.insert(observer);
}

void SettingsStore::removeObserver(std::shared_ptr<SettingsObserver> observer) {
  // The set orders its entries by ownership, so a weak pointer made from any shared pointer of the
  // same owner finds the entry. An observer that was never added changes nothing.
  observers_.erase(std::weak_ptr<SettingsObserver>(observer));
}

}  // namespace kfutils
