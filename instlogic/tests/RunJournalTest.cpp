// The journal of a run: its text form (escapes, checksums, where reading
// stops), and settling it on a device: undone without a commit entry,
// finished with one, every entry acted on only as far as it is whole and in
// its bounds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instlogic/engine/JournalFormat.h"
#include "instlogic/engine/RunJournal.h"
#include "instlogic/engine/WorkingFolders.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/Files.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/DeviceSnapshot.h"
#include "testsupport/HeldOpenFile.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TextConversion.h"
#include "zelutils/fs/FileFunctions.h"

namespace instlogic {
namespace {

using zelutils::CowString;
namespace fs = std::filesystem;

JournalEntry entry(std::uint64_t number, JournalKind kind, std::vector<CowString> fields) {
  return JournalEntry{number, kind, std::move(fields)};
}

std::string encodeAll(const std::vector<JournalEntry>& entries) {
  std::string text;
  for (const JournalEntry& one : entries) text += encodeJournalEntry(one);
  return text;
}

JournalReading read(const std::string& text) {
  return readJournal(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// ---- the text form

TEST(JournalFormatTest, EveryTextHasOneEscapedFormThatReadsBack) {
  const std::u16string texts[] = {
      u"",
      u"\\Program Files\\Korvan Tiny\\Tiny.exe",
      u"100% | done\r\n",
      std::u16string(u"a\0b", 3),
      u"%25 is not an escape here",
      u"\U0001F600 stays whole",
      u"\xD800 alone, \xDC00 alone, \xDC00\xD800 the wrong way round",
  };
  for (const std::u16string& text : texts) {
    SCOPED_TRACE(testsupport::utf8(CowString(text.data(), static_cast<int>(text.size()))));
    const std::u16string escaped = escapeJournalField(text);
    EXPECT_EQ(escaped.find_first_of(u"|\r\n"), std::u16string::npos);
    std::u16string back;
    ASSERT_TRUE(unescapeJournalField(escaped, back));
    EXPECT_EQ(back, text);
    const JournalEntry written =
        entry(1, JournalKind::Left, {CowString(text.data(), static_cast<int>(text.size()))});
    const JournalReading reading = read(encodeJournalEntry(written));
    EXPECT_EQ(reading.damage, "");
    ASSERT_EQ(reading.entries.size(), 1u);
    EXPECT_EQ(reading.entries[0].fields, written.fields);
  }
  // Only the one form reads: a pair written as two escapes, an unknown or
  // cut escape.
  for (const std::u16string escaped : {u"%uD83D%uDE00", u"%41", u"%2", u"%u12", u"%uFFFF"}) {
    std::u16string back;
    EXPECT_FALSE(unescapeJournalField(escaped, back)) << testsupport::utf8(escaped.c_str());
  }
}

// A line with its checksum, whatever it holds.
std::string signedLine(const std::string& content) {
  char checksum[9];
  std::snprintf(
      checksum, sizeof checksum, "%08lx",
      static_cast<unsigned long>(::crc32(0L, reinterpret_cast<const Bytef*>(content.data()),
                                         static_cast<uInt>(content.size()))));
  return content + "|" + checksum + "\n";
}

// Reading trusts the entries before the first that is not whole, and says
// which line that is and why.
TEST(JournalFormatTest, ReadingStopsAtTheFirstEntryThatIsNotWhole) {
  const std::string good = encodeAll(
      {entry(1, JournalKind::Header, {u"1", u"{P}"}), entry(2, JournalKind::MadeFolder, {u"\\P"})});
  const std::string third = encodeJournalEntry(entry(3, JournalKind::Gone, {u"\\P\\a.txt"}));
  std::string flipped = third;
  flipped[4] ^= 0x01;
  struct Case {
    const char* name;
    std::string tail;
    std::size_t entries;
    const char* damage;
  };
  const Case cases[] = {
      {"whole", third, 3, ""},
      {"cut in its line", third.substr(0, 10), 2, "line 3: cut"},
      {"a flipped bit", flipped, 2, "line 3: wrong checksum"},
      {"no checksum", "3|gone|\\Program Files\\a.txt\n", 2, "line 3: no checksum"},
      {"an entry twice", encodeJournalEntry(entry(2, JournalKind::Gone, {u"\\P"})), 2,
       "line 3: number out of turn"},
      {"an unknown kind", signedLine("3|erase|\\P"), 2, "line 3: unknown kind"},
      {"a wrong count of fields", signedLine("3|gone|\\P\\a.txt|more"), 2,
       "line 3: wrong count of fields"},
      {"a bad escape", signedLine("3|gone|\\P%41"), 2, "line 3: bad escape"},
      // "C1 9C" would read as "\".
      {"an overlong form", signedLine("3|gone|\xC1\x9CP"), 2, "line 3: not UTF-8"},
      {"a NUL byte", signedLine(std::string("3|gone|\\P\0x", 11)), 2, "line 3: a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JournalReading reading = read(good + c.tail);
    EXPECT_EQ(reading.damage, c.damage);
    EXPECT_EQ(reading.entries.size(), c.entries);
  }
  // Whole entries after the damage are not trusted either.
  const std::string fourth = encodeJournalEntry(entry(4, JournalKind::Gone, {u"\\P\\b.txt"}));
  const JournalReading after = read(good + flipped + fourth);
  EXPECT_EQ(after.damage, "line 3: wrong checksum");
  EXPECT_EQ(after.entries.size(), 2u);
}

// ---- settling on a device

constexpr const char16_t* kProductData = u"\\Windows\\Installers\\{P}";
constexpr const char16_t* kProductTarget = u"\\Program Files\\P";
constexpr std::int32_t kKeyView = platform::RegistryViewForce64;

class RunJournalTest : public testsupport::DeviceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::createDirectories(*device_, u"\\Windows\\Installers"));
    ASSERT_TRUE(platform::createDirectories(*device_, u"\\Program Files"));
    // Another program's file and keys, which no entry may touch.
    write(u"\\Windows\\bait.dll", "other");
    ASSERT_TRUE(device_->setRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Other", kKeyView,
                                           u"Kept", u"other", false));
    // What the product had before the run.
    write(platform::joinPath(kProductTarget, u"old.txt"), "old");
    write(platform::joinPath(kProductTarget, u"gone.txt"), "gone");
    ASSERT_TRUE(
        platform::createDirectories(*device_, platform::joinPath(kProductTarget, u"Empty")));
    write(platform::joinPath(kProductTarget, u"Docs\\a.txt"), "a");
    write(platform::joinPath(kProductTarget, u"Docs\\Sub\\b.txt"), "b");
    ASSERT_TRUE(device_->setRegistryString(HKEY_LOCAL_MACHINE, u"Software\\P", kKeyView, u"Edition",
                                           u"First", false));
    bounds_.folders = {kProductTarget, kProductData};
    bounds_.keys = {{HKEY_LOCAL_MACHINE, u"Software\\P"}, {HKEY_CLASSES_ROOT, u".p"}};
  }

