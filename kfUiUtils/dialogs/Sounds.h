// The toolkit's sounds: a table of 22 sound files and the player.
#pragma once

#include <cstdint>

#include "zelutils/zeltext/CowString.h"

namespace kfUiUtils {

inline constexpr int kSoundCount = 22;
inline constexpr int kSoundClick = 11;

// Indexes 0 to 17: the sounds folder + "/" + the file name; 18 to 21 absolute
// files under "/Windows". Empty for an index outside the table.
zelutils::CowString getSoundPath(int index);
// Nothing for -1, for an index outside the table (reported), or when the
// diagnostic settings' SilentMode is on; else the file, asynchronously.
void playSound(int index);
// playSound(11) when the click-sound flag of the UI state is on.
void playClickSound();

}  // namespace kfUiUtils
