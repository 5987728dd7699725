#include "instlogic/engine/EngineLog.h"

#include <string>
#include <string_view>

#include "shim/kernel/Errors.h"
#include "zelutils/Logger.h"

namespace instlogic {
namespace {

void writeLine(std::u16string_view text) {
  zelutils::Logger::instance().write(zelutils::Logger::kLevelNormal, static_cast<int>(text.size()),
                                     text.data());
}

void writeErrorLine(std::u16string_view text) {
  std::u16string line = u"********** ";
  line.append(text);
  line.append(u" **********");
  writeLine(line);
}

std::u16string decimal(std::uint32_t value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

}  // namespace

void logLastError(const zelutils::CowString& functionName) {
  const DWORD code = GetLastError();
  std::u16string text = u"Error invoking ";
  text.append(functionName.view());
  text.append(u". Error code is ");
  text.append(decimal(code));
  writeErrorLine(text);
}

void logHttpHeaderError(std::span<const std::uint8_t> headerBytes) {
  if (headerBytes.empty()) {
    writeErrorLine(u"parseForHttpResultOk returned empty headers");
    return;
  }
  writeErrorLine(u"Error during parseForHttpResultOk");
  std::u16string headers(headerBytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < headers.size(); ++i) {
    headers[i] = static_cast<char16_t>(headerBytes[2 * i] | (headerBytes[2 * i + 1] << 8));
  }
  writeLine(headers);
  writeErrorLine(u"");
}

}  // namespace instlogic
