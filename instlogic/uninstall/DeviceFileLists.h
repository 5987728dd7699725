// The lists of installed files that the device's application manager keeps
// for a program it installed: the ".unload" script in the Windows folder
// (UTF-16LE text) and the provisioning documents of a CAB installation below
// "AppMgr" (XML in UTF-8 or UTF-16LE). Both come from the device and are read
// as untrusted input: whatever they hold, the readers only append names.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// The ".unload" text read as UTF-16LE (byte count / 2 characters). Each
// entry is "0\n " + folder + "\n " + name + "\n"; the folder joined with the
// name is appended, an entry with an empty folder is passed over. The scan
// ends at an empty name or where a delimiter is missing.
void parseUnloadFileList(std::span<const std::uint8_t> bytes,
                         std::vector<zelutils::CowString>& files);
// parseUnloadFileList of the whole file; nothing when it cannot be read.
void readUnloadFileList(platform::PlatformAccess& target, const zelutils::CowString& path,
                        std::vector<zelutils::CowString>& files);

// Appends the "type" texts of the "characteristic" elements that carry a
// "translation" attribute inside a top-level "FileOperation" characteristic,
// in document order, except those of type "Delete" (types compare without
// regard to case). A "FileOperation" nested in another stops the parse; the
// names found before it stay. Text whose second byte is 0, or that starts
// with the UTF-16LE mark, is UTF-16LE and converted to UTF-8 first (a
// surrogate outside a pair becomes U+FFFD); anything else is parsed as it
// is. True when the whole document was read.
bool parseProvisioningFileList(std::span<const std::uint8_t> bytes,
                               std::vector<zelutils::CowString>& files);
// parseProvisioningFileList of the whole file; nothing when it cannot be read.
bool readProvisioningFileList(platform::PlatformAccess& target, const zelutils::CowString& path,
                              std::vector<zelutils::CowString>& files);

}  // namespace instlogic
