// The natural (logical) order of texts that contain numbers: item9 before
// item10, letters without regard to case, punctuation ranked before digits.
#pragma once

namespace zelutils {

// Negative when A sorts first, 0 when equal, positive when B sorts first.
// Texts are given with explicit lengths; NUL characters are not special.
int naturalCompare(int lengthA, const char16_t* textA, int lengthB, const char16_t* textB);

}  // namespace zelutils
