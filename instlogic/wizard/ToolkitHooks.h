// The narrow hooks through which the wizard logic asks the layers above it
// (the UI toolkit, the field support library) what it needs: whether the
// screen is of the PPC class, whether a text can be drawn, and where the
// images folder is. Each hook has a default that works without windows; the
// application installs the real ones at start-up and tests install their
// own. Setting an empty function brings the default back.
#pragma once

#include <cstdint>
#include <functional>

#include "zelutils/zeltext/CowString.h"

namespace platform {
class PlatformAccess;
}

namespace instlogic {

// Answers whether the screen is of the toolkit's PPC class (the controller
// then names the product by its short name).
using PpcScreenTest = std::function<bool()>;
// The default answers false: the product's full name.
void setPpcScreenTest(PpcScreenTest test);
bool isPpcScreenClass();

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
