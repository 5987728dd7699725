// The program's and the keyboard's resource modules: every placeholder of the
// tables loads at its size with the key colour in its corner (backgrounds
// excepted), and the pictures of different states can be told apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "installer/resources/AppResources.h"
#include "installer/resources/DialogTemplates.h"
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
  bool opaque;  // a background, a wait frame or a header arrow, drawn edge to edge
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
    std::string shape;
    fields >> shape;
    // The list header's arrows are drawn on the header's own colour.
    row.opaque = shape.rfind("@gradient-", 0) == 0 || shape.rfind("@spin-", 0) == 0 ||
                 shape == "@tile" || shape == "@arrow-up" || shape == "@arrow-down";
    rows.push_back(row);
  }
  return rows;
}

std::u16string nameOf(const std::string& id) {
  return id.find_first_not_of("0123456789") == std::string::npos ? u"#" + shim::fromUtf8(id)
                                                                 : shim::fromUtf8(id);
}

// The pixels of a bitmap, row by row.
std::vector<COLORREF> pixelsOf(HBITMAP bitmap, int width, int height) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  std::vector<COLORREF> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels.push_back(GetPixel(dc, x, y));
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  return pixels;
}

// Checks a bitmap's size, its top-left pixel and that it shows something.
void expectPlaceholder(HBITMAP bitmap, const Row& row) {
  ASSERT_NE(bitmap, nullptr) << row.id;
  BITMAP info{};
  ASSERT_NE(GetObjectW(bitmap, sizeof info, &info), 0);
  EXPECT_EQ(info.bmWidth, row.width) << row.id;
  EXPECT_EQ(info.bmHeight, row.height) << row.id;
  const std::vector<COLORREF> pixels = pixelsOf(bitmap, row.width, row.height);
  const COLORREF key = RGB(0xFF, 0x00, 0xFF);
  if (row.opaque) {
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), key), 0) << row.id;
  } else {
    EXPECT_EQ(pixels.front(), key) << row.id;
    EXPECT_GE(std::count_if(pixels.begin(), pixels.end(), [&](COLORREF p) { return p != key; }),
              row.width * row.height / 20)
        << row.id;
  }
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

  // The icon's key-colour ring becomes its mask: transparent there, black in
  // the colour image.
  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(190));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  const int size = GetSystemMetrics(SM_CXICON);
  ASSERT_NE(info.hbmMask, nullptr);
  const std::vector<COLORREF> colour = pixelsOf(info.hbmColor, size, size);
  const std::vector<COLORREF> mask = pixelsOf(info.hbmMask, size, size);
  EXPECT_EQ(colour.front(), RGB(0, 0, 0));
  EXPECT_EQ(mask.front(), RGB(255, 255, 255));
  const std::size_t centre = static_cast<std::size_t>(size / 2 * size + size / 2);
  EXPECT_EQ(mask[centre], RGB(0, 0, 0));
  EXPECT_NE(colour[centre], RGB(0, 0, 0));
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

