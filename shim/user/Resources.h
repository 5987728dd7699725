// Resource modules: dialog templates, menu templates, bitmaps, icons and
// string-table entries kept as C++ data, per module. The program's module is
// GetModuleHandleW(nullptr); resource-only modules come from
// shim::registerResourceModule (shim/kernel/Modules.h).
//
// A resource is named by a number (MAKEINTRESOURCEW, up to 0xFFFF), by "#123"
// (the number 123) or by a name compared without regard to case. Lookups fail
// with ERROR_RESOURCE_DATA_NOT_FOUND (1812) for a module without resources,
// ERROR_RESOURCE_TYPE_NOT_FOUND (1813) when the module has none of the type,
// ERROR_RESOURCE_NAME_NOT_FOUND (1814) when none has that number or name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "shim/gdi/GdiTypes.h"
#include "shim/kernel/Types.h"
#include "shim/user/DialogTemplates.h"

inline LPCWSTR MAKEINTRESOURCEW(WORD id) {
  return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id));
}
inline bool IS_INTRESOURCE(LPCWSTR name) { return reinterpret_cast<ULONG_PTR>(name) <= 0xFFFF; }

// Stock cursors.
inline LPCWSTR const IDC_ARROW = MAKEINTRESOURCEW(32512);
inline LPCWSTR const IDC_WAIT = MAKEINTRESOURCEW(32514);
inline LPCWSTR const IDC_HAND = MAKEINTRESOURCEW(32649);

// A new bitmap each call (the caller deletes it), made from the stored packed
// DIB; a damaged one gives null with ERROR_BAD_FORMAT.
HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name);
// The image of the icon nearest to SM_CXICON; one shared handle per module
// and icon.
HICON LoadIconW(HINSTANCE module, LPCWSTR name);
// Stock cursors only (a null module): IDC_ARROW, IDC_WAIT, IDC_HAND.
HCURSOR LoadCursorW(HINSTANCE module, LPCWSTR name);
// Returns the previous cursor and writes the change to the harness's call
// log; nothing is drawn.
HCURSOR SetCursor(HCURSOR cursor);

namespace shim {

// A resource's number, or its name when the name is not empty.
struct ResourceId {
  WORD number = 0;
  std::u16string_view name;
  constexpr ResourceId(WORD n) : number(n) {}
  constexpr ResourceId(std::u16string_view n) : name(n) {}
  constexpr ResourceId(const char16_t* n) : name(n) {}
};

struct BitmapResource {
  ResourceId id;
  std::span<const std::uint8_t> packedDib;  // info header, palette, pixels
};

struct IconImage {
  int size;  // width and height in pixels
  std::span<const std::uint8_t> packedDib;
};

struct IconResource {
  WORD id;
  std::span<const IconImage> images = {};
};

struct StringResource {
  UINT id;
  std::u16string_view text;
};

// What a module holds. The data itself is not copied: it must outlive the
// module's registration (static data).
struct ResourceSet {
  std::span<const DialogTemplate> dialogs = {};
  std::span<const MenuTemplate> menus = {};
  std::span<const BitmapResource> bitmaps = {};
  std::span<const IconResource> icons = {};
  std::span<const StringResource> strings = {};
};

// Adds a set to a module (null: the program). False, with the module
// unchanged, when a resource of the same type and number or name is already
// there or appears twice in the set (ERROR_ALREADY_EXISTS), or when the
// module is neither the program nor a resource module (ERROR_INVALID_HANDLE).
bool registerResources(HMODULE module, const ResourceSet& set);
// Removes every resource of a module, its strings included (tests).
void unregisterResources(HMODULE module);

// The template, or null with the resource errors above.
const DialogTemplate* findDialogTemplate(HMODULE module, LPCWSTR name);
const MenuTemplate* findMenuTemplate(HMODULE module, LPCWSTR name);

}  // namespace shim
