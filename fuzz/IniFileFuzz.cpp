// The ini reader on arbitrary bytes: it must never read outside them, and
// every key it stores must be one that a key line can start.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zelutils/AssertionHook.h"
#include "zelutils/fs/IniFile.h"

namespace {

bool isKeyStart(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
         (unit >= u'0' && unit <= u'9') || unit == u'_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Parse failures are reported as failed checks; they are expected here and
  // would only fill the process log.
  static const bool quiet =
      (zelutils::setAssertionHook([](const char*, int, const char*) {}), true);
  (void)quiet;

  zelutils::IniData ini;
  zelutils::TextEncoding encoding = zelutils::TextEncoding::Unsupported;
  zelutils::parseIniBytes(data, size, ini, encoding);
  volatile std::int64_t sum = 0;  // keeps the reads
  for (const auto& [name, keys] : ini.sections()) {
    for (const auto& [key, value] : keys) {
      if (key.isEmpty() || !isKeyStart(key[0]) || key.find(u'=') >= 0) std::abort();
      sum = sum + ini.getInt(name, key, 0) + value.length();
    }
  }
  return 0;
}