  void write(const CowString& path, const std::string& text) {
    ASSERT_TRUE(platform::createDirectories(*device_, zelutils::directoryOf(path)));
    ASSERT_TRUE(platform::writeWholeFile(
        *device_, std::vector<std::uint8_t>(text.begin(), text.end()), path));
  }

  testsupport::DeviceSnapshot snapshot() {
    return testsupport::DeviceSnapshot::take(*device_, {u"\\Storage Card"});
  }

  // A run through the journal: a file replaced, a new one, one removed, a
  // folder removed, another moved aside whole, another made, the
  // calibration's folder, and registry
  // values changed, added and deleted under the kept keys (as hook actions
  // would, without entries of their own).
  void change(RunJournal& journal) {
    journal.begin(u"{P}", bounds_, {});
    journal.addKey(HKEY_LOCAL_MACHINE, u"Software\\P");
    journal.addKey(HKEY_CLASSES_ROOT, u".p");
    ASSERT_TRUE(journal.flush());
    ASSERT_TRUE(
        journal.writeWholeFile(platform::joinPath(kProductTarget, u"old.txt"), {'n', 'e', 'w'}));
    ASSERT_TRUE(journal.makeFolders(platform::joinPath(kProductTarget, u"New\\Deeper")));
    ASSERT_TRUE(
        journal.writeWholeFile(platform::joinPath(kProductTarget, u"New\\Deeper\\b.txt"), {'b'}));
    ASSERT_FALSE(journal.moveAside(platform::joinPath(kProductTarget, u"gone.txt")).isEmpty());
    ASSERT_TRUE(journal.removeFolder(platform::joinPath(kProductTarget, u"Empty")));
    const CowString docs = platform::joinPath(kProductTarget, u"Docs");
    const CowString savedDocs = journal.addAsideFolder(docs);
    ASSERT_FALSE(savedDocs.isEmpty());
    ASSERT_TRUE(journal.flush());
    ASSERT_TRUE(device_->moveFile(docs, savedDocs));
    journal.addWorkFolder(platform::joinPath(kProductTarget, u"_ki_tm"));
    ASSERT_TRUE(journal.flush());
    write(platform::joinPath(kProductTarget, u"_ki_tm\\_ki_tme_1.mte"), "0");
    ASSERT_TRUE(device_->setRegistryString(HKEY_LOCAL_MACHINE, u"Software\\P", kKeyView, u"Edition",
                                           u"Second", false));
    ASSERT_TRUE(device_->setRegistryString(HKEY_LOCAL_MACHINE, u"Software\\P\\Sub", kKeyView,
                                           u"Stamp", u"installed", false));
    ASSERT_TRUE(device_->setRegistryString(HKEY_CLASSES_ROOT, u".p", kKeyView, u"", u"P.p", false));
  }

