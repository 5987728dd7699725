// MulDiv: scaling of 32-bit values as the device platform does it (dialog
// units, scaled rectangles).
#pragma once

#include "shim/kernel/Types.h"

// number x numerator / denominator in 64 bits, rounded half away from zero;
// -1 when the denominator is 0 or the result does not fit in 32 bits.
int MulDiv(int number, int numerator, int denominator);
