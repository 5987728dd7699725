// Resource modules: look-ups by number and name, per module, errors, bitmaps,
// icons, strings, menus, cursors, and dialogs made from a module's template.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "shim/gdi/Gdi.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Modules.h"
#include "shim/kernel/StringResources.h"
#include "shim/user/tests/DialogTestSupport.h"

namespace dialogtest {
namespace {

// A 24-bit packed DIB of one colour.
std::vector<std::uint8_t> packedDib(int width, int height, std::uint8_t blue) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  // Rows are padded to a multiple of 4 bytes: a width of 3 needs 9 and gets 12, a width of 8 needs
  // 24 and stays there.
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  // The value fills all the bytes, so the three channels are equal and the picture is a grey. The
  // header is then copied over the front.
  std::vector<std::uint8_t> bytes(sizeof header + stride * static_cast<std::size_t>(height), blue);
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

SIZE bitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  // A bitmap that did not load gives -1 x -1, which matches none of the expected sizes.
  if (GetObjectW(bitmap, sizeof info, &info) == 0) return SIZE{-1, -1};
  return SIZE{info.bmWidth, info.bmHeight};
}

// The test bitmaps differ in size, so a loaded bitmap shows which resource it came from.
const std::vector<std::uint8_t> kWide = packedDib(8, 2, 0x10);
const std::vector<std::uint8_t> kSquare = packedDib(4, 4, 0x20);
const std::vector<std::uint8_t> kNamed = packedDib(3, 5, 0x30);
const std::vector<std::uint8_t> kSmallIcon = packedDib(16, 16, 0x40);
const std::vector<std::uint8_t> kLargeIcon = packedDib(32, 32, 0x50);
// Its header promises 100 x 100 pixels that are not there.
const std::vector<std::uint8_t> kDamaged = [] {
  std::vector<std::uint8_t> bytes = packedDib(100, 100, 0);
  // Leaves 20 bytes after the 40-byte header, where 100 rows of 300 bytes are promised.
  bytes.resize(60);
  return bytes;
}();

// The id 500 is used here and again for the module, with different bitmaps, to show that look-ups
// are kept apart.
const shim::BitmapResource kProgramBitmaps[] = {{500, kWide}, {501, kDamaged}};
const shim::StringResource kProgramStrings[] = {{7, u"program"}};
const shim::BitmapResource kModuleBitmaps[] = {{500, kSquare}, {u"IDB_Sample", kNamed}};
// A 32 x 32 icon image whose outer ring has the key colour 0xFF00FF.
const std::vector<std::uint8_t> kRingedIcon = [] {
  std::vector<std::uint8_t> bytes = packedDib(32, 32, 0x60);
  // The start of the pixels, counted back from the end. 32 pixels take 96 bytes, already a
  // multiple of 4, so the rows have no padding to allow for.
  const std::size_t pixels = bytes.size() - 32 * 32 * 3;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Skips the inside, leaving the one-pixel border to be coloured.
      if (x != 0 && y != 0 && x != 31 && y != 31) continue;
      std::uint8_t* pixel = bytes.data() + pixels + (static_cast<std::size_t>(y) * 32 + x) * 3;
      pixel[0] = 0xFF;
      pixel[1] = 0x00;
      pixel[2] = 0xFF;
    }
  }
  return bytes;
}();
// The number before each image is its edge length in pixels, matching the 16 x 16 and 32 x 32
// bitmaps.
const shim::IconImage kIconImages[] = {{16, kSmallIcon}, {32, kLargeIcon}};
const shim::IconImage kRingedIconImages[] = {{32, kRingedIcon}};
const shim::IconResource kIcons[] = {{190, kIconImages}, {191, kRingedIconImages}};
const shim::StringResource kModuleStrings[] = {{7, u"module"}};
const shim::MenuItemTemplate kPopupItems[] = {
    {u"Open", 33701, MF_STRING},
    {u"", 0, MF_SEPARATOR},
    {u"Delete", 33700, MF_GRAYED},
};
// The last number is the length of kPopupItems and has to change with it.
const shim::MenuItemTemplate kMenuItems[] = {{u"File", 0, MF_POPUP, kPopupItems, 3}};
const shim::MenuTemplate kMenus[] = {{8800, kMenuItems, 1}};
const shim::DialogItemTemplate kDialogItems[] = {
    {u"TestButton", u"OK", 0, IDOK, 10, 10, 40, 16, WS_VISIBLE | WS_TABSTOP}};
const shim::DialogTemplate kDialogs[] = {{.id = 131,
                                          .cx = 100,
                                          .cy = 50,
                                          .style = WS_POPUP,
                                          .title = u"From the module",
                                          .items = kDialogItems,
                                          .itemCount = 1}};

