// Dialog and menu templates: resources kept as plain C++ data. A resource
// module (Resources.h) holds them; the dialog manager (Dialogs.h) creates
// dialogs from them, the menu calls build menus from them.
#pragma once

#include <cstddef>
#include <string_view>

#include "shim/kernel/Types.h"
#include "shim/user/Menus.h"

// Dialog styles.
inline constexpr DWORD DS_ABSALIGN = 0x01;
inline constexpr DWORD DS_SYSMODAL = 0x02;
inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_SETFOREGROUND = 0x200;
inline constexpr DWORD DS_CONTROL = 0x400;
inline constexpr DWORD DS_CENTER = 0x800;

namespace shim {

// One control of a dialog. Coordinates in dialog units. An item with an
// image id gets the text "#<id>" (a picture static loads that bitmap or icon
// from the dialog's module); otherwise `text`.
struct DialogItemTemplate {
  std::u16string_view className = {};
  std::u16string_view text = {};
  int imageId = 0;
  int id = -1;  // IDC_STATIC: -1
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
};

// A dialog. Coordinates in dialog units; with DS_SETFONT the dialog's font is
// made from face, points, weight (0: 400) and italic, else it uses the system
// font. An empty class means the dialog class "Dialog".
struct DialogTemplate {
  int id = 0;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::u16string_view title = {};
  std::u16string_view className = {};
  std::u16string_view fontFace = {};
  int pointSize = 0;
  int weight = 0;
  bool italic = false;
  const DialogItemTemplate* items = nullptr;
  std::size_t itemCount = 0;
};

// One menu entry: a command (text, id, MF_GRAYED, MF_CHECKED), a separator
// (MF_SEPARATOR) or a sub-menu (MF_POPUP with its entries).
struct MenuItemTemplate {
  std::u16string_view text = {};
  UINT id = 0;
  UINT flags = MF_STRING;
  const MenuItemTemplate* items = nullptr;
  std::size_t itemCount = 0;
};

struct MenuTemplate {
  int id = 0;
  const MenuItemTemplate* items = nullptr;
  std::size_t itemCount = 0;
};

}  // namespace shim
