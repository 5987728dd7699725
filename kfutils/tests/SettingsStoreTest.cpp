/*
 * Drives a SettingsStore over a real ini file and checks typed reads, writes, observers and the
 * guard for files that were not read whole. Settings are named by numeric ids, which the store
 * maps to a section and key; results are checked through the store and as raw file bytes. Try
 * reads leave the caller's variable alone when they fail, while reads with a default fill it even
 * then. The store also writes when destroyed, so tests of that close it in an inner block before
 * they look at the file.
 */
#include "kfutils/SettingsStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "testsupport/DeviceFixture.h"
#include "testsupport/LogCapture.h"
#include "zelutils/tests/AssertionRecorder.h"
#include "zelutils/tests/StringPrinters.h"

namespace kfutils {
namespace {

using namespace std::string_literals;

// Keeps each call in order, so that tests can compare the values told and their sequence in one
// step.
class RecordingObserver : public SettingsObserver {
 public:
  void onSettingChanged(std::int32_t id, std::int32_t value, bool saved) override {
    calls.emplace_back(id, value, saved);
  }
  std::vector<std::tuple<std::int32_t, std::int32_t, bool>> calls;
};

class SettingsStoreTest : public testsupport::DeviceTest {
 protected:
  const CowString path{u"\\data\\KORVAN_Field.ini"};

  // The same file as path, spelled for the host's file system.
  std::filesystem::path hostPath() const { return deviceFsRoot() / "data" / "KORVAN_Field.ini"; }

  // Binary mode matters here and in readFile: line ends and byte order marks must pass unchanged,
  // as the tests compare exact bytes.
  void writeFile(const std::string& bytes) {
    std::filesystem::create_directories(hostPath().parent_path());
    std::ofstream(hostPath(), std::ios::binary) << bytes;
  }