// Gives the program and one module their own resources. They are registered and removed around
// each test, so none sees what another added.
class ResourcesTest : public DialogTest {
 protected:
  ResourcesTest() {
    module_ = shim::registerResourceModule(u"TestResources.dll");
    // Registering a type and id twice is refused, so anything an earlier test left must go before
    // the sets are added.
    shim::unregisterResources(nullptr);
    shim::unregisterResources(module_);
    EXPECT_TRUE(shim::registerResources(
        nullptr, shim::ResourceSet{.bitmaps = kProgramBitmaps, .strings = kProgramStrings}));
    EXPECT_TRUE(shim::registerResources(module_, shim::ResourceSet{.dialogs = kDialogs,
                                                                   .menus = kMenus,
                                                                   .bitmaps = kModuleBitmaps,
                                                                   .icons = kIcons,
                                                                   .strings = kModuleStrings}));
  }
  ~ResourcesTest() override {
    // Just the resources are removed. The next constructor asks for the module by the same name
    // and gets a handle again.
    shim::unregisterResources(nullptr);
    shim::unregisterResources(module_);
  }
  HMODULE module_ = nullptr;
};

TEST_F(ResourcesTest, AResourceModuleIsALoadableModuleWithoutFunctions) {
  ASSERT_NE(module_, nullptr);
  // Names are compared without regard to case, and asking again gives the existing module. The
  // next look-up shows that ".dll" may be left out.
  EXPECT_EQ(shim::registerResourceModule(u"testresources.dll"), module_);
  EXPECT_EQ(GetModuleHandleW(u"TESTRESOURCES"), module_);
  EXPECT_EQ(LoadLibraryW(u"TestResources.dll"), module_);
  EXPECT_EQ(GetProcAddressW(module_, u"anything"), nullptr);
  // Balances the LoadLibraryW above.
  EXPECT_TRUE(FreeLibrary(module_));
  // The name of a system library cannot be taken for a resource module.
  EXPECT_EQ(shim::registerResourceModule(u"coredll.dll"), nullptr);
  EXPECT_NE(GetModuleHandleW(nullptr), module_);
}

TEST_F(ResourcesTest, EachModuleGivesItsOwnResourceOfAnId) {
  HBITMAP program = LoadBitmapW(nullptr, MAKEINTRESOURCEW(500));
  // "#500" is the text form of the number 500 and finds the same resource as MAKEINTRESOURCEW.
  HBITMAP fromModule = LoadBitmapW(module_, u"#500");
  EXPECT_EQ(bitmapSize(program).cx, 8);
  EXPECT_EQ(bitmapSize(fromModule).cx, 4);
  HBITMAP again = LoadBitmapW(module_, MAKEINTRESOURCEW(500));
  EXPECT_NE(again, fromModule);  // a new bitmap each call
  HBITMAP named = LoadBitmapW(module_, u"idb_sample");
  EXPECT_EQ(bitmapSize(named).cy, 5);
  // Since each load makes a new bitmap, the caller has to delete them one by one.
  for (HBITMAP b : {program, fromModule, again, named}) DeleteObject(b);

  WCHAR text[16] = {};
  // The result is the length without the closing zero: 7 for "program", 6 for "module".
  EXPECT_EQ(LoadStringW(nullptr, 7, text, 16), 7);
  EXPECT_EQ(std::u16string(text), u"program");
  EXPECT_EQ(LoadStringW(module_, 7, text, 16), 6);
  EXPECT_EQ(std::u16string(text), u"module");
}