// Every wizard page has a QVGA template and a portrait PPC one of the
// page's size for its class, each with the title on top and its bottom line
// of Back and Next; the PPC Wide and IC members of its set are not there
// (the dialog base falls back to the QVGA one).
TEST_F(ResourceModulesTest, EveryWizardPageHasAQvgaAndAPortraitTemplateWithItsBottomLine) {
  struct Page {
    int qvga;
    int portrait;
    std::vector<int> otherClasses;
  };
  const Page pages[] = {
      {139, 137, {138, 136}}, {135, 133, {134, 132}}, {149, 147, {148, 146}},
      {101, 100, {}},         {115, 114, {113, 111}}, {118, 117, {116, 112}},
      {122, 120, {119, 121}}, {143, 141, {142, 140}}, {179, 177, {178, 176}},
  };
  const std::span<const shim::DialogTemplate> templates = appDialogTemplates();
  const auto find = [&](int id) -> const shim::DialogTemplate* {
    for (const shim::DialogTemplate& dialog : templates) {
      if (dialog.id == id) return &dialog;
    }
    return nullptr;
  };
  struct Expected {
    int id, x, y, cx, cy;
  };
  const struct {
    int cx, cy;
    std::vector<Expected> shared;
  } shapes[] = {
      {183, 122, {{1006, 2, 0, 180, 12}, {1008, 95, 105, 43, 16}, {1009, 139, 105, 43, 16}}},
      {137, 168, {{1006, 2, 0, 133, 19}, {1008, 49, 151, 43, 16}, {1009, 93, 151, 43, 16}}},
  };
  for (const Page& page : pages) {
    for (const int id : {page.qvga, page.portrait}) {
      SCOPED_TRACE(id);
      const auto& shape = shapes[id == page.qvga ? 0 : 1];
      const shim::DialogTemplate* dialog = find(id);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->cx, shape.cx);
      EXPECT_EQ(dialog->cy, shape.cy);
      EXPECT_EQ(dialog->fontFace, u"Tahoma");
      EXPECT_EQ(dialog->pointSize, 9);
      for (const Expected& control : shape.shared) {
        const std::span<const shim::DialogItemTemplate> items(dialog->items, dialog->itemCount);
        const auto found = std::find_if(items.begin(), items.end(),
                                        [&](const auto& item) { return item.id == control.id; });
        ASSERT_NE(found, items.end()) << control.id;
        EXPECT_EQ((std::vector<int>{found->x, found->y, found->cx, found->cy}),
                  (std::vector<int>{control.x, control.y, control.cx, control.cy}))
            << control.id;
      }
    }
    for (const int other : page.otherClasses) EXPECT_EQ(find(other), nullptr) << other;
  }
}

// Each state of a check box, a radio button and a list mark looks different,
// so a screen made with the placeholders can be read.
TEST_F(ResourceModulesTest, EveryMarkStateHasItsOwnPicture) {
  ASSERT_TRUE(registerAppResources());
  std::vector<std::vector<COLORREF>> pictures;
  for (int id : {15700, 15702, 15704, 15706, 15708, 15710, 15712, 15714, 15716, 15718, 15720, 15722,
                 15752, 15780, 15783}) {
    HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(id));
    ASSERT_NE(bitmap, nullptr) << id;
    pictures.push_back(pixelsOf(bitmap, 13, 13));
    DeleteObject(bitmap);
  }
  for (std::size_t a = 0; a < pictures.size(); ++a) {
    for (std::size_t b = a + 1; b < pictures.size(); ++b) {
      EXPECT_NE(pictures[a], pictures[b]) << a << " " << b;
    }
  }
}

// Relative luminance of a colour, 0 (black) to 1 (white).
double luminance(COLORREF colour) {
  auto channel = [](int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(GetRValue(colour)) + 0.7152 * channel(GetGValue(colour)) +
         0.0722 * channel(GetBValue(colour));
}

// The caption is written straight on the title-bar background in colour 10
// of the bar's scheme: white for the dark scheme (and the one sharing its
// bar), black for the four light ones. Every pixel of each background leaves
// the caption a contrast of at least 4.5 to 1.
TEST_F(ResourceModulesTest, TheCaptionReadsOnEveryTitleBarBackground) {
  ASSERT_TRUE(registerAppResources());
  const struct {
    int id;
    COLORREF caption;
  } bars[] = {{13020, RGB(255, 255, 255)},
              {13021, RGB(0, 0, 0)},
              {13022, RGB(0, 0, 0)},
              {13023, RGB(0, 0, 0)},
              {13024, RGB(0, 0, 0)}};
  for (const auto& bar : bars) {
    HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(bar.id));
    ASSERT_NE(bitmap, nullptr) << bar.id;
    double worst = 21;
    for (COLORREF pixel : pixelsOf(bitmap, 320, 25)) {
      const double a = luminance(pixel);
      const double b = luminance(bar.caption);
      worst = std::min(worst, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
    }
    DeleteObject(bitmap);
    EXPECT_GE(worst, 4.5) << bar.id;
  }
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
