/*
 * Runs the registry calls against the registry of a scratch device and checks what they store,
 * list, refuse and delete. Tests reach keys through the fixture's helpers, which create or open a
 * key, set a DWORD and collect names; the handle a helper hands out is the test's to close. Two
 * tests also start the helper program, so that a second process works on the same stored registry.
 * One test writes a profile before its first registry call, because the profile supplies initial
 * values.
 */
#include "shim/kernel/Registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shim/kernel/Errors.h"
#include "shim/kernel/tests/HelperProcess.h"
#include "shim/kernel/tests/RegistrySamples.h"
#include "testsupport/DeviceFixture.h"

namespace {

class RegistryTest : public testsupport::DeviceTest {
 protected:
  // Makes the whole path at once, parents included, as with Software\Parent\Child. A failure is
  // recorded but does not stop the test, since ASSERT cannot be used in a function that returns a
  // value. Pass a disposition only where it matters whether the key was new.
  HKEY create(HKEY root, const char16_t* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, disposition),
              ERROR_SUCCESS);
    return key;
  }

  // Hands back the result code unchecked, because some tests expect the key to be missing. Callers
  // that need the key must assert ERROR_SUCCESS themselves.
  LONG open(HKEY root, const char16_t* path, HKEY& key) {
    return RegOpenKeyExW(root, path, 0, KEY_READ, &key);
  }

  // A failed ASSERT leaves only this helper; the calling test carries on with its next statement.
  void setDword(HKEY key, const char16_t* name, DWORD value) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof(value)),
              ERROR_SUCCESS);
  }

  std::vector<std::u16string> subKeyNames(HKEY key) {
    return enumeratedNames([key](DWORD index, char16_t* name, DWORD* length) {
      return RegEnumKeyExW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
    });
  }

  std::vector<std::u16string> valueNames(HKEY key) {
    return enumeratedNames([key](DWORD index, char16_t* name, DWORD* length) {
      return RegEnumValueW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
    });
  }

  // The names an enumeration call reports for index 0, 1, ... until
  // ERROR_NO_MORE_ITEMS.
  template <typename Enumerate>
  std::vector<std::u16string> enumeratedNames(Enumerate enumerate) {
    std::vector<std::u16string> names;
    // The loop has no upper bound of its own: it relies on the call to report the end or an error.
    for (DWORD index = 0;; ++index) {
      char16_t name[256];
      // Set afresh in each round, because the call replaces the capacity with the length of the
      // name it found. Kept outside the loop, a short name would shrink the buffer offered for the
      // next one.
      DWORD length = 256;
      const LONG result = enumerate(index, name, &length);
      if (result == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(result, ERROR_SUCCESS);
      // EXPECT does not leave the loop, so this break does; without it an error that repeats for
      // each index would never end.
      if (result != ERROR_SUCCESS) break;
      // On success the length excludes the terminator, so it is exactly the size of the string.
      names.emplace_back(name, length);
    }
    return names;
  }
};

