// The engine's log lines in their fixed wording. Every line goes through the
// diagnostic log (zelutils::Logger); a text given here is written literally,
// never used as a format pattern.
#pragma once

#include <cstdint>
#include <span>

#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// The error line "Error invoking <name>. Error code is <n>" (framed by ten
// asterisks on each side), n being the calling thread's last error as an
// unsigned decimal number.
void logLastError(const zelutils::CowString& functionName);

// The report of response headers whose status line did not pass: with no bytes
// the error line "parseForHttpResultOk returned empty headers"; otherwise the
// error line "Error during parseForHttpResultOk", then the bytes read as UTF-16
// (little-endian, byte count / 2 characters) as an ordinary line, then an
// error line with empty text.
void logHttpHeaderError(std::span<const std::uint8_t> headerBytes);

}  // namespace instlogic
