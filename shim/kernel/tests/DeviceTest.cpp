/*
 * Checks the translation between device paths and host paths, and the module file name built on
 * it. The tests lay out real files, folders and links below the device's fs/ folder, then resolve
 * device paths and compare the host path, the device path and the flags for existence. Names match
 * without regard to case, and a result carries the spelling found on disk. The later tests change
 * folders between lookups, also from a forked process, to show that remembered names do not go
 * stale.
 */
#include "shim/kernel/Device.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Modules.h"
#include "testsupport/DeviceFixture.h"

namespace {

namespace fs = std::filesystem;

class DevicePaths : public testsupport::DeviceTest {
 protected:
  // Creates the file with its parent folders under fs/ in exactly the spelling given, which is the
  // one that lookups must return.
  void touch(const fs::path& relative) {
    fs::create_directories((deviceFsRoot() / relative).parent_path());
    std::ofstream(deviceFsRoot() / relative) << "x";
  }
};

TEST_F(DevicePaths, DeviceFolderFollowsTheEnvironment) {
  EXPECT_EQ(shim::deviceFolder(), deviceFolder());
  EXPECT_EQ(shim::deviceFsRoot(), deviceFsRoot());
  EXPECT_TRUE(fs::is_directory(deviceFsRoot()));
  {
    testsupport::ScratchDevice other;
    // The folder is worked out again at each call, so a second device takes over while it lives
    // and the first returns after it.
    EXPECT_EQ(shim::deviceFolder(), other.folder());
  }
  EXPECT_EQ(shim::deviceFolder(), deviceFolder());
}

TEST_F(DevicePaths, SpellingsOfOnePathReachTheSameFile) {
  touch("Program Files/App/x.txt");
  const fs::path expected = deviceFsRoot() / "Program Files" / "App" / "x.txt";
  // In the last spelling "sub" does not exist: "sub\.." is cancelled in the text without a look at
  // the disk.
  for (const char16_t* path :
       {u"\\Program Files\\App\\x.txt", u"/program files/APP/X.TXT",
        u"Program Files\\App\\.\\x.txt", u"\\\\Program Files//App\\sub\\..\\x.txt"}) {
    std::optional<shim::ResolvedPath> resolved = shim::resolveDevicePath(path);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->host, expected);
    EXPECT_EQ(resolved->device, u"\\Program Files\\App\\x.txt");
    EXPECT_TRUE(resolved->exists);
  }
}

TEST_F(DevicePaths, DotDotNeverLeavesTheRoot) {
  // In the third path the first ".." removes "a" and the second finds nothing left to remove, so
  // it stays at the root.
  for (const char16_t* path :
       {u"\\..\\..\\etc\\passwd", u"../../../etc/passwd", u"a\\..\\..\\etc\\passwd"}) {
    EXPECT_EQ(shim::hostPathOf(path), deviceFsRoot() / "etc" / "passwd") << shim::toUtf8(path);
  }
  std::optional<shim::ResolvedPath> root = shim::resolveDevicePath(u"\\..");
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->isVolumeRoot);
  EXPECT_EQ(root->device, u"\\");
}