// Data crosses the process boundary both ways: the child checks what this process wrote, then this
// process reads what the child added.
TEST_F(RegistryTest, EveryTypeRoundTripsThroughASecondProcess) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"Software\\Korvan\\Samples");
  ASSERT_EQ(registrysamples::writeAll(key), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // The child reads every value back byte for byte and writes one of its own.
  EXPECT_EQ(
      helperprocess::wait(helperprocess::start({"check-samples", "Software\\Korvan\\Samples"})), 0);

  ASSERT_EQ(open(HKEY_LOCAL_MACHINE, u"Software\\Korvan\\Samples", key), ERROR_SUCCESS);
  // Looks up the samples by name, so the additional FromChild value does not disturb it.
  EXPECT_TRUE(registrysamples::checkAll(key));
  DWORD value = 0;
  DWORD size = sizeof(value);
  EXPECT_EQ(
      RegQueryValueExW(key, u"FromChild", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(value, 7u);
  RegCloseKey(key);
  EXPECT_TRUE(std::filesystem::exists(deviceFolder() / "registry.db"));
}

// Three writers fill a key each, two from child processes and one from a thread here. As no two
// share a key, a count below 150 means that one writer's change was lost when another's was
// stored.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr unsigned kCount = 150;
  const pid_t first =
      helperprocess::start({"write-many", "Software\\First", std::to_string(kCount)});
  const pid_t second =
      helperprocess::start({"write-many", "Software\\Second", std::to_string(kCount)});
  // A thread of this process writes at the same time.
  std::thread third([&] {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Software\\Third");
    for (DWORD i = 0; i < kCount; ++i) {
      // Each i below 150 needs a name of its own, since a repeated name would replace a value and
      // lower the count. The first letter is the remainder and the second the quotient: 27 gives
      // ValueBB and 149 gives ValueTF.
      const std::u16string name = u"Value" + std::u16string(1, char16_t(u'A' + i % 26)) +
                                  std::u16string(1, char16_t(u'A' + i / 26));
      setDword(key, name.c_str(), i);
    }
    RegCloseKey(key);
  });
  // Nothing between the start of the thread and its join may leave the test, because destroying a
  // joinable std::thread ends the process. Hence EXPECT and not ASSERT here.
  EXPECT_EQ(helperprocess::wait(first), 0);
  EXPECT_EQ(helperprocess::wait(second), 0);
  third.join();

  for (const char16_t* path : {u"Software\\First", u"Software\\Second", u"Software\\Third"}) {
    HKEY key = nullptr;
    ASSERT_EQ(open(HKEY_LOCAL_MACHINE, path, key), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, kCount);
    RegCloseKey(key);
  }
}

// Follows the in-out size arguments through queries and enumeration. Data sizes are in bytes and
// include the stored terminator, here 11 units or 22 bytes; name lengths are in char16_t units.
TEST_F(RegistryTest, ShortBuffersReportTheSizeNeeded) {
  HKEY key = create(HKEY_CURRENT_USER, u"Software\\Sizes");
  const char16_t text[] = u"0123456789";
  ASSERT_EQ(
      RegSetValueExW(key, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
      ERROR_SUCCESS);
  // Longer than the 256 units of the name buffer below, so that enumerating it has to fail first.
  const std::u16string longName(300, u'n');
  setDword(key, longName.c_str(), 1);

  // Size query without a buffer, then a short buffer, then the right one.
  DWORD type = 0;
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, sizeof(text));
  BYTE buffer[64] = {};
  // Four bytes cannot hold the 22. The failing call puts 22 into size, and the next query passes
  // that on unchanged as its capacity, which is within the 64 bytes of the buffer.
  size = 4;
  EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, nullptr, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof(text));
  EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), text);

  // Enumeration: a short data buffer, then a name that needs more than 255 units.
  char16_t name[256];
  DWORD nameLength = 256;
  size = 2;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &nameLength, nullptr, &type, buffer, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof(text));
  // The call before used this variable for its own answer, so the capacity is stated again.
  nameLength = 256;
  EXPECT_EQ(RegEnumValueW(key, 1, name, &nameLength, nullptr, &type, nullptr, nullptr),
            ERROR_MORE_DATA);
  // When the buffer is too short, the length includes the terminator (301), so it can size the
  // next buffer directly. After success it excludes it (300).
  EXPECT_EQ(nameLength, 301u);
  std::vector<char16_t> wide(nameLength);
  EXPECT_EQ(RegEnumValueW(key, 1, wide.data(), &nameLength, nullptr, &type, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(nameLength, 300u);
  EXPECT_EQ(std::u16string(wide.data()), longName);
  nameLength = 256;
  EXPECT_EQ(RegEnumValueW(key, 2, name, &nameLength, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);

  // The longest name is counted without its terminator, while the largest data is the 22 bytes of
  // Text, terminator included; the DWORD has only 4.
  DWORD maxName = 0;
  DWORD maxData = 0;
  EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &maxName, &maxData, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(maxName, 300u);
  EXPECT_EQ(maxData, sizeof(text));
  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirSpelling) {
  DWORD disposition = 0;
  // The leading and the doubled backslash add no empty key names: the plain path below reaches the
  // same key. That path also differs in the case of a letter outside ASCII, so folding only A to Z
  // would create a second key.
  HKEY created = create(HKEY_LOCAL_MACHINE, u"\\Software\\\u00C4rger/Zwei", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  setDword(created, u"MixedValue", 1);
  RegCloseKey(created);

  HKEY again = create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\\u00E4RGER/zwei", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  setDword(again, u"MIXEDVALUE", 2);  // replaces the value, keeps its spelling
  EXPECT_EQ(valueNames(again), std::vector<std::u16string>{u"MixedValue"});
  RegCloseKey(again);

  HKEY software = nullptr;
  ASSERT_EQ(open(HKEY_LOCAL_MACHINE, u"software", software), ERROR_SUCCESS);
  // "/" is part of the name, not a separator.
  EXPECT_EQ(subKeyNames(software), std::vector<std::u16string>{u"\u00C4rger/Zwei"});
  // Were the slash a separator, a key with just the first part of the name would exist and this
  // open would succeed.
  HKEY missing = nullptr;
  EXPECT_EQ(open(software, u"\u00C4rger", missing), ERROR_FILE_NOT_FOUND);
  RegCloseKey(software);
}

// The three names tell creation order from any sorting: ignoring case they would sort as alpha,
// Mike, Zulu, and by code unit as Mike, Zulu, alpha.
TEST_F(RegistryTest, ListsInOrderOfCreation) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"Software\\Order");
  for (const char16_t* name : {u"Zulu", u"alpha", u"Mike"}) {
    // A subkey and a value of the same name live side by side in one key.
    RegCloseKey(create(key, name));
    setDword(key, name, 1);
  }
  // Writing to an existing value under another spelling must neither move it to the end nor rename
  // it.
  setDword(key, u"ALPHA", 5);
  const std::vector<std::u16string> expected{u"Zulu", u"alpha", u"Mike"};
  EXPECT_EQ(subKeyNames(key), expected);
  EXPECT_EQ(valueNames(key), expected);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeletesOnlyKeysWithoutSubKeys) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"Software\\Parent\\Child");
  setDword(key, u"Value", 1);
  // Parent is refused because Child is below it. Child itself can go although it holds a value and
  // a handle to it is still open.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Parent"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\parent\\CHILD"), ERROR_SUCCESS);
  // The open handle now names a deleted key.
  EXPECT_EQ(RegSetValueExW(key, u"Other", 0, REG_NONE, nullptr, 0), ERROR_KEY_DELETED);
  // A handle outlives its key and still has to be closed.
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Parent"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Parent"), ERROR_FILE_NOT_FOUND);
  // An empty path names the root itself, which cannot be deleted.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
  // A re-created key of the same name starts empty.
  key = create(HKEY_LOCAL_MACHINE, u"Software\\Parent\\Child");
  // Starts at 1 so that a call that leaves it alone would not pass for an empty key.
  DWORD values = 1;
  EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 0u);
  setDword(key, u"Value", 1);
  EXPECT_EQ(RegDeleteValueW(key, u"VALUE"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, u"Value"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, RefusesBadHandlesAndArguments) {
  HKEY key = create(HKEY_LOCAL_MACHINE, u"Software\\Handles");
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  // The code is both returned and left as the last error.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The handle is closed as well, yet the missing data is what gets reported: four bytes are
  // announced with a null pointer. The next call has no such conflict, so there the handle error
  // shows.
  EXPECT_EQ(RegSetValueExW(key, u"x", 0, REG_DWORD, nullptr, 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(key, u"x", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
  // A predefined root was never opened, but closing it still counts as success.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  // One unit more than the 255 that Windows allows for a key name.
  const std::u16string tooLong(256, u'k');
  HKEY ignored = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, tooLong.c_str(), 0, nullptr, 0, 0, nullptr,
                            &ignored, nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, SeedsProfileValuesOnceOnly) {
  {
    // The inner block closes the stream, so the text is in the file before the first registry call
    // reads it.
    std::ofstream profile(deviceFolder() / "profile.ini");
    profile << "[Registry HKEY_LOCAL_MACHINE\\Platform]\n"
               "Name=sz:RX6 Platform\n"
               "Count=dword:0x10\n"
               "[Registry HKLM\\Ident]\n"
               "Names=multi_sz:\"a\",\"b\"\n"
               "Blob=hex:01,ff\n";
  }
  HKEY key = nullptr;
  ASSERT_EQ(open(HKEY_LOCAL_MACHINE, u"Platform", key), ERROR_SUCCESS);
  char16_t name[64] = {};
  DWORD size = sizeof(name);
  EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"RX6 Platform");
  DWORD count = 0;
  size = sizeof(count);
  EXPECT_EQ(
      RegQueryValueExW(key, u"Count", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(count, 16u);
  // Changes one seeded value and deletes the other, to see below that neither is seeded again.
  setDword(key, u"Count", 99);
  RegDeleteValueW(key, u"Name");
  RegCloseKey(key);

  // The profile is read again (new content), yet changed values stay changed.
  {
    std::ofstream profile(deviceFolder() / "profile.ini", std::ios::app);
    profile << "[Screen]\nWidth=640\n";
  }
  ASSERT_EQ(open(HKEY_LOCAL_MACHINE, u"Platform", key), ERROR_SUCCESS);
  // size holds the byte count from the last query and is reset before each use as a capacity.
  size = sizeof(count);
  EXPECT_EQ(
      RegQueryValueExW(key, u"Count", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size),
      ERROR_SUCCESS);
  // Seeding a second time would give 16 again and bring Name back.
  EXPECT_EQ(count, 99u);
  EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);

  ASSERT_EQ(open(HKEY_LOCAL_MACHINE, u"Ident", key), ERROR_SUCCESS);
  BYTE data[32] = {};
  size = sizeof(data);
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Names", nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  // Two strings and the closing terminator make five units: a, 0, b, 0, 0. The explicit lengths
  // are needed because a string built from the pointer alone would stop after the first a.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data), size / 2),
            std::u16string(u"a\0b\0\0", 5));
  size = sizeof(data);
  EXPECT_EQ(RegQueryValueExW(key, u"Blob", nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(data[1], 0xFF);
  RegCloseKey(key);
}

TEST_F(RegistryTest, EachDeviceHasItsOwnRegistry) {
  HKEY key = create(HKEY_CURRENT_USER, u"Software\\Mine");
  RegCloseKey(key);
  {
    // While it lives, the scratch device takes the place of the fixture's device; the end of the
    // block brings the first one back. The checks after it depend on that.
    testsupport::ScratchDevice other;
    HKEY missing = nullptr;
    EXPECT_EQ(open(HKEY_CURRENT_USER, u"Software\\Mine", missing), ERROR_FILE_NOT_FOUND);
    RegCloseKey(create(HKEY_CURRENT_USER, u"Software\\Theirs"));
  }
  ASSERT_EQ(open(HKEY_CURRENT_USER, u"Software\\Mine", key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(open(HKEY_CURRENT_USER, u"Software\\Theirs", key), ERROR_FILE_NOT_FOUND);
}

}  // namespace
