// sndPlaySoundW: nothing is played (on the live screen either); each call
// writes the path and flags to the harness's call log.
#pragma once

#include "shim/kernel/Types.h"

inline constexpr UINT SND_SYNC = 0x0000;
inline constexpr UINT SND_ASYNC = 0x0001;
inline constexpr UINT SND_NODEFAULT = 0x0002;
inline constexpr UINT SND_LOOP = 0x0008;
inline constexpr UINT SND_NOSTOP = 0x0010;

// TRUE when the file exists on the device, FALSE otherwise; a null path
// stops the sound playing (logged as a stop) and answers TRUE.
BOOL sndPlaySoundW(LPCWSTR path, UINT flags);