  std::shared_ptr<testsupport::DevicePlatformAccess> device_ =
      std::make_shared<testsupport::DevicePlatformAccess>();
  RecoveryBounds bounds_;
};

TEST_F(RunJournalTest, WithoutItsCommitEveryChangeIsUndone) {
  const testsupport::DeviceSnapshot before = snapshot();
  {
    RunJournal journal(device_, kProductData);
    change(journal);
  }
  // Found and settled by the next run, as after a power loss.
  RunJournal next(device_, kProductData);
  EXPECT_EQ(next.settle(), RunJournal::Settled::Undone);
  EXPECT_EQ(before.compare(snapshot()), std::vector<std::string>{});
  EXPECT_EQ(next.settle(), RunJournal::Settled::Nothing);
}

TEST_F(RunJournalTest, WithItsCommitTheRunIsFinished) {
  RunJournal journal(device_, kProductData);
  change(journal);
  ASSERT_TRUE(journal.commit());
  const testsupport::DeviceSnapshot committed = snapshot();
  EXPECT_EQ(journal.settle(), RunJournal::Settled::Finished);
  // The saved copies, the rollback folder, the calibration's folder and the
  // journal went; the changes stand.
  const std::vector<std::string> gone = committed.compare(snapshot());
  ASSERT_FALSE(gone.empty());
  for (const std::string& line : gone) {
    EXPECT_TRUE(line.rfind("only before: ", 0) == 0 &&
                (line.find("\\Rollback") != std::string::npos ||
                 line.find("_ki_tm") != std::string::npos ||
                 line.find("{P}.journal") != std::string::npos))
        << line;
  }
  EXPECT_FALSE(fs::exists(deviceFsRoot() / "Windows" / "Installers" / "{P}" / "Rollback"));
  std::string text;
  std::getline(std::ifstream(deviceFsRoot() / "Program Files" / "P" / "old.txt"), text);
  EXPECT_EQ(text, "new");
}

// A folder that goes whole (a saved folder, a working folder) is emptied
// several of its folders at a time: whatever order that takes, all goes,
// read-only files too, but a held file, which stays with the folders
// above it, each named in an error line; the next try takes the rest.
TEST_F(RunJournalTest, AFolderThatGoesWholeGoesButForWhatIsHeld) {
  const CowString saved = platform::joinPath(kProductData, u"Rollback\\3-Docs");
  std::vector<CowString> files;
  for (const char16_t* folder : {u"a", u"b", u"c", u"d", u"e", u"f"}) {
    for (const char16_t* file : {u"x.txt", u"Sub\\y.txt", u"Sub\\Deeper\\z.txt"}) {
      files.push_back(platform::joinPath(saved, CowString(folder) + u"\\" + file));
      write(files.back(), "f");
    }
  }
  write(platform::joinPath(saved, u"top.txt"), "t");
  ASSERT_TRUE(SetFileAttributesW(files[0].c_str(), FILE_ATTRIBUTE_READONLY));
  const CowString d = platform::joinPath(saved, u"d");
  const CowString sub = platform::joinPath(d, u"Sub");
  const CowString deeper = platform::joinPath(sub, u"Deeper");
  const CowString held = platform::joinPath(deeper, u"held.txt");
  write(held, "held");
  {
    const testsupport::HeldOpenFile program(std::u16string(held.view()));
    testsupport::LogCapture capture;
    EXPECT_FALSE(removeWorkingFolder(*device_, saved));
    for (const CowString& file : files) EXPECT_FALSE(device_->exists(file, nullptr));
    EXPECT_TRUE(device_->exists(held, nullptr));
    EXPECT_FALSE(device_->exists(platform::joinPath(saved, u"c"), nullptr));
    EXPECT_TRUE(capture.contains((u"The file " + held + u" could not be deleted").view()));
    for (const CowString& folder : {deeper, sub, d, saved}) {
      EXPECT_TRUE(capture.contains((u"The folder " + folder + u" could not be removed").view()))
          << testsupport::utf8(folder);
    }
  }
  EXPECT_TRUE(removeWorkingFolder(*device_, saved));
  EXPECT_FALSE(device_->exists(saved, nullptr));
}

// A journal that is damaged, or names what the product's runs cannot have
// changed, changes nothing of another program's: each refusal, and the
// damage, has an error line.
TEST_F(RunJournalTest, WhatLiesOutsideItsBoundsOrPastDamageIsNeverActedOn) {
  // A folder among the saved copies, which an undo would put back.
  write(u"\\Windows\\Installers\\{P}\\Rollback\\4-x\\planted.dll", "planted");
  const testsupport::DeviceSnapshot before = snapshot();
  const fs::path journalFile = deviceFsRoot() / "Windows" / "{P}.journal";
  std::string deep = "Software\\P";
  for (int i = 0; i < 10000; ++i) deep += "\\k";
  struct Case {
    const char* name;
    std::vector<JournalEntry> entries;
    const char16_t* errorLine;
  };
  const std::vector<JournalEntry> head = {
      entry(1, JournalKind::Header, {u"1", u"{P}"}),
      entry(2, JournalKind::BoundFolder, {kProductTarget}),
      entry(3, JournalKind::BoundKey, {u"HKLM", u"Software\\P"}),
  };
  const auto with = [&](std::vector<JournalEntry> tail) {
    std::vector<JournalEntry> entries = head;
    for (JournalEntry& one : tail) {
      one.number = entries.size() + 1;
      entries.push_back(std::move(one));
    }
    return entries;
  };
  const Case cases[] = {
      {"another program's file",
       with({entry(0, JournalKind::New, {u"\\Windows\\bait.dll", u"", u""})}),
       u"names what the product's runs cannot have changed"},
      {"a folder the product never had",
       with({entry(0, JournalKind::RemovedFolder, {u"\\Other Program"})}),
       u"names what the product's runs cannot have changed"},
      {"a path that climbs out",
       with({entry(0, JournalKind::New,
                   {u"\\Program Files\\P\\..\\..\\Windows\\bait.dll", u"", u""})}),
       u"names what the product's runs cannot have changed"},
      {"a saved copy naming another program's file",
       with({entry(0, JournalKind::Aside, {u"\\Program Files\\P\\x.txt", u"\\Windows\\bait.dll"})}),
       u"names what the product's runs cannot have changed"},
      {"a saved folder put back in another program's place",
       with({entry(0, JournalKind::AsideFolder,
                   {u"\\Windows\\Startup", u"\\Windows\\Installers\\{P}\\Rollback\\4-x"})}),
       u"names what the product's runs cannot have changed"},
      {"a saved folder put back beside the product's folder",
       with({entry(0, JournalKind::AsideFolder,
                   {u"\\Program Files\\Q", u"\\Windows\\Installers\\{P}\\Rollback\\4-x"})}),
       u"names what the product's runs cannot have changed"},
      {"a registry tree the product never had",
       with({entry(0, JournalKind::Key, {u"HKLM", u"Software", u"absent"})}),
       u"names what the product's runs cannot have changed"},
      {"a bound no product has",
       {entry(1, JournalKind::Header, {u"1", u"{P}"}), entry(2, JournalKind::BoundFolder, {u"\\"}),
        entry(3, JournalKind::New, {u"\\Windows\\bait.dll", u"", u""})},
       u"declares what no product may change"},
      {"a 10,000-level key",
       with({entry(0, JournalKind::Key, {u"HKLM", CowString(deep.c_str(), CP_UTF8), u"absent"})}),
       u"names what the product's runs cannot have changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(journalFile, std::ios::binary | std::ios::trunc) << encodeAll(c.entries);
    testsupport::LogCapture capture;
    RunJournal(device_, kProductData).settle();
    EXPECT_TRUE(capture.contains(c.errorLine));
    EXPECT_EQ(before.compare(snapshot()), std::vector<std::string>{});
  }
  // Damage ends the trusted part: a truncated line and flipped bits.
  const std::string whole =
      encodeAll(with({entry(0, JournalKind::Gone, {u"\\Program Files\\P\\x"}),
                      entry(0, JournalKind::Left, {u"\\Windows\\bait.dll"})}));
  for (const std::string& damaged :
       {whole.substr(0, whole.size() - 5), std::string(whole).replace(whole.size() - 30, 1, "Z")}) {
    std::ofstream(journalFile, std::ios::binary | std::ios::trunc) << damaged;
    testsupport::LogCapture capture;
    RunJournal(device_, kProductData).settle();
    EXPECT_TRUE(capture.contains(u"is damaged at line 5"));
    EXPECT_EQ(before.compare(snapshot()), std::vector<std::string>{});
  }
}

// A file a settle cannot remove stays named in a journal: the next settle
// tries again, and a run carries it in its own journal meanwhile.
TEST_F(RunJournalTest, WhatCannotBeRemovedIsLeftForTheNextRun) {
  const CowString held = platform::joinPath(kProductTarget, u"held.txt");
  write(held, "held");
  {
    // The run that could not remove it keeps it for the next one.
    RunJournal journal(device_, kProductData);
    journal.begin(u"{P}", bounds_, {});
    ASSERT_TRUE(journal.commit());
    journal.addLeft(held, false);
    ASSERT_TRUE(journal.flush());
    EXPECT_EQ(journal.settle(), RunJournal::Settled::Finished);
    EXPECT_TRUE(device_->exists(held, nullptr));
  }
  {
    // The next start tries, and keeps it while it is held.
    const testsupport::HeldOpenFile program(std::u16string(held.view()));
    testsupport::LogCapture capture;
    RunJournal(device_, kProductData).settle();
    EXPECT_TRUE(capture.contains(u"the next run removes it"));
    EXPECT_TRUE(device_->exists(held, nullptr));
  }
  // A run carries it; settled, the file goes.
  RunJournal run(device_, kProductData);
  run.begin(u"{P}", bounds_, {});
  ASSERT_TRUE(run.flush());
  EXPECT_EQ(run.settle(), RunJournal::Settled::Undone);
  EXPECT_FALSE(device_->exists(held, nullptr));
  EXPECT_EQ(RunJournal(device_, kProductData).settle(), RunJournal::Settled::Nothing);
}

// The folders a run removes that stay only because all they hold is left
// for the next run are left with it: the next run removes the file, then
// them, the deepest first. One that holds the product's other files too
// stays as it is.
TEST_F(RunJournalTest, TheFoldersAboveWhatIsLeftGoWithIt) {
  const CowString deep = platform::joinPath(kProductTarget, u"Deep");
  const CowString deeper = platform::joinPath(deep, u"Deeper");
  const CowString held = platform::joinPath(deeper, u"held.txt");
  const CowString mixed = platform::joinPath(kProductTarget, u"Mixed");
  const CowString heldToo = platform::joinPath(mixed, u"held.txt");
  const CowString kept = platform::joinPath(mixed, u"kept.txt");
  write(held, "held");
  write(heldToo, "held");
  write(kept, "kept");
  {
    RunJournal journal(device_, kProductData);
    journal.begin(u"{P}", bounds_, {});
    journal.addRemovedFolder(deeper);
    journal.addRemovedFolder(deep);
    journal.addRemovedFolder(mixed);
    ASSERT_TRUE(journal.commit());
    journal.addLeft(held, false);
    journal.addLeft(heldToo, false);
    ASSERT_TRUE(journal.flush());
    EXPECT_EQ(journal.settle(), RunJournal::Settled::Finished);
    EXPECT_TRUE(device_->exists(held, nullptr));
  }
  {
    // Still held at the next start: all of it stays for the one after.
    const testsupport::HeldOpenFile program(std::u16string(held.view()));
    RunJournal(device_, kProductData).settle();
    EXPECT_TRUE(device_->exists(held, nullptr));
  }
  RunJournal(device_, kProductData).settle();
  EXPECT_FALSE(device_->exists(deep, nullptr));
  EXPECT_FALSE(device_->exists(heldToo, nullptr));
  EXPECT_TRUE(device_->exists(kept, nullptr));
  EXPECT_EQ(RunJournal(device_, kProductData).settle(), RunJournal::Settled::Nothing);
}

}  // namespace
}  // namespace instlogic
