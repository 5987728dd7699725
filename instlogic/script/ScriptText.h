// Texts crossing between scripts and the installer. Scripts see every text as
// UTF-8; the installer's texts are UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// Bytes from a script: UTF-8 when they are valid UTF-8, otherwise the ANSI
// code page (older scripts return ANSI bytes). The text ends at a NUL byte.
zelutils::CowString textFromScript(std::string_view bytes);

// A text for a script, as UTF-8 (empty when the text holds an unpaired
// surrogate).
std::string textForScript(const zelutils::CowString& text);

// The bytes of a script file (a set-up script, a check script) taken as
// UTF-16LE units; an odd last byte is dropped.
zelutils::CowString scriptFileText(std::span<const std::uint8_t> bytes);

// A text in the ANSI code page (Windows-1252; characters it lacks become
// its default character).
std::string ansiBytes(const zelutils::CowString& text);

}  // namespace instlogic
