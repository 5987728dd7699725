/*
 * Turns a sound number into a file path and plays it without waiting for the end, both from one
 * table of paths. Silent mode stops playback, and the click sound has a further switch of its own
 * in the UI state.
 */
#include "kfUiUtils/dialogs/Sounds.h"

#include <array>

#include "kfUiUtils/dialogs/UiState.h"
#include "kfutils/ProductIdentity.h"
#include "kfutils/SettingsFuncs.h"
#include "shim/shell/Sounds.h"
#include "zelutils/DbgChk.h"

namespace kfUiUtils {
namespace {

constexpr int kFirstAbsoluteSound = 18;

constexpr std::array<const char16_t*, kSoundCount> kSoundFiles = {
    u"alarm.wav",
    u"connected.wav",
    u"epochaccepted.wav",
    u"sideshot.wav",
    u"calccomplete.wav",
    u"popup.wav",
    u"buzz.wav",
    u"fix.wav",
    u"float.wav",
    u"measure.wav",
    u"camera.wav",
    u"click.wav",
    u"notify.wav",
    u"error.wav",
    u"beep.wav",
    u"above.wav",
    u"intol.wav",
    u"below.wav",
    u"/Windows/TsBz1.wav",
    u"/Windows/Windmax.wav",
    u"/Windows/default.wav",
    u"/Windows/empty.wav",
};

// Built once at first use, so a sounds folder that changes later does not alter these paths.
const std::array<zelutils::CowString, kSoundCount>& soundTable() {
  static const std::array<zelutils::CowString, kSoundCount> table = [] {
    std::array<zelutils::CowString, kSoundCount> paths;
    const zelutils::CowString folder = kfutils::getSoundsFolder();
    for (int i = 0; i < kSoundCount; ++i) {
      paths[i] = i < kFirstAbsoluteSound ? folder + u"/" + kSoundFiles[i]
                                         : zelutils::CowString(kSoundFiles[i]);
    }
    return paths;
  }();
  return table;
}

}  // namespace

zelutils::CowString getSoundPath(int index) {
  if (index < 0 || index >= kSoundCount) return zelutils::CowString();
  return soundTable()[index];
}

void playSound(int index) {
  // Tested before the range, so silent mode also keeps a bad index from being reported.
  if (index == -1 || kfutils::getDebugModeSettings().SilentMode) return;
  if (index < 0 || index >= kSoundCount) {
    DBGCHK("");
    return;
  }
  sndPlaySoundW(soundTable()[index].c_str(), SND_ASYNC);
}

void playClickSound() {
  if (uiState().clickSound) playSound(kSoundClick);
}

}  // namespace kfUiUtils
