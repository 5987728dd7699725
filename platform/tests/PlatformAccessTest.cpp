/*
 * Exercises file, registry and process access against a device folder that the fixture provides.
 * Tests put files below the device's root on the host, address them by device path, and compare
 * the answers with expected values written in the test or computed directly from the bytes. Some
 * drive an access object directly; others wrap a fresh one in the recorder, which passes calls on,
 * logs starts, registry changes and reboots, and can be told to shorten reads or fail chosen
 * calls. Many output variables start with a wrong value, so a call that does not write them is
 * noticed.
 */
#include "platform/PlatformAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/DeviceKind.h"
#include "platform/FileDigests.h"
#include "platform/PlatformAccessBase.h"
#include "shim/kernel/Errors.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/RecordingPlatformAccess.h"
#include "zelutils/formats/Digests.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Recorder = testsupport::RecordingPlatformAccess;
using zelutils::CowStringA;

class PlatformAccessTest : public testsupport::DeviceTest {
 protected:
  // The path must be relative, because joining an absolute one would replace the device root.
  // Parent folders are made first since a stream does not create them, and the temporary stream
  // closes at the end of its statement, so the bytes are written when the method returns.
  void writeDeviceFile(const fs::path& relative, const std::string& content) {
    const fs::path host = deviceFsRoot() / relative;
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << content;
  }

  // Feeds the bytes in a single update, so a comparison shows whether code that reads in pieces
  // joins those pieces correctly. The length comes from the string, so zero bytes count too.
  static std::uint32_t adlerOf(const std::string& bytes) {
    zelutils::Adler32 adler;
    adler.update(bytes.size(), bytes.data());
    return adler.value();
  }

  testsupport::DevicePlatformAccess device_;
};

// Detection answers as scripted and counts its runs.
class ScriptedDetection : public testsupport::DevicePlatformAccess {
 public:
  ScriptedDetection(std::int32_t kind, std::int32_t status) : kind_(kind), status_(status) {}

  // Hands out the scripted kind even together with a failure status; getDeviceType has to drop it
  // then. The bool is ignored, so runs counts calls alone.
  std::int32_t detectDeviceKind(std::int32_t& kind, bool) override {
    ++runs;
    kind = kind_;
    return status_;
  }

  int runs = 0;

 private:
  std::int32_t kind_;
  std::int32_t status_;
};

TEST(PlatformAccessBase, GetDeviceTypeDetectsOnceAndKeepsTheKind) {
  struct Case {
    const char* what;
    std::int32_t detectedKind;
    std::int32_t detectedStatus;
    std::int32_t reportedKind;
    int runsAfterThreeCalls;  // two plain calls, then a forced one
  };
  // Two runs are the first call and the forced one, with the second call answered from the kept
  // result; three mean that nothing was kept. A failure is kept like a found kind, but its
  // scripted DeviceKindRx1 is reported as DeviceKindNone. Only a successful detection that found
  // nothing is repeated without force.
  const Case cases[] = {
      {"found", DeviceKindTsKs300e, DeviceConnected, DeviceKindTsKs300e, 2},
      {"nothing found is asked again", DeviceKindNone, DeviceConnected, DeviceKindNone, 3},
      {"device not found", DeviceKindRx1, DeviceNotFound, DeviceKindNone, 2},
      {"access denied", DeviceKindRx1, DeviceAccessDenied, DeviceKindNone, 2},
  };
  for (const Case& c : cases) {
    ScriptedDetection access(c.detectedKind, c.detectedStatus);
    for (const bool force : {false, false, true}) {
      std::int32_t kind = -1;
      EXPECT_EQ(access.getDeviceType(kind, force), c.detectedStatus) << c.what;
      EXPECT_EQ(kind, c.reportedKind) << c.what;
    }
    EXPECT_EQ(access.runs, c.runsAfterThreeCalls) << c.what;
  }
}

// The outputs start filled, with two records, 9 and 7, to show that these calls clear them
// although they return false.
TEST_F(PlatformAccessTest, FixedAnswersOfTheBase) {
  std::vector<ProcessRecord> processes(2);
  EXPECT_FALSE(device_.listProcesses(u"\\x", processes));
  EXPECT_TRUE(processes.empty());
  std::int32_t session = 9;
  EXPECT_FALSE(device_.processSessionStart(session));
  EXPECT_EQ(session, 0);
  std::uint32_t mask = 7;
  EXPECT_FALSE(device_.getFileAccessRights(u"\\x", mask));
  EXPECT_EQ(mask, 0u);
  EXPECT_TRUE(device_.isWindowsCe());
  EXPECT_FALSE(device_.checkConnectionLost(nullptr));
  EXPECT_FALSE(device_.createSymbolicLink(u"\\a", u"\\b", false));
  EXPECT_FALSE(device_.writeIniKey(u"\\a.ini", u"s", u"k", u"v"));
}

