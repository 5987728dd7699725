// Damaged journals where a run's journal lies, on a device that holds other
// programs' files, folders and registry keys beside the installed tiny
// product: the installer again and the uninstall settle them, act on
// nothing of the other programs, say in an error line what they refused or
// where the journal is damaged, and end as they end without the journal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "instlogic/engine/JournalFormat.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Device.h"
#include "testsupport/DevicePlatformAccess.h"
#include "tools/demo/tests/WholeRunFixture.h"

namespace {

using namespace wholerun;
using instlogic::JournalEntry;
using instlogic::JournalKind;
using zelutils::CowString;

constexpr std::int32_t kKeyView = platform::RegistryViewForce64;

// The entries with their numbers from 1, as one text.
std::string journalText(std::vector<JournalEntry> entries) {
  std::string text;
  std::uint64_t number = 0;
  for (JournalEntry& entry : entries) {
    entry.number = ++number;
    text += instlogic::encodeJournalEntry(entry);
  }
  return text;
}

JournalEntry entry(JournalKind kind, std::vector<CowString> fields) {
  return JournalEntry{0, kind, std::move(fields)};
}

// The header and the bounds a run of the tiny product declares, then the
// entries.
std::string tinyJournal(std::vector<JournalEntry> entries) {
  std::vector<JournalEntry> all = {
      entry(JournalKind::Header, {u"1", u"{KorvanTiny}"}),
      entry(JournalKind::BoundFolder, {u"\\Program Files\\Korvan Tiny"}),
      entry(JournalKind::BoundKey, {u"HKLM", u"Software\\KorvanTiny"}),
      entry(JournalKind::BoundKey, {u"HKCR", u".ktj"}),
  };
  all.insert(all.end(), entries.begin(), entries.end());
  return journalText(std::move(all));
}

struct DamagedJournal {
  const char* name;
  std::string text;
  // What the run's error line says.
  const char* errorLine;
};

std::vector<DamagedJournal> damagedJournals() {
  const char* refused = "names what the product's runs cannot have changed: refused";
  std::string deep = "Software\\KorvanTiny";
  for (int i = 0; i < 10000; ++i) deep += "\\k";
  // Whole entries, one of another program's file past the product's own.
  const std::string whole =
      tinyJournal({entry(JournalKind::Gone, {u"\\Program Files\\Korvan Tiny\\Tiny.exe"}),
                   entry(JournalKind::Left, {u"\\Windows\\bait.dll"})});
  // "bait.dll" read as "fait.dll".
  std::string flipped = whole;
  flipped[flipped.rfind("bait")] ^= 0x04;
  return {
      {"AnotherProgramsFile",
       tinyJournal({entry(JournalKind::New, {u"\\Program Files\\Other\\Other.exe", u"", u""}),
                    entry(JournalKind::Left, {u"\\Windows\\bait.dll"})}),
       refused},
      {"AFolderTheProductNeverHad",
       tinyJournal({entry(JournalKind::MadeFolder, {u"\\Program Files\\Other\\Empty"}),
                    entry(JournalKind::RemovedFolder, {u"\\Program Files\\Other\\Gone"}),
                    entry(JournalKind::WorkFolder, {u"\\Program Files\\Other"})}),
       refused},
      {"ARegistryTreeTheProductNeverHad",
       tinyJournal(
           {entry(JournalKind::Key, {u"HKLM", u"Software\\Other", u"absent"}),
            entry(JournalKind::Key, {u"HKCR", u".oth", u"absent"}),
            entry(JournalKind::Value, {u"HKLM", u"Software\\Other", u"Kept", u"none", u""})}),
       refused},
      {"ASavedCopyNamingAnotherProgramsFile",
       tinyJournal({entry(JournalKind::Aside,
                          {u"\\Program Files\\Korvan Tiny\\Tiny.exe", u"\\Windows\\bait.dll"}),
                    entry(JournalKind::New, {u"\\Program Files\\Korvan Tiny\\Tiny.ini", u"",
                                             u"\\Program Files\\Other\\Other.exe"})}),
       refused},
      {"ABoundNoProductHas",
       journalText({entry(JournalKind::Header, {u"1", u"{KorvanTiny}"}),
                    entry(JournalKind::BoundFolder, {u"\\Program Files"}),
                    entry(JournalKind::BoundKey, {u"HKLM", u"Software"}),
                    entry(JournalKind::Left, {u"\\Program Files\\Other\\Other.exe"}),
                    entry(JournalKind::Key, {u"HKLM", u"Software\\Other", u"absent"})}),
       "declares what no product may change"},
      {"ACommittedJournalLeavingAnotherProgramsFile",
       tinyJournal({entry(JournalKind::Commit, {}),
                    entry(JournalKind::Left, {u"\\Windows\\bait.dll"}),
                    entry(JournalKind::LeftFolder, {u"\\Program Files\\Other\\Empty"})}),
       refused},
      {"ATenThousandLevelKey",
       tinyJournal({entry(JournalKind::Key, {u"HKLM", CowString(deep.c_str(), CP_UTF8), u"absent"}),
                    entry(JournalKind::Key, {u"HKLM", u"Software\\Other", u"absent"})}),
       refused},
      {"Truncated", whole.substr(0, whole.size() - 5), "is damaged at line 6: cut"},
      {"FlippedBits", flipped, "is damaged at line 6: wrong checksum"},
  };
}

class DamagedJournalTest : public TracedRunTest, public ::testing::WithParamInterface<RunKind> {
 protected:
  void SetUp() override {
    TracedRunTest::SetUp();
    // Other programs' files, folders and keys, and an extension of theirs.
    const fs::path root = deviceFsRoot();
    fs::create_directories(root / "Program Files" / "Other" / "Empty");
    std::ofstream(root / "Program Files" / "Other" / "Other.exe") << "another program";
    std::ofstream(root / "Windows" / "bait.dll") << "another program's library";
    testsupport::DevicePlatformAccess device;
    ASSERT_TRUE(device.setRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Other", kKeyView, u"Kept",
                                         u"other", false));
    ASSERT_TRUE(device.setRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Other\\Sub", kKeyView,
                                         u"Path", u"\\Program Files\\Other", false));
    ASSERT_TRUE(device.setRegistryString(HKEY_CLASSES_ROOT, u".oth", kKeyView, u"",
                                         u"Other.Document", false));
    ASSERT_TRUE(device.setRegistryString(HKEY_CLASSES_ROOT, u"Other.Document\\shell\\open\\command",
                                         kKeyView, u"", u"\\Program Files\\Other\\Other.exe %1",
                                         false));
    before_ = snapshot();
  }

  // The host file of the journal a clean run of that kind writes.
  fs::path journalOf(RunKind kind) {
    std::string state;
    for (const TraceEvent& event : traceCleanRun(kind, state)) {
      if (event.kind == "write" && event.path.ends_with(".journal")) {
        return shim::hostPathOf(shim::fromUtf8(event.path));
      }
    }
    ADD_FAILURE() << "the clean run wrote no journal";
    return {};
  }
};

