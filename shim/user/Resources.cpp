// Resource modules: the lookup of templates, bitmaps, icons and strings, and
// the stock cursors.
#include "shim/user/Resources.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shim/gdi/Gdi.h"
#include "shim/kernel/CaseTable.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Modules.h"
#include "shim/kernel/StringResources.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/user/Harness.h"

namespace {

// A name as a caller gives it: a number, or a text.
struct Key {
  // Set for a numeric key; `name` is then empty and the matching ignores it.
  std::optional<WORD> number;
  std::u16string_view name;
};

// The pointer test comes first because a value up to 0xFFFF is a number in pointer form and must
// not be read as text. A "#" with one to five digits becomes a number too: "#123" gives 123, while
// "#70000" is above 0xFFFF and "#12a" holds a letter, so both stay names.
Key keyOf(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return Key{static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)), {}};
  const std::u16string_view text(name);
  // Six characters at most keep `value` at or below 99999, so the sum cannot overflow.
  if (text.size() > 1 && text.size() <= 6 && text[0] == u'#') {
    unsigned value = 0;
    bool digits = true;
    for (char16_t c : text.substr(1)) {
      if (c < u'0' || c > u'9') {
        digits = false;
        break;
      }
      value = value * 10 + static_cast<unsigned>(c - u'0');
    }
    if (digits && value <= 0xFFFF) return Key{static_cast<WORD>(value), {}};
  }
  return Key{std::nullopt, text};
}

// The sizes are compared first because std::equal takes no end for `b` and would read past a
// shorter one.
bool sameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return shim::caseFold(x) == shim::caseFold(y); });
}

// An entry counts as numbered when its name is empty, and the two kinds do not match each other:
// the text "12" does not find number 12, but "#12" does.
bool matches(const Key& key, const shim::ResourceId& id) {
  if (key.number) return id.name.empty() && id.number == *key.number;
  return !id.name.empty() && sameName(id.name, key.name);
}

// For kinds whose ids are plain numbers; a text key matches none of them.
bool matches(const Key& key, int id) { return key.number && id == *key.number; }

bool sameId(const shim::ResourceId& a, const shim::ResourceId& b) {
  if (a.name.empty() != b.name.empty()) return false;
  return a.name.empty() ? a.number == b.number : sameName(a.name, b.name);
}

// Guards both tables below, the registered sets and the loaded icons.
std::mutex gMutex;
// A local static is built on the first call, so a registration from another source file's static
// initialiser finds the table ready.
std::map<HMODULE, std::vector<shim::ResourceSet>>& modules() {
  static std::map<HMODULE, std::vector<shim::ResourceSet>> table;
  return table;
}
// Holds the handles that LoadIconW shares among its callers, until unregisterResources destroys
// them.
std::map<std::pair<HMODULE, WORD>, HICON>& loadedIcons() {
  static std::map<std::pair<HMODULE, WORD>, HICON> icons;
  return icons;
}

HMODULE moduleOrProgram(HMODULE module) {
  return module == nullptr ? shim::programModuleHandle() : module;
}