TEST_F(PlatformAccessTest, FileChecksumsStopAtTheFirstFileThatDoesNotOpen) {
  std::string big(600000, '\0');
  // Multiplying by 7 alone would repeat the same 256 bytes; adding i / 1000 shifts the pattern
  // once per thousand bytes. Byte 1000, for example, is 7000 + 1 = 7001, which is 89 in eight
  // bits.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 1000);
  writeDeviceFile("big.bin", big);
  writeDeviceFile("small.bin", "abc");

  // Five filled records go in and three come out: the list is resized to the number of paths and
  // its old contents are dropped. The missing second file ends the run, so the third record keeps
  // its default although small.bin exists. The call still returns true, so a caller has to look at
  // the records.
  std::vector<FileChecksum> records(5, FileChecksum{1, 1});
  EXPECT_TRUE(
      device_.computeFileChecksums({u"\\big.bin", u"\\missing.bin", u"\\small.bin"}, records));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], (FileChecksum{adlerOf(big), 600000}));
  EXPECT_EQ(records[1], FileChecksum{});
  EXPECT_EQ(records[2], FileChecksum{});

  EXPECT_TRUE(device_.computeFileChecksums({u"\\small.bin"}, records));
  EXPECT_EQ(records, (std::vector<FileChecksum>{{adlerOf("abc"), 3}}));

  EXPECT_FALSE(device_.computeFileChecksums({}, records));
}

TEST_F(PlatformAccessTest, Adler32OfARangeCountsWhatReadsReallyGave) {
  const std::string bytes = "0123456789abcdefghij";
  writeDeviceFile("f.bin", bytes);
  auto recorder = std::make_shared<Recorder>(std::make_shared<testsupport::DevicePlatformAccess>());
  const std::int32_t file = recorder->openFileForRead(u"\\f.bin");
  ASSERT_NE(file, kNoFile);
  EXPECT_EQ(adler32OfFileRange(*recorder, file, 2, 10), adlerOf(bytes.substr(2, 10)));
  // The next read delivers only 3 bytes of the range 23456789ab. The sum stays the same because
  // reading goes on for the remaining 7; counting the requested length instead of the delivered
  // one would change it.
  recorder->shortenRead(1, 3);
  EXPECT_EQ(adler32OfFileRange(*recorder, file, 2, 10), adlerOf(bytes.substr(2, 10)));
  recorder->shortenRead(1, 0);  // a read that gives nothing before the range ends
  EXPECT_EQ(adler32OfFileRange(*recorder, file, 2, 10), std::nullopt);
  EXPECT_EQ(adler32OfFileRange(*recorder, file, 15, 10), std::nullopt);  // the file ends first
  // Without a file the result is the checksum's start value, as if nothing had been read, and not
  // nullopt, so callers must check the handle themselves.
  EXPECT_EQ(adler32OfFileRange(*recorder, kNoFile, 0, 10), zelutils::Adler32().value());
  EXPECT_TRUE(recorder->closeFile(file));
}

