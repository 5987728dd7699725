// Packs a product folder into an installer: the "setup" program with its
// payload appended (or beside it as "setup.kires") and a manifest of every
// packaged file.
//
// The product folder holds "data.xml" (the install-data document),
// "installer-info.xml" (the installer information) and one folder per
// package at the path of its payload entry name ("Feature/Program",
// "ExtraData/Redist/KorvanRuntime", "CustomAction/RecordInstall"). An
// element's folder holds the package's top-level folders ("<TARGETDIR>",
// "Redistributables"), except a sub-folder named like a sub-element, which is
// that sub-element's own folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace packer {

struct PackOptions {
  std::filesystem::path productFolder;
  std::filesystem::path setupProgram;
  std::filesystem::path output;
  // The payload as "setup.kires" beside a copy of the program.
  bool kires = false;
  // Seconds since 1970 given to every packaged file instead of its
  // modification time, so that packing is reproducible.
  std::optional<std::int64_t> fileTime;
};

struct PackResult {
  bool ok = false;
  // Why packing was refused; empty on success.
  std::string message;
};

// Writes the output, the payload and "<output>.manifest" under temporary
// names and renames them at the end; on a refusal nothing is left behind.
PackResult packProduct(const PackOptions& options);

}  // namespace packer