// Finds the first entry of a kind matching `key` in a module's sets, with the
// resource errors set.
template <class Entry, class Field, class Match>
const Entry* lookUp(HMODULE module, Field field, Match match) {
  // Only the search needs the lock. The result points into the data behind the set's spans, not
  // into the table, so it stays good when the vector of sets grows later, as long as that data
  // lives.
  std::lock_guard lock(gMutex);
  auto found = modules().find(moduleOrProgram(module));
  if (found == modules().end()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // Stays false when none of the module's sets has an entry of this kind, which separates a
  // missing type from a missing name.
  bool anyOfType = false;
  for (const shim::ResourceSet& set : found->second) {
    for (const Entry& entry : set.*field) {
      anyOfType = true;
      if (match(entry)) {
        SetLastError(ERROR_SUCCESS);
        return &entry;
      }
    }
  }
  SetLastError(anyOfType ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

// True when two entries of one kind share a number or name.
template <class Entry, class Same>
bool anyDuplicate(std::span<const Entry> a, std::span<const Entry> b, bool sameSpan, Same same) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Within one span the search starts behind `i`, so an entry is not taken for its own
    // duplicate.
    for (std::size_t j = sameSpan ? i + 1 : 0; j < b.size(); ++j) {
      if (same(a[i], b[j])) return true;
    }
  }
  return false;
}

// `same` must be true exactly when `x` and `y` are the same set; otherwise each entry would clash
// with itself.
bool clashes(const shim::ResourceSet& x, const shim::ResourceSet& y, bool same) {
  auto byDialogId = [](const shim::DialogTemplate& a, const shim::DialogTemplate& b) {
    return a.id == b.id;
  };
  auto byMenuId = [](const shim::MenuTemplate& a, const shim::MenuTemplate& b) {
    return a.id == b.id;
  };
  auto byBitmapId = [](const shim::BitmapResource& a, const shim::BitmapResource& b) {
    return sameId(a.id, b.id);
  };
  auto byIconId = [](const shim::IconResource& a, const shim::IconResource& b) {
    return a.id == b.id;
  };
  auto byStringId = [](const shim::StringResource& a, const shim::StringResource& b) {
    return a.id == b.id;
  };
  return anyDuplicate(x.dialogs, y.dialogs, same, byDialogId) ||
         anyDuplicate(x.menus, y.menus, same, byMenuId) ||
         anyDuplicate(x.bitmaps, y.bitmaps, same, byBitmapId) ||
         anyDuplicate(x.icons, y.icons, same, byIconId) ||
         anyDuplicate(x.strings, y.strings, same, byStringId);
}

struct StockCursor {
  WORD id;
  const char* name;
};
constexpr StockCursor kStockCursors[] = {
    {32512, "IDC_ARROW"}, {32514, "IDC_WAIT"}, {32649, "IDC_HAND"}};

// One icon handle per stock cursor, made on first use (a 1 x 1 image).
HCURSOR stockCursor(std::size_t index) {
  static std::mutex mutex;
  static HCURSOR cursors[std::size(kStockCursors)] = {};
  std::lock_guard lock(mutex);
  // A failed creation leaves null in the slot, so the next call tries again.
  if (cursors[index] == nullptr) {
    HBITMAP color = CreateBitmap(1, 1, 1, 32, nullptr);
    ICONINFO info{FALSE, 0, 0, nullptr, color};
    cursors[index] = CreateIconIndirect(&info);
    DeleteObject(color);
  }
  return cursors[index];
}

std::mutex gCursorMutex;
HCURSOR gCursor = nullptr;

std::string cursorName(HCURSOR cursor) {
  if (cursor == nullptr) return "none";
  // stockCursor makes handles that do not exist yet, so naming a custom cursor can create the
  // stock ones.
  for (std::size_t i = 0; i < std::size(kStockCursors); ++i) {
    if (stockCursor(i) == cursor) return kStockCursors[i].name;
  }
  return "custom";
}

// The resources' icon images mark their transparent pixels with the key
// colour 0xFF00FF. The mask is made from them (set where transparent), and
// they turn black in the colour image, which is drawn over the masked screen.
// Null for an image without a transparent pixel.
HBITMAP makeIconMask(HBITMAP color) {
  constexpr COLORREF kKey = RGB(255, 0, 255);
  BITMAP info{};
  if (GetObjectW(color, sizeof info, &info) != static_cast<int>(sizeof info)) return nullptr;
  const int width = info.bmWidth;
  const int height = info.bmHeight;
  // Rows of a one-bit bitmap are padded to 16-bit words. A width of 20 gives (20 + 15) / 16 = 2
  // words, so 4 bytes.
  const std::size_t rowBytes = ((static_cast<std::size_t>(width) + 15) / 16) * 2;
  std::vector<std::uint8_t> bits(rowBytes * static_cast<std::size_t>(height), 0);
  bool transparent = false;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, color);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (GetPixel(dc, x, y) != kKey) continue;
      transparent = true;
      // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
      bits[rowBytes * static_cast<std::size_t>(y) + static_cast<std::size_t>(x / 8)] |=
          static_cast<std::uint8_t>(0x80 >> (x % 8));
      SetPixel(dc, x, y, RGB(0, 0, 0));
    }
  }
  // The bitmap has to leave the device context before that is deleted and before the caller builds
  // an icon from it.
  SelectObject(dc, previous);
  DeleteDC(dc);
  return transparent ? CreateBitmap(width, height, 1, 1, bits.data()) : nullptr;
}

}  // namespace

HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const Key key = keyOf(name);
  const shim::BitmapResource* bitmap = lookUp<shim::BitmapResource>(
      module, &shim::ResourceSet::bitmaps,
      [&](const shim::BitmapResource& entry) { return matches(key, entry.id); });
  if (bitmap == nullptr) return nullptr;
  return shim::gdi::decodePackedDib(bitmap->packedDib);
}

