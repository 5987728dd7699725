/*
 * Converts texts between the bytes that scripts use and the installer's UTF-16, with decode() and
 * encode() as the shared core that the public functions call with a code page.
 */
#include "instlogic/script/ScriptText.h"

#include <climits>

#include "shim/kernel/CodePages.h"
#include "zelutils/zeltext/TextConversion.h"

namespace instlogic {
namespace {

using zelutils::CowString;

// The first call measures and the second converts. The buffer is released even after a failed
// conversion, with length 0, so the text is left in a usable state.
bool decode(UINT codePage, std::string_view bytes, CowString& text) {
  const int count = static_cast<int>(bytes.size());
  const int needed = zelutils::narrowToWide(codePage, bytes.data(), count, nullptr, 0);
  if (needed < 0) return false;
  char16_t* buffer = text.getBuffer(needed);
  const int written = zelutils::narrowToWide(codePage, bytes.data(), count, buffer, needed);
  text.releaseBuffer(written < 0 ? 0 : written);
  return written >= 0;
}

std::string encode(UINT codePage, const CowString& text) {
  const int needed = zelutils::wideToNarrow(codePage, text.c_str(), text.length(), nullptr, 0);
  if (needed <= 0) return {};
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  const int written =
      zelutils::wideToNarrow(codePage, text.c_str(), text.length(), bytes.data(), needed);
  bytes.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return bytes;
}

}  // namespace

CowString textFromScript(std::string_view bytes) {
  CowString text;
  // The size limit comes first because decode() narrows the size to an int.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX / 2)) return text;
  if (decode(CP_UTF8, bytes, text)) return text;
  if (decode(CP_ACP, bytes, text)) return text;
  return CowString();
}

std::string textForScript(const CowString& text) { return encode(CP_UTF8, text); }

std::string ansiBytes(const CowString& text) { return encode(CP_ACP, text); }

CowString scriptFileText(std::span<const std::uint8_t> bytes) {
  const int units = static_cast<int>(bytes.size() / 2);
  CowString text;
  char16_t* buffer = text.getBuffer(units);
  for (int i = 0; i < units; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * 2;
    // The low byte comes first: 0x34 0x12 gives the unit 0x1234. A byte-order mark is kept as an
    // ordinary unit.
    buffer[i] = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  text.releaseBuffer(units);
  return text;
}

}  // namespace instlogic
