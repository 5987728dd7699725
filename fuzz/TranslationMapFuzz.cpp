// A "TranslationMap" entry, on arbitrary bytes: the reader never crashes and
// never reads a text longer than the input. Every text read is also taken as
// a language file's name and as a file name part: a name that parses gives a
// language id from 1 to 65535, and a path made from it always stays directly
// inside the lng folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "instlogic/languages/TranslationManager.h"

namespace {

constexpr std::u16string_view kFolder = u"\\data\\lng";

void checkName(const zelutils::CowString& text, std::uint16_t languageId) {
  std::uint16_t parsedId = 0;
  zelutils::CowString name;
  if (instlogic::parseLanguageFileName(text, parsedId, name) && parsedId == 0) std::abort();
  const zelutils::CowString folder(kFolder.data(), static_cast<int>(kFolder.size()));
  for (const zelutils::CowString& part : {text, name}) {
    const zelutils::CowString path = instlogic::languageFilePath(folder, languageId, part);
    if (path.isEmpty()) continue;
    const std::u16string_view view = path.view();
    if (!view.starts_with(kFolder) || view.size() <= kFolder.size() + 1) std::abort();
    const std::u16string_view fileName = view.substr(kFolder.size() + 1);
    if (fileName.find_first_of(u"/\\") != std::u16string_view::npos || fileName == u"." ||
        fileName == u"..") {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  std::vector<instlogic::TranslationMapRecord> records;
  instlogic::readTranslationMap(bytes, records);
  for (const instlogic::TranslationMapRecord& record : records) {
    if (static_cast<std::size_t>(record.name.length()) * 2 > size) std::abort();
    checkName(record.name, record.languageId);
  }
  return 0;
}