HICON LoadIconW(HINSTANCE module, LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const Key key = keyOf(name);
  const shim::IconResource* icon = lookUp<shim::IconResource>(
      module, &shim::ResourceSet::icons,
      [&](const shim::IconResource& entry) { return matches(key, entry.id); });
  if (icon == nullptr) return nullptr;
  {
    // The key uses the resolved module, so null and the program's own handle share one entry. The
    // lock is dropped before the decoding, so two threads can both miss here; the insertion at the
    // end settles which handle stays.
    std::lock_guard lock(gMutex);
    auto loaded = loadedIcons().find({moduleOrProgram(module), icon->id});
    if (loaded != loadedIcons().end()) return loaded->second;
  }
  const int wanted = GetSystemMetrics(SM_CXICON);
  const shim::IconImage* best = nullptr;
  for (const shim::IconImage& image : icon->images) {
    // The strict comparison keeps the first image on a tie: with 32 wanted, sizes 24 and 40 are
    // equally far and the one listed first wins.
    if (best == nullptr || std::abs(image.size - wanted) < std::abs(best->size - wanted)) {
      best = &image;
    }
  }
  // Reached when the icon lists no images at all.
  if (best == nullptr) {
    SetLastError(ERROR_BAD_FORMAT);
    return nullptr;
  }
  HBITMAP color = shim::gdi::decodePackedDib(best->packedDib);
  if (color == nullptr) return nullptr;
  // This also blackens the transparent pixels of `color`, so it must run before the icon is made.
  HBITMAP mask = makeIconMask(color);
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON handle = CreateIconIndirect(&info);
  DeleteObject(color);
  if (mask != nullptr) DeleteObject(mask);
  if (handle == nullptr) return nullptr;
  std::lock_guard lock(gMutex);
  // An existing entry is left in place, and the stored handle is returned either way, so racing
  // callers get the same icon.
  auto [entry, added] = loadedIcons().emplace(std::pair{moduleOrProgram(module), icon->id}, handle);
  if (!added) DestroyIcon(handle);  // another thread was first
  return entry->second;
}

// A null name counts as number 0, which is no stock cursor, and ends in the error below. A module
// handle that is not null fails as well, even with a stock number.
HCURSOR LoadCursorW(HINSTANCE module, LPCWSTR name) {
  if (module == nullptr && IS_INTRESOURCE(name)) {
    const WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    for (std::size_t i = 0; i < std::size(kStockCursors); ++i) {
      if (kStockCursors[i].id == id) return stockCursor(i);
    }
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR previous;
  {
    std::lock_guard lock(gCursorMutex);
    previous = gCursor;
    gCursor = cursor;
  }
  // Logged after gCursorMutex is released, because finding the name can take the stock cursors'
  // mutex and create icons.
  shim::ui::appendCallLog("SetCursor " + cursorName(cursor));
  return previous;
}

namespace shim {

bool registerResources(HMODULE module, const ResourceSet& set) {
  const HMODULE target = moduleOrProgram(module);
  if (target != programModuleHandle() && !isResourceModule(target)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  std::lock_guard lock(gMutex);
  std::vector<ResourceSet>& sets = modules()[target];
  // All checks run before anything is stored, which is what leaves the module unchanged on
  // refusal. The set is compared with itself, then with the module's earlier sets, then with the
  // string table, where strings are kept a second time.
  bool refused = clashes(set, set, true);
  for (const ResourceSet& other : sets) refused = refused || clashes(set, other, false);
  for (const StringResource& s : set.strings) refused = refused || hasStringResource(target, s.id);
  if (refused) {
    // The lookup above created an empty entry for a new module. Left behind, it would turn the
    // error for a module without resources into the one for a missing type.
    if (sets.empty()) modules().erase(target);
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  sets.push_back(set);
  for (const StringResource& s : set.strings) registerStringResource(target, s.id, s.text);
  SetLastError(ERROR_SUCCESS);
  return true;
}

void unregisterResources(HMODULE module) {
  const HMODULE target = moduleOrProgram(module);
  // Handles are only collected under the lock and are destroyed after it is released. Those that
  // LoadIconW gave out for this module are invalid from then on.
  std::vector<HICON> icons;
  {
    std::lock_guard lock(gMutex);
    modules().erase(target);
    for (auto it = loadedIcons().begin(); it != loadedIcons().end();) {
      if (it->first.first == target) {
        icons.push_back(it->second);
        it = loadedIcons().erase(it);
      } else {
        ++it;
      }
    }
  }
  for (HICON icon : icons) DestroyIcon(icon);
  clearStringResources(target);
}

const DialogTemplate* findDialogTemplate(HMODULE module, LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const Key key = keyOf(name);
  return lookUp<DialogTemplate>(module, &ResourceSet::dialogs, [&](const DialogTemplate& entry) {
    return matches(key, entry.id);
  });
}

const MenuTemplate* findMenuTemplate(HMODULE module, LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const Key key = keyOf(name);
  return lookUp<MenuTemplate>(module, &ResourceSet::menus,
                              [&](const MenuTemplate& entry) { return matches(key, entry.id); });
}

}  // namespace shim