TEST_F(PlatformAccessTest, RegistryValueFunctions) {
  const HKEY root = HKEY_LOCAL_MACHINE;
  const CowString key = u"Software/Test";
  // Stores the bytes as given, without the terminator that setRegistryString adds, so malformed
  // values can be made. ASSERT_TRUE returns from the lambda only: after a failed write the test
  // counts as failed but runs on.
  const auto setRaw = [&](const char16_t* name, std::uint32_t type, const std::string& bytes) {
    ASSERT_TRUE(device_.setRegistryValue(root, key, RegistryViewDefault, name, type, bytes.data(),
                                         static_cast<std::uint32_t>(bytes.size())));
  };
  // The size goes in as the buffer's capacity and comes back as the stored length; cutting the
  // text to it keeps stored terminators in the result.
  const auto stored = [&](const char16_t* name, std::uint32_t& type) {
    std::string bytes(64, '\0');
    std::uint32_t size = 64;
    EXPECT_TRUE(device_.queryRegistryValue(root, key, 0, name, type, bytes.data(), size));
    return bytes.substr(0, size);
  };

  // Writing: strings keep their terminator, DWORDs are little-endian.
  ASSERT_TRUE(device_.setRegistryString(root, key, 0, u"Empty", u"", false));
  ASSERT_TRUE(device_.setRegistryString(root, key, 0, u"Path", u"%TEMP%\\x", true));
  ASSERT_TRUE(device_.setRegistryDword(root, key, 0, u"Count", 0x12345678));
  std::uint32_t type = 0;
  EXPECT_EQ(stored(u"Empty", type), std::string(2, '\0'));
  EXPECT_EQ(type, REG_SZ);
  stored(u"Path", type);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_EQ(stored(u"Count", type), "\x78\x56\x34\x12");
  EXPECT_EQ(type, REG_DWORD);

  // Reading strings: up to the first terminator, never past the data.
  setRaw(u"Unterminated", REG_SZ, std::string("a\0b\0c\0", 6));
  // Lengths are given because the literals contain zero bytes, where a plain conversion would
  // stop. Five bytes hold two whole UTF-16 units and half of a third; the half is dropped and ab
  // remains.
  setRaw(u"OddSize", REG_SZ, std::string("a\0b\0c", 5));
  setRaw(u"Early", REG_SZ, std::string("a\0\0\0c\0\0\0", 8));
  setRaw(u"Multi", REG_MULTI_SZ, std::string("a\0\0\0b\0\0\0\0\0", 10));
  setRaw(u"MultiUnterminated", REG_MULTI_SZ, std::string("a\0\0\0b\0", 6));
  setRaw(u"MultiEmpty", REG_MULTI_SZ, std::string("\0\0", 2));
  // A DWORD value of two bytes instead of four reads as 5, its missing high bytes counting as
  // zero.
  setRaw(u"Short", REG_DWORD, std::string("\x05\x00", 2));
  struct StringCase {
    const char16_t* name;
    bool read;
    const char16_t* text;
  };
  const StringCase strings[] = {
      {u"Path", true, u"%TEMP%\\x"}, {u"Empty", true, u""},    {u"Unterminated", true, u"abc"},
      {u"OddSize", true, u"ab"},     {u"Early", true, u"a"},   {u"Multi", false, u""},
      {u"Count", false, u""},        {u"Missing", false, u""},
  };
  for (const StringCase& c : strings) {
    CowString text = u"old";
    const std::string label(CowStringA(c.name, CP_UTF8).c_str());
    EXPECT_EQ(device_.getRegistryString(root, key, 0, c.name, text), c.read) << label;
    if (c.read) {
      EXPECT_EQ(text, c.text) << label;
    }
  }

  // DWORDs: only REG_DWORD values; the output is 0 otherwise.
  std::uint32_t value = 7;
  EXPECT_TRUE(device_.getRegistryDword(root, key, 0, u"Count", value));
  EXPECT_EQ(value, 0x12345678u);
  // The two bytes of Empty would fit into a DWORD, so here the type alone causes the refusal. Path
  // takes 9 UTF-16 units, or 18 bytes, and does not fit either.
  EXPECT_FALSE(device_.getRegistryDword(root, key, 0, u"Empty", value));
  EXPECT_EQ(value, 0u);
  value = 7;
  EXPECT_FALSE(device_.getRegistryDword(root, key, 0, u"Path", value));  // too long for 4 bytes
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(device_.getRegistryDword(root, key, 0, u"Short", value));
  EXPECT_EQ(value, 5u);

  // Multi-strings: up to the first empty text or the end of the data.
  struct MultiCase {
    const char16_t* name;
    bool read;
    std::vector<CowString> texts;
  };
  // An empty multi-string is a successful read with no texts, so only the return value tells it
  // from a missing value.
  const MultiCase multis[] = {
      {u"Multi", true, {u"a", u"b"}}, {u"MultiUnterminated", true, {u"a", u"b"}},
      {u"MultiEmpty", true, {}},      {u"Path", false, {}},
      {u"Missing", false, {}},
  };
  for (const MultiCase& c : multis) {
    std::vector<CowString> texts{u"old"};
    const std::string label(CowStringA(c.name, CP_UTF8).c_str());
    EXPECT_EQ(device_.getRegistryMultiString(root, key, 0, c.name, texts), c.read) << label;
    EXPECT_EQ(texts, c.texts) << label;
  }
}

