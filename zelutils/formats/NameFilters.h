// The characters that names of the various kinds (feature names, variable
// names, file names typed by the user ...) must not contain.
#pragma once

#include "zelutils/zeltext/CowString.h"

namespace zelutils {

inline constexpr int kFirstNameKind = 1;
inline constexpr int kLastNameKind = 19;
// Kinds with a set of their own; every other kind forbids only
// "," "|" "{" "}", TAB, CR and LF.
inline constexpr int kNameKindGeneral = 1;
inline constexpr int kNameKindStrict = 13;
inline constexpr int kNameKindFileName = 17;  // also forbids ":", "\" and "/"
inline constexpr int kNameKindPath = 18;

// The forbidden characters of a kind, as one NUL-terminated text. A kind
// outside 1 to 19 is reported and gets the set of kind 13.
const char16_t* forbiddenNameChars(int kind);

// True when the text is not empty, has at most maxLength characters and none
// of the kind's forbidden characters.
bool isValidName(const CowString& text, int maxLength, int kind);

// The kind's forbidden characters that the text holds, each once, in the order
// they first appear: empty when there are none. For telling a person which
// characters made a name unusable.
CowString forbiddenCharsIn(const CowString& text, int kind);

}  // namespace zelutils
