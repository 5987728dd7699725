// sndPlaySoundW: recorded, never played.
#include "shim/shell/Sounds.h"

#include <cstdio>
#include <string>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/Files.h"
#include "shim/user/Harness.h"

BOOL sndPlaySoundW(LPCWSTR path, UINT flags) {
  char hexFlags[16];
  std::snprintf(hexFlags, sizeof hexFlags, "0x%X", flags);
  // A null path returns before any file lookup, so its log line carries the flags alone.
  if (path == nullptr) {
    shim::ui::appendCallLog(std::string("sndPlaySoundW stop flags ") + hexFlags);
    return TRUE;
  }
  // A directory has attributes too, so it is ruled out by its own bit. The call is logged whether
  // or not the file is found.
  const DWORD attributes = GetFileAttributesW(path);
  const bool present =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  shim::ui::appendCallLog(std::string("sndPlaySoundW flags ") + hexFlags + " path \"" +
                          shim::toUtf8(path) + "\"" + (present ? "" : " missing"));
  return present ? TRUE : FALSE;
}