TEST_F(DevicePaths, RefusesNamesTheDeviceCannotHold) {
  // The length is given because the constructor would otherwise stop at the NUL within the text.
  const std::u16string withNul(u"a\0b", 3);
  const std::u16string badSurrogate = std::u16string(u"\\bad") + char16_t(0xD800);
  for (std::u16string_view path :
       {std::u16string_view(withNul), std::u16string_view(u"\\a:b"),
        std::u16string_view(u"\\x\\*.txt"), std::u16string_view(badSurrogate)}) {
    SetLastError(0);
    EXPECT_FALSE(shim::resolveDevicePath(path));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
  // A name that is too long has an error code of its own, apart from the one for characters that
  // are not allowed.
  EXPECT_FALSE(shim::resolveDevicePath(std::u16string(300, u'a')));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(DevicePaths, MissingComponentsKeepTheirCaseAndReportTheParent) {
  touch("Docs/readme");
  std::optional<shim::ResolvedPath> fresh = shim::resolveDevicePath(u"\\DOCS\\MixedCase.Txt");
  ASSERT_TRUE(fresh);
  // "DOCS" takes the spelling on disk, while the missing last name keeps the caller's, as a file
  // created there would.
  EXPECT_EQ(fresh->host, deviceFsRoot() / "Docs" / "MixedCase.Txt");
  EXPECT_FALSE(fresh->exists);
  EXPECT_TRUE(fresh->parentExists);

  std::optional<shim::ResolvedPath> deep = shim::resolveDevicePath(u"\\docs\\New\\file");
  ASSERT_TRUE(deep);
  // The parent meant is the folder directly above the last name: "docs" exists, but "New" does
  // not.
  EXPECT_FALSE(deep->parentExists);
  // A file is no folder: nothing lies below it.
  std::optional<shim::ResolvedPath> belowFile = shim::resolveDevicePath(u"\\docs\\readme\\x");
  ASSERT_TRUE(belowFile);
  EXPECT_FALSE(belowFile->parentExists);
}

TEST_F(DevicePaths, SymbolicLinksAreNotFollowed) {
  fs::create_directories(deviceFolder() / "outside");
  std::ofstream(deviceFolder() / "outside" / "passwd") << "secret";
  fs::create_directory_symlink(deviceFolder() / "outside", shim::deviceFsRoot() / "out");
  // The target exists on the host, so a false "exists" can only come from not following the link.
  // The call itself still succeeds, since the path is well formed.
  std::optional<shim::ResolvedPath> through = shim::resolveDevicePath(u"\\out\\passwd");
  ASSERT_TRUE(through);
  EXPECT_FALSE(through->exists);
  EXPECT_FALSE(through->parentExists);
  std::optional<shim::ResolvedPath> link = shim::resolveDevicePath(u"\\OUT");
  ASSERT_TRUE(link);
  // A link as the last name is seen as an entry of its own; only passing through it is refused.
  EXPECT_TRUE(link->exists);

  // Deeper paths, whose folders are first tried in one look: a link at the
  // start, in the middle or at the end of the chain stops them all the same.
  fs::create_directories(deviceFolder() / "outside" / "sub");
  std::ofstream(deviceFolder() / "outside" / "sub" / "key") << "secret";
  fs::create_directories(shim::deviceFsRoot() / "in" / "deep");
  fs::create_directory_symlink(deviceFolder() / "outside", shim::deviceFsRoot() / "in" / "out");
  // This link leads straight to the folder that holds "key", so it is the last folder of its
  // chain.
  fs::create_directory_symlink(deviceFolder() / "outside" / "sub",
                               shim::deviceFsRoot() / "in" / "deep" / "sub");
  for (const char16_t* path :
       {u"\\out\\sub\\key", u"\\in\\out\\sub\\key", u"\\in\\deep\\sub\\key"}) {
    std::optional<shim::ResolvedPath> deep = shim::resolveDevicePath(path);
    ASSERT_TRUE(deep);
    EXPECT_FALSE(deep->exists) << shim::toUtf8(path);
    EXPECT_FALSE(deep->parentExists) << shim::toUtf8(path);
  }
}

TEST_F(DevicePaths, DeepPathsAreFoundAsSpeltAndInAnyCase) {
  touch("Docs/Sub/Deep/readme");
  // The first path matches the disk as it stands and the second only without regard to case; both
  // must give the same result.
  for (const char16_t* path : {u"\\Docs\\Sub\\Deep\\readme", u"\\docs\\SUB\\deep\\README"}) {
    std::optional<shim::ResolvedPath> found = shim::resolveDevicePath(path);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->exists);
    EXPECT_EQ(found->host, deviceFsRoot() / "Docs" / "Sub" / "Deep" / "readme");
    EXPECT_EQ(found->device, u"\\Docs\\Sub\\Deep\\readme");
  }
  std::optional<shim::ResolvedPath> fresh = shim::resolveDevicePath(u"\\Docs\\Sub\\Deep\\New.txt");
  ASSERT_TRUE(fresh);
  // Here the folders are found as spelt and only the last name is missing, which must not make the
  // parent count as missing.
  EXPECT_FALSE(fresh->exists);
  EXPECT_TRUE(fresh->parentExists);
  EXPECT_EQ(fresh->device, u"\\Docs\\Sub\\Deep\\New.txt");
}

// A folder's names are kept between lookups: a large folder's at once, a
// small one's when it is looked up again. Whatever changes the folder
// meanwhile (here the host side, as another program would) is seen at the
// next lookup, and so is a folder put in place of the one kept.
TEST_F(DevicePaths, AFolderIsSeenAsOthersChangeIt) {
  // The host name found for the device path, or "" when nothing is there.
  const auto found = [](const std::u16string& path) -> std::string {
    std::optional<shim::ResolvedPath> resolved = shim::resolveDevicePath(path);
    if (!resolved || !resolved->exists) return "";
    return resolved->host.filename().string();
  };
  // One size for a large folder and one for a small folder, each under a name of its own, so the
  // rounds share nothing.
  for (const int entries : {100, 3}) {
    SCOPED_TRACE(entries);
    const std::string name = "Folder" + std::to_string(entries);
    const std::u16string device = u"\\" + shim::fromUtf8(name) + u"\\";
    const auto in = [&](const char16_t* file) { return device + file; };
    const auto fill = [&] {
      for (int i = 0; i < entries; ++i) touch(name + "/item" + std::to_string(i) + ".dat");
    };
    fill();
    const fs::path folder = deviceFsRoot() / name;
    // This lookup fails, but it lets the folder's names be remembered before the next line changes
    // them.
    EXPECT_EQ(found(in(u"NEW.TXT")), "");
    touch(name + "/new.txt");
    EXPECT_EQ(found(in(u"NEW.TXT")), "new.txt");
    // A rename leaves the number of entries as it was, so a count could not give the change away.
    fs::rename(folder / "new.txt", folder / "New2.txt");
    EXPECT_EQ(found(in(u"NEW.TXT")), "");
    EXPECT_EQ(found(in(u"new2.TXT")), "New2.txt");
    fs::remove(folder / "New2.txt");
    EXPECT_EQ(found(in(u"new2.txt")), "");
    // Of two spellings, the smaller host name, whichever came first.
    touch(name + "/b.TXT");
    // "B" sorts before "b" by its code (0x42 against 0x62), so this later file wins over the
    // earlier one.
    touch(name + "/B.txt");
    EXPECT_EQ(found(in(u"b.txt")), "B.txt");
    fs::remove(folder / "B.txt");
    EXPECT_EQ(found(in(u"b.txt")), "b.TXT");

    // Another folder in the same place.
    fs::rename(folder, deviceFsRoot() / (name + "-old"));
    fill();
    touch(name + "/fresh.txt");
    EXPECT_EQ(found(in(u"FRESH.TXT")), "fresh.txt");
    // "b.TXT" went away with the old folder; names remembered by path alone would still find it.
    EXPECT_EQ(found(in(u"B.TXT")), "");
  }

  // A forked child looks on its own: what it sees is not taken from what
  // this process sees later.
  const fs::path big = deviceFsRoot() / "Folder100";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status, since a failed check in it would not reach this
  // process. It leaves with _exit, which skips the destructors and exit handlers that belong to
  // the parent's run.
  if (child == 0) {
    std::ofstream(big / "child.txt") << "x";
    ::_exit(found(u"\\Folder100\\CHILD.TXT") == "child.txt" ? 0 : 1);
  }
  int status = 0;
  // Waiting also makes sure that the child's file is there before this process looks for it.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(found(u"\\Folder100\\CHILD.TXT"), "child.txt");
}

TEST_F(DevicePaths, TheProgramFolderIsTheStorageCard) {
  const fs::path program = shim::runningProgramHostPath();
  // The storage card is the folder of the running program on the host, not a folder within fs/.
  EXPECT_EQ(shim::hostPathOf(u"\\storage card\\x"), program.parent_path() / "x");
  EXPECT_EQ(shim::devicePathOf(program),
            u"\\Storage Card\\" + shim::fromUtf8(program.filename().string()));
  EXPECT_EQ(shim::devicePathOf(deviceFsRoot() / "a" / "b"), u"\\a\\b");
  EXPECT_EQ(shim::devicePathOf(deviceFsRoot()), u"\\");
  // A host path outside the device's folders has no device path.
  EXPECT_FALSE(shim::devicePathOf("/etc/passwd"));

  shim::setStorageFolderProvider([this] {
    return std::vector<shim::StorageFolder>{{u"SD Card", deviceFolder() / "sd"}};
  });
  EXPECT_EQ(shim::hostPathOf(u"/sd card/y"), deviceFolder() / "sd" / "y");
  // The provider holds this test's "this" pointer, so it must be taken out before the test object
  // goes away.
  shim::setStorageFolderProvider({});
}

TEST_F(DevicePaths, ModuleFileNameIsTheDevicePathAtFullLength) {
  const std::u16string expected = *shim::devicePathOf(shim::runningProgramHostPath());
  char16_t buffer[1024];
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 1024), expected.size());
  EXPECT_EQ(std::u16string(buffer), expected);
  // The handle of the program itself names the same module as a null handle.
  EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr), buffer, 1024), expected.size());
  char16_t small[5];
  // When the name does not fit, the result is the buffer's size, and the buffer holds the first
  // four characters and a NUL.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(small), expected.substr(0, 4));
}

}  // namespace
