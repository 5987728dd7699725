// A translation file (".lng": UTF-16LE with its byte-order mark) of
// "[source][target]" pairs, for tests that load a translation.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace testsupport {

// The file's bytes.
inline std::string translationBytes(std::u16string_view pairs) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : pairs) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

inline void writeTranslationFile(const std::filesystem::path& file, std::u16string_view pairs) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << translationBytes(pairs);
}

}  // namespace testsupport
