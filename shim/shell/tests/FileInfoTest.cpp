// SHGetFileInfoW: type names, display names, attributes and icons.
#include <gtest/gtest.h>

#include <fstream>

#include "shim/gdi/Gdi.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/shell/FileInfo.h"
#include "testsupport/UiTest.h"

namespace {

// Gives each test one real directory, \Docs, and one real file in it, \Docs\a.txt, so that lookups
// on disk can be set against those that go by the passed attributes alone.
class FileInfoTest : public testsupport::UiTest {
 protected:
  FileInfoTest() {
    std::filesystem::create_directories(deviceFsRoot() / "Docs");
    std::ofstream(deviceFsRoot() / "Docs" / "a.txt") << "a";
  }
};

TEST_F(FileInfoTest, TypeAndDisplayNames) {
  struct Case {
    const char16_t* path;
    DWORD attributes;
    UINT extraFlags;
    bool succeeds;
    const char16_t* type;
    const char16_t* name;
  };
  constexpr UINT kUse = SHGFI_USEFILEATTRIBUTES;
  // Without kUse the path must exist; with it the attributes argument decides and the disk does
  // not matter, so \Docs\missing.doc fails in one row and is a "DOC File" in the next. The type is
  // the last extension in capitals: archive.tar.gz gives "GZ File", and README, having none, plain
  // "File". The temporary bit means a storage card only together with the directory bit.
  const Case cases[] = {
      {u"\\Docs", 0, 0, true, u"File Folder", u"Docs"},
      {u"\\Storage Card\\", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY, kUse, true,
       u"Storage Card", u"Storage Card"},
      {u"\\Docs\\a.txt", 0, 0, true, u"TXT File", u"a.txt"},
      {u"\\Elsewhere\\B.TXT", FILE_ATTRIBUTE_NORMAL, kUse, true, u"TXT File", u"B.TXT"},
      {u"README", FILE_ATTRIBUTE_NORMAL, kUse, true, u"File", u"README"},
      {u"\\Temp\\archive.tar.gz", FILE_ATTRIBUTE_TEMPORARY, kUse, true, u"GZ File",
       u"archive.tar.gz"},
      {u"\\Docs\\missing.doc", 0, 0, false, u"", u""},
      {u"\\Docs\\missing.doc", FILE_ATTRIBUTE_NORMAL, kUse, true, u"DOC File", u"missing.doc"},
  };
  for (const Case& c : cases) {
    // Copying each char16_t into a char is enough here because the paths in the table are plain
    // ASCII.
    SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
    // A zeroed record for each row keeps one row's strings out of the next, and lets the failing
    // row expect empty strings.
    SHFILEINFOW info{};
    const DWORD_PTR answer =
        SHGetFileInfoW(c.path, c.attributes, &info, sizeof info,
                       SHGFI_TYPENAME | SHGFI_DISPLAYNAME | SHGFI_ATTRIBUTES | c.extraFlags);
    EXPECT_EQ(answer != 0, c.succeeds);
    EXPECT_EQ(std::u16string(info.szTypeName), c.type);
    EXPECT_EQ(std::u16string(info.szDisplayName), c.name);
  }
  SHFILEINFOW info{};
  EXPECT_NE(SHGetFileInfoW(u"\\Docs", 0, &info, sizeof info, SHGFI_ATTRIBUTES), 0u);
  EXPECT_EQ(info.dwAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  // A size one byte short is refused although \Docs exists, so the error comes from the size and
  // not from the path.
  EXPECT_EQ(SHGetFileInfoW(u"\\Docs", 0, &info, sizeof info - 1, SHGFI_TYPENAME), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FileInfoTest, IconsBySizeAndType) {
  // The checks inside are EXPECT and not ASSERT, because ASSERT leaves with a bare return and this
  // lambda returns a value. The caller owns the icon in the returned record.
  auto icon = [](const char16_t* path, DWORD attributes, UINT size) {
    SHFILEINFOW info{};
    EXPECT_NE(SHGetFileInfoW(path, attributes, &info, sizeof info,
                             SHGFI_ICON | SHGFI_USEFILEATTRIBUTES | size),
              0u);
    return info;
  };
  const SHFILEINFOW first = icon(u"one.txt", FILE_ATTRIBUTE_NORMAL, SHGFI_SMALLICON);
  const SHFILEINFOW second = icon(u"two.TXT", FILE_ATTRIBUTE_NORMAL, SHGFI_LARGEICON);
  const SHFILEINFOW folder = icon(u"Docs", FILE_ATTRIBUTE_DIRECTORY, SHGFI_SMALLICON);
  const SHFILEINFOW card =
      icon(u"Card", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY, SHGFI_SMALLICON);
  // The icon index follows the type, not the size or the letter case: one.txt asked small and
  // two.TXT asked large share it.
  EXPECT_EQ(first.iIcon, second.iIcon);
  EXPECT_NE(folder.iIcon, card.iIcon);
  EXPECT_NE(folder.iIcon, first.iIcon);
  EXPECT_NE(first.hIcon, second.hIcon) << "a new icon each call";

  struct Expected {
    const SHFILEINFOW* info;
    int size;
  };
  for (const Expected& e : {Expected{&first, GetSystemMetrics(SM_CXSMICON)},
                            Expected{&second, GetSystemMetrics(SM_CXICON)}}) {
    ICONINFO parts{};
    ASSERT_TRUE(GetIconInfo(e.info->hIcon, &parts));
    BITMAP bitmap{};
    // The colour bitmap has the icon's real size, which is how the small and large requests are
    // told apart. GetIconInfo hands over both bitmaps, so both are deleted below.
    GetObjectW(parts.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, e.size);
    EXPECT_EQ(bitmap.bmHeight, e.size);
    DeleteObject(parts.hbmColor);
    DeleteObject(parts.hbmMask);
  }
  // Four calls gave four icons, so each handle must still be valid when its turn to be destroyed
  // comes.
  for (const SHFILEINFOW* info : {&first, &second, &folder, &card}) {
    EXPECT_TRUE(DestroyIcon(info->hIcon));
  }
}

}  // namespace
