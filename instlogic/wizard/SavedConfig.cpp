/*
 * Turns a language and theme pair into a small XML document and back. Writing checks both values,
 * builds the document in a local buffer and swaps it out as the last step. Reading passes the
 * parser's events to a handler that picks the values by element depth, and hands them over only
 * once parsing has succeeded and both were seen.
 */
#include "instlogic/wizard/SavedConfig.h"

#include "core/values/LanguageNames.h"
#include "core/values/Themes.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/formats/XmlReader.h"
#include "zelutils/formats/XmlWriter.h"

namespace instlogic {

namespace {

// Reads the children of the root "data"; deeper elements are passed over.
class SavedConfigReader final : public zelutils::XmlHandler {
 public:
  bool startElement(const zelutils::XmlRange& name, const zelutils::XmlAttributes&,
                    const zelutils::CowString& text) override {
    // Counts the open elements: the root stands at 1 and its children at 2. A "Lang" nested inside
    // another child stands at 3 and so is not taken for the setting.
    ++depth_;
    if (depth_ == 1) return name.equals("data");
    if (depth_ != 2) return true;
    if (name.equals("Lang")) return readLanguage(text);
    if (name.equals("Theme")) return readTheme(text);
    return true;
  }

  bool endElement(const zelutils::XmlRange&) override {
    --depth_;
    return true;
  }

  bool complete() const { return hasLanguage_ && hasTheme_; }
  const LanguageThemeSettings& settings() const { return settings_; }

 private:
  bool readLanguage(const zelutils::CowString& text) {
    std::uint32_t id = 0;
    // The range is checked before the narrowing cast, which would otherwise cut 0x10407 to 0x0407,
    // the id of another language. When the element is repeated, the last value wins.
    if (!core::languageIdFromTag(text, id) || id > UINT16_MAX) return false;
    settings_.languageId = static_cast<std::uint16_t>(id);
    hasLanguage_ = true;
    return true;
  }

  bool readTheme(const zelutils::CowString& text) {
    const core::Theme theme = core::themeFromName(text);
    if (theme == core::ThemeNone) return false;
    settings_.themeId = theme;
    hasTheme_ = true;
    return true;
  }

  int depth_ = 0;
  bool hasLanguage_ = false;
  bool hasTheme_ = false;
  LanguageThemeSettings settings_;
};

}  // namespace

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

bool readSavedConfig(std::span<const std::uint8_t> bytes, LanguageThemeSettings& settings) {
  zelutils::XmlReader reader;
  SavedConfigReader handler;
  // complete() comes last because its flags are set by the parse; it catches a well-formed
  // document that lacks one of the two elements.
  if (!reader.open(bytes.data(), bytes.size()) || !reader.parse(handler) || !handler.complete()) {
    return false;
  }
  settings = handler.settings();
  return true;
}

}  // namespace instlogic
