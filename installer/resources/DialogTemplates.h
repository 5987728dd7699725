// The dialog templates of the program's resource module.
#pragma once

#include <span>
#include <string_view>

#include "shim/user/DialogTemplates.h"

namespace installer::resources {

// The message box on the QVGA screen class; the toolkit reads the dialog font
// from it.
inline constexpr int kMessageBoxTemplate = 13636;
// The message box on the other screen classes.
inline constexpr int kMessageBoxTemplatePpc = 13638;
inline constexpr int kMessageBoxTemplatePpcWide = 29004;
inline constexpr int kMessageBoxTemplateIc = 13640;

// The QVGA members of the destination, feature-selection, installation and
// end pages.
inline constexpr int kDestinationPageTemplate = 143;
inline constexpr int kFeaturePageTemplate = 122;
inline constexpr int kInstallationPageTemplate = 115;
inline constexpr int kEndPageTemplate = 118;

// Every template of the program's module.
std::span<const shim::DialogTemplate> appDialogTemplates();

// A control's place in dialog units.
struct Place {
  int x, y, cx, cy;
};

constexpr shim::DialogItemTemplate item(std::u16string_view className, std::u16string_view text,
                                        int imageId, int id, Place place, DWORD style,
                                        DWORD exStyle = 0) {
  return {.className = className,
          .text = text,
          .imageId = imageId,
          .id = id,
          .x = place.x,
          .y = place.y,
          .cx = place.cx,
          .cy = place.cy,
          .style = style,
          .exStyle = exStyle};
}

// The templates of each part of the program, which appDialogTemplates joins.
std::span<const shim::DialogTemplate> messageBoxTemplates();
std::span<const shim::DialogTemplate> wizardFrameTemplates();
std::span<const shim::DialogTemplate> fileDialogTemplates();
// Prerequisites, licence, new version and welcome.
std::span<const shim::DialogTemplate> startPageTemplates();

// Destination, feature selection, installation and end.
std::span<const shim::DialogTemplate> installPageTemplates();

// The small dialogs' and the custom page's.
std::span<const shim::DialogTemplate> smallDialogTemplates();

// The menus of the module: the file list's context menu.
std::span<const shim::MenuTemplate> fileDialogMenus();

}  // namespace installer::resources
