#include "instlogic/wizard/SavedConfig.h"

#include "core/LanguageNames.h"
#include "core/Themes.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/formats/XmlWriter.h"

namespace instlogic {

bool writeSavedConfig(const LanguageThemeSettings& settings, std::vector<std::uint8_t>& bytes) {
  if (settings.languageId == 0 || settings.themeId == core::ThemeNone) return false;
  zelutils::CowString tag;
  if (!core::languageTag(settings.languageId, tag)) return false;

  std::vector<std::uint8_t> document;
  zelutils::MemoryByteStream stream(document);
  zelutils::XmlWriter writer;
  writer.begin(stream, true);
  writer.startElement("data");
  writer.startElement("Lang");
  writer.text(tag);
  writer.endElement("Lang");
  writer.startElement("Theme");
  writer.text(core::themeName(settings.themeId));
  writer.endElement("Theme");
  writer.endElement("data");
  if (!writer.finish()) return false;
  bytes.swap(document);
  return true;
}

}  // namespace instlogic
