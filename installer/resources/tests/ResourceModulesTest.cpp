// The program's and the keyboard's resource modules: every placeholder of the
// tables loads at its size with the key colour in its corner.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "installer/resources/AppResources.h"
#include "installer/resources/KeyboardResources.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Modules.h"
#include "shim/kernel/SystemInfo.h"

namespace installer::resources {
namespace {

struct Row {
  bool icon;
  std::string id;
  int width;
  int height;
};

std::vector<Row> readTable(const std::string& name) {
  std::ifstream in(std::string(KORVAN_SOURCE_DIR) + "/installer/resources/" + name);
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Row row{};
    std::string first;
    fields >> first;
    row.icon = first == "icon";
    if (row.icon) {
      fields >> row.id >> row.width;
      row.height = row.width;
    } else {
      row.id = first;
      fields >> row.width >> row.height;
    }
    rows.push_back(row);
  }
  return rows;
}

std::u16string nameOf(const std::string& id) {
  return id.find_first_not_of("0123456789") == std::string::npos ? u"#" + shim::fromUtf8(id)
                                                                 : shim::fromUtf8(id);
}

// Checks a bitmap's size and its top-left pixel.
void expectPlaceholder(HBITMAP bitmap, const Row& row) {
  ASSERT_NE(bitmap, nullptr) << row.id;
  BITMAP info{};
  ASSERT_NE(GetObjectW(bitmap, sizeof info, &info), 0);
  EXPECT_EQ(info.bmWidth, row.width) << row.id;
  EXPECT_EQ(info.bmHeight, row.height) << row.id;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0xFF, 0x00, 0xFF)) << row.id;
  EXPECT_NE(GetPixel(dc, row.width / 2, row.height / 3), RGB(0xFF, 0x00, 0xFF)) << row.id;
  SelectObject(dc, old);
  DeleteDC(dc);
}

class ResourceModulesTest : public ::testing::Test {
 protected:
  ResourceModulesTest() {
    shim::unregisterResources(nullptr);
    shim::unregisterResources(shim::registerResourceModule(kKeyboardModuleName));
  }
  ~ResourceModulesTest() override {
    shim::unregisterResources(nullptr);
    shim::unregisterResources(shim::registerResourceModule(kKeyboardModuleName));
  }
};

TEST_F(ResourceModulesTest, EveryPlaceholderOfTheProgramLoadsAtItsSize) {
  ASSERT_TRUE(registerAppResources());
  EXPECT_FALSE(registerAppResources());
  for (const Row& row : readTable("placeholder-bitmaps.txt")) {
    if (row.icon) continue;
    HBITMAP bitmap = LoadBitmapW(nullptr, nameOf(row.id).c_str());
    expectPlaceholder(bitmap, row);
    DeleteObject(bitmap);
  }
  // Only the QVGA member of a set is there: the others fail and the callers'
  // fallbacks run.
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(13041)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(190));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  expectPlaceholder(info.hbmColor,
                    Row{true, "190", GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CXICON)});
  DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
}

TEST_F(ResourceModulesTest, TheKeyboardsIdsLiveInItsOwnModule) {
  ASSERT_TRUE(registerAppResources());
  HMODULE keyboard = registerKeyboardResources();
  ASSERT_NE(keyboard, nullptr);
  EXPECT_EQ(GetModuleHandleW(kKeyboardModuleName), keyboard);
  for (const Row& row : readTable("keyboard-bitmaps.txt")) {
    HBITMAP bitmap = LoadBitmapW(keyboard, nameOf(row.id).c_str());
    expectPlaceholder(bitmap, row);
    DeleteObject(bitmap);
    EXPECT_EQ(LoadBitmapW(nullptr, nameOf(row.id).c_str()), nullptr) << row.id;
  }
}

}  // namespace
}  // namespace installer::resources