TEST_F(PlatformAccessTest, DeleteRegistryKeyTreeDeletesTheDeepestKeysFirst) {
  auto recorder = std::make_shared<Recorder>(std::make_shared<testsupport::DevicePlatformAccess>());
  const HKEY root = HKEY_LOCAL_MACHINE;
  // Setting a value also creates the missing parent keys: B gets no value of its own, yet it
  // appears in the deletions below.
  ASSERT_TRUE(recorder->setRegistryDword(root, u"Software/A/B/C", 0, u"v", 1));
  ASSERT_TRUE(recorder->setRegistryDword(root, u"Software/A/B2", 0, u"v", 2));
  ASSERT_TRUE(recorder->setRegistryDword(root, u"Software/A", 0, u"v", 3));

  EXPECT_TRUE(recorder->deleteRegistryKeyTree(root, u"Software/A", 0));
  HKEY key = nullptr;
  EXPECT_FALSE(recorder->regOpenKey(root, u"Software/A", 0, 0, key));
  EXPECT_TRUE(recorder->regOpenKey(root, u"Software", 0, 0, key));
  EXPECT_TRUE(recorder->regCloseKey(key));

  std::vector<CowString> deleted;
  for (const Recorder::RegistryChange& change : recorder->registryChanges()) {
    // The recorder also logs attempts that failed, and those say nothing about the order in which
    // keys went away.
    if (change.kind == Recorder::RegistryChange::DeleteKey && change.succeeded) {
      deleted.push_back(change.key);
    }
  }
  EXPECT_EQ(deleted,
            (std::vector<CowString>{
                u"HKEY_LOCAL_MACHINE\\Software\\A\\B\\C", u"HKEY_LOCAL_MACHINE\\Software\\A\\B",
                u"HKEY_LOCAL_MACHINE\\Software\\A\\B2", u"HKEY_LOCAL_MACHINE\\Software\\A"}));
  EXPECT_FALSE(recorder->deleteRegistryKeyTree(root, u"Software/A", 0));
}

TEST_F(PlatformAccessTest, FindFilesListsOneFolder) {
  writeDeviceFile("Data/x.txt", "12345");
  writeDeviceFile("Data/Sub/deeper.txt", "1");
  std::unique_ptr<FileFinder> finder;
  ASSERT_TRUE(device_.findFiles(u"/Data", finder));
  std::vector<std::tuple<CowString, std::uint64_t, bool>> entries;
  // The finder already stands on the first entry when findFiles returns, so the name is read
  // before next(); a while loop on next() would lose Sub. Sub-folders are listed but not entered,
  // hence no deeper.txt.
  do {
    CowString name;
    finder->name(name);
    entries.emplace_back(name, finder->isFolder() ? 0 : finder->size(), finder->isFolder());
  } while (finder->next());
  EXPECT_EQ(entries, (std::vector<std::tuple<CowString, std::uint64_t, bool>>{
                         {u"Sub", 0, true}, {u"x.txt", 5, false}}));

  fs::create_directories(deviceFsRoot() / "Empty");
  // The finder still holds the search of Data, and a search without entries must reset it.
  EXPECT_FALSE(device_.findFiles(u"\\Empty", finder));
  EXPECT_EQ(finder, nullptr);
}

TEST_F(PlatformAccessTest, RecorderRecordsStartsRegistryChangesAndReboots) {
  // The program is a shell script that exits with its number of arguments, so the command line a b
  // gives 2.
  writeDeviceFile("Windows/tool.exe", "#!/bin/sh\nexit $#\n");
  Recorder recorder(std::make_shared<testsupport::DevicePlatformAccess>());

  std::uint32_t exitCode = 0;
  ASSERT_TRUE(recorder.executeProcess(u"\\Windows\\tool.exe", u"a b", 0x10, exitCode));
  EXPECT_EQ(exitCode, 2u);
  ASSERT_EQ(recorder.startedProcesses().size(), 1u);
  const Recorder::StartedProcess started = recorder.startedProcesses()[0];
  EXPECT_EQ(started.program, u"\\Windows\\tool.exe");
  EXPECT_EQ(started.commandLine, u"a b");
  EXPECT_EQ(started.creationFlags, 0x10u);
  EXPECT_TRUE(started.waitedFor);

  ASSERT_TRUE(
      recorder.setRegistryString(HKEY_CURRENT_USER, u"Software/P", 0, u"Name", u"x", false));
  HKEY key = nullptr;
  ASSERT_TRUE(recorder.regOpenKey(HKEY_CURRENT_USER, u"Software\\P", 0, 1, key));
  EXPECT_TRUE(recorder.regDeleteValue(key, u"Name"));
  EXPECT_FALSE(recorder.regDeleteValue(key, u"Name"));
  recorder.regCloseKey(key);
  const std::vector<Recorder::RegistryChange> changes = recorder.registryChanges();
  // setRegistryString accounts for the first two entries, the created key and the value, and the
  // two deletions for the others. Opening and closing the key leave no entry, while the deletion
  // that fails is still recorded.
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0].kind, Recorder::RegistryChange::CreateKey);
  EXPECT_EQ(changes[1].kind, Recorder::RegistryChange::SetValue);
  EXPECT_EQ(changes[1].key, u"HKEY_CURRENT_USER\\Software\\P");
  EXPECT_EQ(changes[1].valueName, u"Name");
  EXPECT_EQ(changes[1].type, REG_SZ);
  EXPECT_EQ(changes[1].data, (std::vector<std::uint8_t>{'x', 0, 0, 0}));
  EXPECT_EQ(changes[2].kind, Recorder::RegistryChange::DeleteValue);
  EXPECT_TRUE(changes[2].succeeded);
  EXPECT_FALSE(changes[3].succeeded);

  EXPECT_TRUE(recorder.reboot());
  EXPECT_EQ(recorder.rebootRequests(), 1);
}

