// The text of the first file of a feature package (the licence): from the
// payload's entry of an element, or from an LZMA-packed package file (a
// downloaded or cached licence package). Both read the package with
// re-rooting off into a PackageTextCollector.
#pragma once

#include "core/model/Element.h"
#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class InstallerController;

// Extracts the payload entry named by the element's full name; true when the
// text is not empty (a package with further files still gives the first
// file's text).
bool extractPackagedText(InstallerController& controller, const core::Element& element,
                         zelutils::CowString& text);

// Decodes the whole file as one LZMA stream; true when the decoding
// succeeded and the text is not empty.
bool readPackedTextFile(InstallerController& controller, platform::PlatformAccess& platform,
                        const zelutils::CowString& path, zelutils::CowString& text);

}  // namespace instlogic