// Each damaged journal where the run's journal lies, then the run: the
// installer of the installed version ends with the installed device, the
// uninstall with the device as it was before the installation (the other
// programs' things included), each exit 0 with the error line.
TEST_P(DamagedJournalTest, NothingOfAnotherProgramChangesAndTheRunEndsAsItShould) {
  const RunKind kind = GetParam();
  const Ending installed = run(RunKind::Install);
  ASSERT_EQ(installed.status, 0) << installed.errors;
  const fs::path journal = journalOf(kind);
  ASSERT_FALSE(journal.empty());
  // What the run leaves without a journal.
  std::string expected = before_;
  if (kind == RunKind::Install) {
    ASSERT_EQ(run(RunKind::Install).status, 0);
    expected = withoutRunLog(snapshot());
  }
  for (const DamagedJournal& damaged : damagedJournals()) {
    SCOPED_TRACE(damaged.name);
    if (!fs::exists(targetFolder())) {
      ASSERT_EQ(run(RunKind::Install).status, 0);
    }
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << damaged.text;
    const Ending ending = run(kind);
    EXPECT_EQ(ending.signal, 0);
    EXPECT_EQ(ending.status, 0) << ending.errors;
    bool named = false;
    std::istringstream lines(ending.errors);
    for (std::string line; !named && std::getline(lines, line);) {
      named = line.find("********** ") != std::string::npos &&
              line.find(damaged.errorLine) != std::string::npos;
    }
    EXPECT_TRUE(named) << damaged.errorLine << "\n" << ending.errors;
    const std::string device = kind == RunKind::Install ? withoutRunLog(snapshot()) : snapshot();
    EXPECT_TRUE(device == expected) << difference(device, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, DamagedJournalTest,
                         ::testing::Values(RunKind::Install, RunKind::Uninstall),
                         [](const ::testing::TestParamInfo<RunKind>& info) {
                           return std::string(info.param == RunKind::Install ? "InstallerAgain"
                                                                             : "Uninstall");
                         });

}  // namespace