TEST_F(PlatformAccessTest, RecorderInjectsFaults) {
  writeDeviceFile("held.txt", "held");
  writeDeviceFile("a.txt", "a");
  Recorder recorder(std::make_shared<testsupport::DevicePlatformAccess>());

  // The second write from now fails and writes nothing.
  const std::int32_t file = recorder.openFileForWrite(u"\\out.bin");
  ASSERT_NE(file, kNoFile);
  recorder.failWrite(2);
  EXPECT_EQ(recorder.writeFile(file, "one", 3), 3);
  EXPECT_EQ(recorder.writeFile(file, "two", 3), -1);
  EXPECT_EQ(recorder.getLastError(), static_cast<std::int32_t>(ERROR_WRITE_FAULT));
  // The fault strikes once: this write succeeds again, and the size of 6 is made up of the first
  // and third writes.
  EXPECT_EQ(recorder.writeFile(file, "six", 3), 3);
  std::uint64_t size = 0;
  EXPECT_TRUE(recorder.getOpenFileSize(file, size));
  EXPECT_EQ(size, 6u);
  recorder.closeFile(file);

  // A file in use can be read, not written, deleted or moved.
  recorder.reportInUse(u"/HELD.txt");
  // The path was reported with a slash and capitals and still matches, so neither case nor the
  // kind of separator matters.
  EXPECT_EQ(recorder.openFileForWrite(u"\\held.txt"), kNoFile);
  EXPECT_EQ(recorder.getLastError(), static_cast<std::int32_t>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(recorder.openFile(u"\\held.txt", 0x44, nullptr), kNoFile);
  EXPECT_FALSE(recorder.deleteFile(u"\\held.txt"));
  EXPECT_FALSE(recorder.moveFile(u"\\a.txt", u"\\held.txt"));
  EXPECT_FALSE(recorder.copyFile(u"\\a.txt", u"\\held.txt", false));
  const std::int32_t reading = recorder.openFileForRead(u"\\held.txt");
  EXPECT_NE(reading, kNoFile);
  recorder.closeFile(reading);

  // A failing move for one path only.
  recorder.failMove(u"\\b.txt");
  EXPECT_FALSE(recorder.moveFileEx(u"\\a.txt", u"\\b.txt", 1));
  EXPECT_EQ(recorder.getLastError(), static_cast<std::int32_t>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(recorder.moveFile(u"\\a.txt", u"\\c.txt"));

  // Free space and device kind as the test says.
  recorder.setFreeSpace(4096, 8192);
  std::uint64_t total = 0;
  std::uint64_t free = 0;
  // Mind the order: setFreeSpace takes the free size first, while getStoreInformation returns the
  // total first.
  EXPECT_TRUE(recorder.getStoreInformation(u"\\", total, free));
  EXPECT_EQ(free, 4096u);
  EXPECT_EQ(total, 8192u);
  recorder.forceDeviceKind(DeviceKindRx9);
  std::int32_t kind = 0;
  EXPECT_EQ(recorder.getDeviceType(kind, true), DeviceConnected);
  EXPECT_EQ(kind, DeviceKindRx9);
}

}  // namespace
}  // namespace platform