// The error tells how far the look-up got: a module with no resources, then one with none of that
// type, then one that has the type but not the id.
TEST_F(ResourcesTest, FailuresSayWhatIsMissing) {
  HMODULE empty = shim::registerResourceModule(u"EmptyResources.dll");
  EXPECT_EQ(LoadBitmapW(empty, MAKEINTRESOURCEW(500)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
  // The program registered bitmaps and strings but no dialogs, so it is the type that is missing.
  EXPECT_EQ(shim::findDialogTemplate(nullptr, MAKEINTRESOURCEW(131)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(LoadBitmapW(module_, MAKEINTRESOURCEW(13041)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // After "#" a number is expected, so a real name behind it is not found.
  EXPECT_EQ(LoadBitmapW(module_, u"#IDB_Sample"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // A damaged bitmap is refused without reading past its bytes.
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(501)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);
}

TEST_F(ResourcesTest, ASecondResourceOfATypeAndIdIsRefused) {
  // Differs from the registered "IDB_Sample" in case alone, which still counts as the same name.
  const shim::BitmapResource again[] = {{u"IDB_SAMPLE", kWide}};
  const shim::StringResource newString[] = {{8, u"new"}};
  EXPECT_FALSE(
      shim::registerResources(module_, shim::ResourceSet{.bitmaps = again, .strings = newString}));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // A set is taken whole or not at all: the clash of the bitmap also keeps out string 8, which was
  // free.
  EXPECT_FALSE(shim::hasStringResource(module_, 8));
  // Here the clash lies within the set itself, not with something registered earlier.
  const shim::BitmapResource twice[] = {{900, kWide}, {900, kSquare}};
  EXPECT_FALSE(shim::registerResources(module_, shim::ResourceSet{.bitmaps = twice}));
  HBITMAP kept = LoadBitmapW(module_, u"IDB_Sample");
  // The first registration stands: 3 is the width of kNamed, where kWide would give 8.
  EXPECT_EQ(bitmapSize(kept).cx, 3);
  DeleteObject(kept);
  // Another type with the same number is no clash.
  const shim::IconResource icon500[] = {{500, kIconImages}};
  EXPECT_TRUE(shim::registerResources(module_, shim::ResourceSet{.icons = icon500}));
  EXPECT_FALSE(shim::registerResources(reinterpret_cast<HMODULE>(0x1234), shim::ResourceSet{}));
}

TEST_F(ResourcesTest, IconsMenusAndCursors) {
  HICON icon = LoadIconW(module_, MAKEINTRESOURCEW(190));
  ASSERT_NE(icon, nullptr);
  // Unlike a bitmap, a loaded icon is shared: the same handle comes back, and the test does not
  // destroy it.
  EXPECT_EQ(LoadIconW(module_, MAKEINTRESOURCEW(190)), icon);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  EXPECT_EQ(bitmapSize(info.hbmColor).cx, 32);
  // GetIconInfo hands out bitmaps that belong to the caller.
  DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);

  // The key colour of an icon image is transparent where the icon is drawn.
  HICON ringed = LoadIconW(module_, MAKEINTRESOURCEW(191));
  ASSERT_NE(ringed, nullptr);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, 40, 40);
  ReleaseDC(nullptr, screen);
  HGDIOBJ previous = SelectObject(dc, canvas);
  HBRUSH green = CreateSolidBrush(RGB(0, 128, 0));
  const RECT all{0, 0, 40, 40};
  FillRect(dc, &all, green);
  // Drawn at (4, 4), the icon covers 4 to 35 each way. The points (4, 4) and (35, 20) lie on its
  // ring and keep the green beneath; (20, 20) is inside and shows the image's grey.
  ASSERT_TRUE(DrawIcon(dc, 4, 4, ringed));
  EXPECT_EQ(GetPixel(dc, 4, 4), RGB(0, 128, 0));
  EXPECT_EQ(GetPixel(dc, 35, 20), RGB(0, 128, 0));
  EXPECT_EQ(GetPixel(dc, 20, 20), RGB(0x60, 0x60, 0x60));
  // The canvas must be out of the device context before it can be deleted.
  SelectObject(dc, previous);
  DeleteObject(green);
  DeleteObject(canvas);
  DeleteDC(dc);

  const shim::MenuTemplate* menu = shim::findMenuTemplate(module_, MAKEINTRESOURCEW(8800));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->itemCount, 1u);
  EXPECT_EQ(menu->items[0].items[2].flags, MF_GRAYED);

  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_NE(wait, nullptr);
  EXPECT_NE(wait, arrow);
  EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), wait);
  SetCursor(arrow);
  // SetCursor returns the cursor that was set before, here the arrow from the line above.
  EXPECT_EQ(SetCursor(wait), arrow);
  const std::vector<std::string> log = shim::ui::callLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "SetCursor IDC_WAIT"), log.end());
}

TEST_F(ResourcesTest, DialogsComeFromTheirModule) {
  // The program has no dialog 131. The modeless call reports that with a null window, the modal
  // one with -1.
  EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(131), nullptr, procedure(), 0), nullptr);
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(131), nullptr, procedure(), 0), -1);
  HWND dialog = CreateDialogParamW(module_, u"#131", nullptr, procedure(), 0);
  ASSERT_NE(dialog, nullptr);
  // An open dialog is found by its id together with its module, so the same id under the program
  // finds nothing.
  EXPECT_EQ(shim::ui::findDialog(131, module_), dialog);
  EXPECT_EQ(shim::ui::findDialog(131, GetModuleHandleW(nullptr)), nullptr);
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace dialogtest
