// The narrow hooks through which the wizard logic asks the UI toolkit, which
// sits above it, what it needs before any window exists. Each hook has a
// default that works without the toolkit; the toolkit installs the real one
// at start-up and tests install their own. Setting an empty function brings
// the default back.
#pragma once

#include <cstdint>
#include <functional>

#include "zelutils/zeltext/CowString.h"

namespace platform {
class PlatformAccess;
}

namespace instlogic {

// Screen classes: which member of each dialog template and bitmap set fits
// the screen.
enum ScreenClass : std::int32_t {
  ScreenClassPpc = 0,
  ScreenClassQvga = 1,
  ScreenClassIc = 2,
  ScreenClassPpcWide = 3,
};

// The screen class of a screen width in pixels: 320 QVGA, 640 and 800 PPC
// Wide, every other width PPC.
std::int32_t screenClassOfWidth(int width);

// Answers the screen class of the running program.
using ScreenClassSource = std::function<std::int32_t()>;
// The default maps the screen width (GetSystemMetrics(SM_CXSCREEN)) by
// screenClassOfWidth, without any report.
void setScreenClassSource(ScreenClassSource source);
std::int32_t currentScreenClass();

// Takes the folder that replaces the images folder of the field support
// library (the application points it at setImagesFolder). The default keeps
// the last folder, which lastImagesFolder returns.
using ImagesFolderTarget = std::function<void(const zelutils::CowString& folder)>;
void setImagesFolderTarget(ImagesFolderTarget target);
void overrideImagesFolder(const zelutils::CowString& folder);
// The last folder given to the default target; empty before the first.
zelutils::CowString lastImagesFolder();

// Answers whether every character of the text has a glyph in the font
// selected into the device context (opaque here) or in a face linked to it.
using FontCoverageTest = std::function<bool(platform::PlatformAccess& platform, void* deviceContext,
                                            const zelutils::CowString& text)>;
// The default covers every text: nothing is drawn in a run without windows.
void setFontCoverageTest(FontCoverageTest test);
bool isTextCovered(platform::PlatformAccess& platform, void* deviceContext,
                   const zelutils::CowString& text);

}  // namespace instlogic
