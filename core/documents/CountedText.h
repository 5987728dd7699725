// Counted texts in binary files (the translation maps use them): a 32-bit
// little-endian count n followed by n UTF-16LE code units.
#pragma once

#include "zelutils/formats/ByteStream.h"
#include "zelutils/zeltext/CowString.h"

namespace core {

// Reads one counted text from the stream's position and stores it as text,
// cut at its first NUL. A count of 0 succeeds and leaves text as it was.
// False, text unchanged, when the count or the characters cannot be read
// whole. A count larger than the whole stream fails before anything is
// allocated, and the characters are read in bounded pieces, so a corrupt
// count never reserves more memory than the stream really holds.
bool readCountedText(zelutils::ByteStream& stream, zelutils::CowString& text);

}  // namespace core
