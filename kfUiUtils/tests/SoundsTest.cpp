// The sound table and the player.
#include "kfUiUtils/dialogs/Sounds.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/tests/ToolkitTest.h"
#include "shim/kernel/CodePages.h"
#include "shim/user/Harness.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/tests/StringPrinters.h"

namespace kfUiUtils::tests {
namespace {

using SoundsTest = ToolkitTest;

// Picks the sndPlaySoundW calls out of the shared call log, in call order. The log keeps growing
// until clearCallLog(), so a test clears it before the calls it wants to count.
std::vector<std::string> soundLines() {
  std::vector<std::string> lines;
  for (const std::string& line : shim::ui::callLog()) {
    if (line.rfind("sndPlaySoundW", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The size check has to come first: the sizes are unsigned, so a text shorter than the ending
// would wrap the subtraction round to a huge offset.
bool endsWith(const zelutils::CowString& text, std::u16string_view end) {
  return text.view().size() >= end.size() &&
         text.view().substr(text.view().size() - end.size()) == end;
}

TEST_F(SoundsTest, TablePlaysFromTheSoundsFolderOrAbsolute) {
  EXPECT_TRUE(endsWith(getSoundPath(11), u"/zeldata/sounds/click.wav"))
      << shim::toUtf8(getSoundPath(11).view());
  EXPECT_TRUE(endsWith(getSoundPath(0), u"/zeldata/sounds/alarm.wav"));
  EXPECT_TRUE(endsWith(getSoundPath(17), u"/zeldata/sounds/below.wav"));
  // Entries 18 and 21 are absolute, so the whole path is compared and no sounds folder may appear
  // in front.
  EXPECT_EQ(getSoundPath(18), zelutils::CowString(u"/Windows/TsBz1.wav"));
  EXPECT_EQ(getSoundPath(21), zelutils::CowString(u"/Windows/empty.wav"));
  // Index 22 is just past the last entry, 21, and yields an empty path.
  EXPECT_TRUE(getSoundPath(22).isEmpty());

  shim::ui::clearCallLog();
  playSound(11);
  playSound(18);
  const std::vector<std::string> lines = soundLines();
  ASSERT_EQ(lines.size(), 2u);
  // The space after 0x1 is part of the match; without it, flags such as 0x10 would pass too.
  EXPECT_NE(lines[0].find("flags 0x1 "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("/zeldata/sounds/click.wav\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("path \"/Windows/TsBz1.wav\""), std::string::npos) << lines[1];
}

TEST_F(SoundsTest, NoSoundForMinusOneOutOfTableOrClickSwitchedOff) {
  shim::ui::clearCallLog();
  playSound(-1);
  playSound(22);
  uiState().clickSound = false;
  playClickSound();
  EXPECT_TRUE(soundLines().empty());
  // Switching the flag back on proves that it alone caused the silence, and leaves the shared
  // state with clicks enabled.
  uiState().clickSound = true;
  playClickSound();
  ASSERT_EQ(soundLines().size(), 1u);
  EXPECT_NE(soundLines()[0].find("click.wav"), std::string::npos);
}

// The diagnostic settings are read once per process: a child process of its
// own sees the file.
TEST_F(SoundsTest, SilentModeSilencesEverySound) {
  // The ini file must be written and the program folder set before the first playSound, which may
  // read the settings. The child reports through its exit code: 0 when no sound call was logged, 3
  // otherwise.
  EXPECT_EXIT(
      {
        std::filesystem::create_directories(deviceFsRoot() / "Program");
        std::ofstream(deviceFsRoot() / "Program" / "debug_mode.ini")
            << "[Settings]\r\nSilentMode= yes\r\n";
        zelutils::AppPaths::instance().setProgramFolder(u"\\Program");
        shim::ui::clearCallLog();
        playSound(11);
        playSound(18);
        playClickSound();
        std::exit(soundLines().empty() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kfUiUtils::tests
