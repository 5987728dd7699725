// Files in the device folder that stand for the names of device-wide kernel
// objects (named mutexes and events), so that the processes of one device
// see each other's names.
#pragma once

#include <filesystem>
#include <string_view>

namespace shim {

// deviceFolder()/<kindFolder>/<the name encoded as one file name>. The
// encoding keeps ASCII letters, digits, "." "-" "_" and writes every other
// unit as "%" and four hex digits; a long name keeps its start and adds a
// 64-bit hash of the whole name. Names are exact: case matters.
std::filesystem::path namedObjectFile(std::string_view kindFolder, std::u16string_view name);

}  // namespace shim