  std::string readFile() const {
    std::ifstream in(hostPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(SettingsStoreTest, TypedReadsOfPresentMissingBadAndSentinelValues) {
  // The ids used below belong to these keys: 2024 QwertyKeyboard, 2026 KeyboardSet, 2025
  // KeyboardCapslock, 2027 ColorScheme, 2054 lng, 2021 MenuVal and 2022 NtripVal. Ids 2028 and
  // 2055 have no line here.
  writeFile(
      "[Settings]\r\n"
      "QwertyKeyboard=1\r\n"
      "KeyboardSet=abc\r\n"
      "KeyboardCapslock=0\r\n"
      "ColorScheme=-1111111111\r\n"
      "lng=660BC401-0CA4-453d-BDB0-6C4EB506DBDB\r\n"
      "MenuVal=2,5\r\n"
      "NtripVal=9000000000\r\n");
  SettingsStore store(path);
  zelutils::tests::AssertionRecorder reports;

  std::int32_t i = 5;
  EXPECT_TRUE(store.getInt(2024, i, 2));
  EXPECT_EQ(i, 1);
  EXPECT_TRUE(store.tryGetInt(2024, i));
  EXPECT_EQ(i, 1);
  i = 5;
  EXPECT_TRUE(store.getInt(2026, i, 2));  // not a number: the default
  EXPECT_EQ(i, 2);
  i = 5;
  EXPECT_FALSE(store.tryGetInt(2026, i));
  EXPECT_FALSE(store.tryGetInt(2027, i));  // the sentinel itself
  EXPECT_FALSE(store.tryGetInt(2028, i));  // missing
  // The three failed tries must not have touched the variable.
  EXPECT_EQ(i, 5);
  EXPECT_TRUE(store.getInt(2028, i, 2));
  EXPECT_EQ(i, 2);

  std::uint32_t u = 9;
  EXPECT_FALSE(store.tryGetUInt(2025, u));  // a stored 0 counts as absent
  EXPECT_EQ(u, 9u);
  // The read with a default does take the stored 0 and does not answer 9; only the try read treats
  // 0 as absent.
  EXPECT_TRUE(store.getUInt(2025, u, 9));
  EXPECT_EQ(u, 0u);
  EXPECT_TRUE(store.tryGetUInt(2024, u));
  EXPECT_EQ(u, 1u);

  double d = 0;
  EXPECT_TRUE(store.tryGetDouble(2021, d));
  // The file holds 2,5: a decimal comma is read like a point.
  EXPECT_EQ(d, 2.5);
  EXPECT_FALSE(store.tryGetDouble(2027, d));
  EXPECT_FALSE(store.tryGetDouble(2026, d));
  EXPECT_TRUE(store.getDouble(2026, d, 1.25));
  EXPECT_EQ(d, 1.25);

  std::int64_t l = 0;
  EXPECT_TRUE(store.tryGetInt64(2022, l));
  // This value does not fit in 32 bits, so a narrower step on the way would show.
  EXPECT_EQ(l, 9000000000);
  EXPECT_FALSE(store.tryGetInt64(2027, l));
  EXPECT_TRUE(store.getInt64(2026, l, 77));
  EXPECT_EQ(l, 77);

  CowString s(u"old");
  EXPECT_FALSE(store.tryGetString(2054, s));  // the sentinel text
  EXPECT_FALSE(store.tryGetString(2055, s));
  EXPECT_EQ(s, CowString(u"old"));
  // The text that was no number for the reads above is a plain value for a text read.
  EXPECT_TRUE(store.tryGetString(2026, s));
  EXPECT_EQ(s, CowString(u"abc"));
  EXPECT_TRUE(store.getString(2055, s, CowString(u"en")));
  EXPECT_EQ(s, CowString(u"en"));
  EXPECT_EQ(reports.count(), 0);
}

TEST_F(SettingsStoreTest, IdsWithoutKeyAreRefusedAndLeaveTheDefault) {
  SettingsStore store(path);
  for (const std::uint32_t id : {0u, 2072u, 2042u, 7u}) {
    SCOPED_TRACE(id);
    zelutils::tests::AssertionRecorder reports;
    std::int32_t i = 5;
    // The false answer tells of the refused id, yet the default is still written to the variable,
    // so a caller that ignores the result has a defined value.
    EXPECT_FALSE(store.getInt(id, i, 3));
    EXPECT_EQ(i, 3);
    CowString s;
    EXPECT_FALSE(store.getString(id, s, CowString(u"d")));
    EXPECT_EQ(s, CowString(u"d"));
    i = 5;
    EXPECT_FALSE(store.tryGetInt(id, i));
    EXPECT_EQ(i, 5);
    EXPECT_FALSE(store.setInt(id, 1, false));
    EXPECT_FALSE(store.removeKey(id, false));
    // One report for each of the five calls above: two reads with a default, a try read, a set and
    // a removal.
    EXPECT_EQ(reports.count(), 5);
  }
}

TEST_F(SettingsStoreTest, SetWritesAtOnceAndTellsLiveObservers) {
  SettingsStore store(path);
  auto first = std::make_shared<RecordingObserver>();
  auto second = std::make_shared<RecordingObserver>();
  auto expired = std::make_shared<RecordingObserver>();
  store.addObserver(first);
  // Adding the same observer twice must not double its calls; the single entry checked below
  // proves it.
  store.addObserver(first);
  store.addObserver(expired);
  store.addObserver(second);
  // Leaves a registration whose object is gone between two live ones; the second observer must
  // still be reached.
  expired.reset();

  EXPECT_TRUE(store.setInt(2025, 1, true));
  // A set with the saved flag writes at once: byte order mark, section, key and a blank line after
  // the section.
  EXPECT_EQ(readFile(), "\xEF\xBB\xBF[Settings]\r\nKeyboardCapslock=1\r\n\r\n");
  using Call = std::tuple<std::int32_t, std::int32_t, bool>;
  EXPECT_EQ(first->calls, (std::vector<Call>{{2025, 1, true}}));
  EXPECT_EQ(second->calls, (std::vector<Call>{{2025, 1, true}}));

  store.removeObserver(second);
  EXPECT_TRUE(store.setDouble(2017, 2.5, false));
  EXPECT_TRUE(store.setDouble(2018, 3.0, false));
  EXPECT_TRUE(store.setDouble(2019, 1e300, false));
  EXPECT_TRUE(store.setDouble(2020, -1e300, false));
  EXPECT_TRUE(store.setInt64(2045, 0x100000005LL, false));
  EXPECT_TRUE(store.setUInt(2027, 4000000000u, false));
  EXPECT_TRUE(store.setString(2054, CowString(u"de"), false));
  // Observers get every value as a signed 32-bit number. Doubles lose their fraction and are held
  // to the range, so 2.5 gives 2 and 1e300 gives 2147483647. Integers keep their low 32 bits:
  // 0x100000005 gives 5, and 4000000000 gives 4000000000 - 4294967296 = -294967296. A text gives
  // 0.
  EXPECT_EQ(first->calls, (std::vector<Call>{{2025, 1, true},
                                             {2017, 2, false},
                                             {2018, 3, false},
                                             {2019, 2147483647, false},
                                             {2020, -2147483647 - 1, false},
                                             {2045, 5, false},
                                             {2027, -294967296, false},
                                             {2054, 0, false}}));
  EXPECT_EQ(second->calls.size(), 1u);

  CowString text;
  EXPECT_TRUE(store.tryGetString(2017, text));
  // The stored texts keep the full value, whatever the observers were told: 0x100000005 is stored
  // as 4294967301, and 3.0 loses its needless fraction.
  EXPECT_EQ(text, CowString(u"2.5"));
  EXPECT_TRUE(store.tryGetString(2018, text));
  EXPECT_EQ(text, CowString(u"3"));
  EXPECT_TRUE(store.tryGetString(2045, text));
  EXPECT_EQ(text, CowString(u"4294967301"));
  EXPECT_TRUE(store.tryGetString(2027, text));
  EXPECT_EQ(text, CowString(u"4000000000"));
}

TEST_F(SettingsStoreTest, ObserverMayRemoveItselfWhileBeingTold) {
  SettingsStore store(path);
  class SelfRemoving : public SettingsObserver {
   public:
    explicit SelfRemoving(SettingsStore& store) : store_(store) {}
    void onSettingChanged(std::int32_t, std::int32_t, bool) override {
      ++calls;
      // Changes the observer list while the store is in the middle of telling it, which must
      // neither crash nor skip the removal.
      store_.removeObserver(self.lock());
    }
    // Weak, because a shared pointer to itself would keep the object alive for ever. It is set
    // after make_shared, since no shared pointer exists yet in the constructor.
    std::weak_ptr<SelfRemoving> self;
    int calls = 0;

   private:
    SettingsStore& store_;
  };
  auto observer = std::make_shared<SelfRemoving>(store);
  observer->self = observer;
  store.addObserver(observer);
  store.setInt(2024, 1, false);
  store.setInt(2024, 2, false);
  // The first set removes the observer, so the second one no longer reaches it.
  EXPECT_EQ(observer->calls, 1);
}

TEST_F(SettingsStoreTest, RemovingTheLastKeyDropsItsSection) {
  writeFile("[Windows]\r\nMainWindow_1=1\r\n[Settings]\r\nlng=de\r\n");
  SettingsStore store(path);
  // Id 2032 is MainWindow_1, the only key under [Windows], so the section header has to go with
  // it.
  EXPECT_TRUE(store.removeKey(2032, false));
  store.save();
  EXPECT_EQ(readFile(), "\xEF\xBB\xBF[Settings]\r\nlng=de\r\n\r\n");
  EXPECT_TRUE(store.removeKey(2032, true));  // already gone: still true
}

TEST_F(SettingsStoreTest, DestructionCreatesAMissingFileInUtf8) {
  {
    SettingsStore store(path);
    store.setString(2054, CowString(u"d\u00e9"), false);
  }
  EXPECT_EQ(readFile(), "\xEF\xBB\xBF[Settings]\r\nlng=d\xC3\xA9\r\n\r\n");
}

TEST_F(SettingsStoreTest, FileThatWasNotReadWholeIsNeverWritten) {
  // The third line breaks the reading, with a valid key after it; writing back what was read could
  // lose that key.
  const std::string original = "[Settings]\r\nlng=de\r\n bad third line\r\nMenuVal=4\r\n";
  writeFile(original);
  testsupport::LogCapture log;
  auto observer = std::make_shared<RecordingObserver>();
  {
    SettingsStore store(path);
    store.addObserver(observer);
    // The set succeeds in memory and tells the observer, although the file is left alone.
    EXPECT_TRUE(store.setInt(2021, 7, true));
    store.save();
    std::int32_t value = 0;
    EXPECT_TRUE(store.tryGetInt(2021, value));
    EXPECT_EQ(value, 7);
  }
  EXPECT_EQ(readFile(), original);
  EXPECT_EQ(observer->calls.size(), 1u);
  int skipped = 0;
  for (const auto& line : log.lines()) {
    if (line.find(u"was not read whole") != std::u16string::npos &&
        line.find(u"KORVAN_Field.ini") != std::u16string::npos) {
      ++skipped;
    }
  }
  EXPECT_EQ(skipped, 3);  // the set, save and the destruction

  // Once the file reads whole, writes resume.
  SettingsStore store(path);
  // This store was also opened on the bad file and recovers only through reload. The s suffix is
  // needed because the UTF-16 text is full of zero bytes, and a plain literal would end at the
  // first one when made into a string.
  writeFile("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0v\0"s);
  EXPECT_TRUE(store.reload(CowString()));
  EXPECT_EQ(store.encoding(), zelutils::TextEncoding::Utf16LE);
  store.setInt(2024, 3, true);
  // Although the file was read as UTF-16, it is written as UTF-8 with a byte order mark. The
  // loaded section stays, and the new key's section follows it.
  EXPECT_EQ(readFile(), "\xEF\xBB\xBF[S]\r\nk=v\r\n\r\n[Settings]\r\nQwertyKeyboard=3\r\n\r\n");
}

}  // namespace
}  // namespace kfutils
