// The soft keyboard's dialog templates (QVGA, 183 x 137 dialog units): the
// key grids of the four key sets and of the numeric pads, the host, and the
// accent pickers. A grid has the edit across the top (Clear beside it where
// the layout has one), the four suggestion buttons below it on letter grids,
// then rows of keys; each row is laid out by the keys' relative widths. The
// pickers hold only their accent buttons, which the picker places itself.
#include <deque>
#include <vector>

#include "installer/resources/KeyboardResources.h"
#include "kfUiUtils/keyboard/KeyTables.h"
#include "shim/commctrl/StandardControls.h"

namespace installer::resources {
namespace {

constexpr DWORD kKey = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON;
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kDialogStyle = WS_POPUP | DS_SETFONT;
constexpr int kWidth = 183;
constexpr int kHeight = 137;
constexpr int kMargin = 2;
constexpr int kTop = 16;  // below the title bar

struct Key {
  int id;
  double weight = 1.0;
  std::u16string_view text = {};
};
using Row = std::vector<Key>;

// A letter grid's rows; a numeric pad's rows.
struct Grid {
  int templateId;
  bool numeric;
  bool hasClear;
  std::vector<Row> rows;
};

Row letters(std::u16string_view word) {
  Row row;
  for (char16_t c : word) row.push_back({kfUiUtils::keyboard::kKeyFirstLetter + (c - u'a')});
  return row;
}

Row join(std::initializer_list<Row> parts) {
  Row row;
  for (const Row& part : parts) row.insert(row.end(), part.begin(), part.end());
  return row;
}

Row digits(int from, int to) {
  Row row;
  for (int digit = from; digit <= to; ++digit) row.push_back({digit == 0 ? 5035 : 5035 + digit});
  return row;
}

std::vector<Grid> grids() {
  const Row latinBottom = {{5071}, {5082}, {5057}, {5066}, {5065, 3}, {5002}, {5003}, {5005, 2}};
  auto latin = [&](int id, std::u16string_view top, std::u16string_view bottom) {
    return Grid{
        id,
        false,
        true,
        {join({{{5070}}, digits(1, 9), digits(0, 0), {{5004, 1.5}}}),
         join({letters(top), {{5068}, {5060}}}),
         join({{{5081, 1.5}}, letters(u"asdfghjkl"), {{5069}, {5078}}}),
         join({{{5072, 1.5}}, letters(bottom), {{5063}, {5067}, {5053}, {5083}}}), latinBottom}};
  };
  const Row cyrillic1 = {{5097}, {5102}, {5107}, {5114}, {5098}, {5119}, {5116},
                         {5101}, {5095}, {5096}, {5124}, {5122}, {5070}};
  const Row cyrillic2 = {{5081, 1.5}, {5130}, {5128}, {5127}, {5106}, {5108}, {5109},
                         {5110},      {5111}, {5112}, {5125}, {5103}, {5078}};
  const Row cyrillic3 = {{5072, 1.5}, {5131}, {5120}, {5118}, {5105}, {5117}, {5104},
                         {5094},      {5093}, {5129}, {5067}, {5063}, {5083}};
  auto numericPad = [](int id, Row extra) {
    std::vector<Row> rows = {join({digits(7, 9), {{5086}, {5087}, {5088}}}),
                             join({digits(4, 6), {{5051}, {5066}, {5085, 1, u"+/-"}}}),
                             join({digits(1, 3), {{5067}, {5002}, {5003}}}),
                             {{5035}, {5065, 3}, {5004, 2}}};
    for (std::size_t row = 0; row < extra.size() && row < rows.size(); ++row) {
      rows[row].push_back(extra[row]);
    }
    return Grid{id, true, true, rows};
  };
  return {
      Grid{102,
           false,
           false,
           {join({letters(u"abcdefg"), digits(7, 9), {{5004, 1.5}}}),
            join({letters(u"hijklmn"), digits(4, 6), {{5002}, {5003}}}),
            join({letters(u"opqrstu"), digits(1, 3), {{5066}, {5051}}}),
            join({letters(u"vwxyz"),
                  {{5063}, {5067}},
                  digits(0, 0),
                  {{5053}, {5054}, {5055}, {5057}}}),
            {{5072, 1.5},
             {5065, 3},
             {5052},
             {5061},
             {5062},
             {5059},
             {5060},
             {5008, 1.5},
             {5005, 2}}}},
      latin(106, u"qwertyuiop", u"zxcvbnm"),
      latin(109, u"qwertzuiop", u"yxcvbnm"),
      Grid{
          126,
          false,
          true,
          {join({{{5123}}, digits(1, 9), digits(0, 0), {{5068}, {5060}, {5004, 1.5}}}),
           cyrillic1,
           cyrillic2,
           cyrillic3,
           {{5071}, {5082}, {5069}, {5053}, {5057}, {5066}, {5065, 3}, {5002}, {5003}, {5005, 2}}}},
      numericPad(111, {}),
      numericPad(116, {{5022}, {5027}, {5013}, {5031}}),
      numericPad(120, {{5089}, {5090}, {5091}, {5092}}),
  };
}

shim::DialogItemTemplate button(int id, int x, int y, int cx, int cy,
                                std::u16string_view text = {}) {
  return {.className = u"Button",
          .text = text,
          .id = id,
          .x = x,
          .y = y,
          .cx = cx,
          .cy = cy,
          .style = kKey};
}

std::vector<shim::DialogItemTemplate> gridItems(const Grid& grid) {
  std::vector<shim::DialogItemTemplate> items;
  const int inner = kWidth - 2 * kMargin;
  const int editWidth = grid.hasClear ? inner - 29 : inner;
  items.push_back({.className = u"Edit",
                   .id = kfUiUtils::keyboard::kKeyEdit,
                   .x = kMargin,
                   .y = kTop,
                   .cx = editWidth,
                   .cy = 13,
                   .style = kEdit});
  if (grid.hasClear) {
    items.push_back(button(kfUiUtils::keyboard::kKeyClear, kMargin + editWidth + 2, kTop, 27, 13));
  }
  int y = kTop + 15;
  if (!grid.numeric) {
    for (int index = 0; index < kfUiUtils::keyboard::kSuggestionCount; ++index) {
      items.push_back(button(kfUiUtils::keyboard::kFirstSuggestion + index,
                             kMargin + index * (inner + 1) / 4, y, (inner + 1) / 4 - 1, 11));
    }
    y += 12;
  }
  const int rowCount = static_cast<int>(grid.rows.size());
  const int pitch = (kHeight - y) / rowCount;
  for (const Row& row : grid.rows) {
    double total = 0;
    for (const Key& key : row) total += key.weight;
    double before = 0;
    for (const Key& key : row) {
      const int left = kMargin + static_cast<int>(before * (inner + 1) / total + 0.5);
      before += key.weight;
      const int right = kMargin + static_cast<int>(before * (inner + 1) / total + 0.5);
      items.push_back(button(key.id, left, y, right - left - 1, pitch - 1, key.text));
    }
    y += pitch;
  }
  return items;
}

// Every list of items, kept for the life of the process (the templates point
// into them).
std::deque<std::vector<shim::DialogItemTemplate>>& itemLists() {
  static std::deque<std::vector<shim::DialogItemTemplate>> lists;
  return lists;
}

shim::DialogTemplate dialog(int id, const std::vector<shim::DialogItemTemplate>& items) {
  return {.id = id,
          .cx = kWidth,
          .cy = kHeight,
          .style = kDialogStyle,
          .fontFace = u"Tahoma",
          .pointSize = 9,
          .items = items.data(),
          .itemCount = items.size()};
}

std::vector<shim::DialogTemplate> makeTemplates() {
  std::vector<shim::DialogTemplate> templates;
  for (const Grid& grid : grids()) {
    templates.push_back(dialog(grid.templateId, itemLists().emplace_back(gridItems(grid))));
  }
  // The host: nothing of its own.
  templates.push_back(dialog(174, itemLists().emplace_back()));
  for (int letter = 1; letter <= kfUiUtils::keyboard::kAccentLetterCount; ++letter) {
    std::vector<shim::DialogItemTemplate> items;
    for (const kfUiUtils::keyboard::AccentEntry& accent : kfUiUtils::keyboard::accentsOf(letter)) {
      items.push_back(button(accent.id, 0, 0, 14, 14));
    }
    const auto qvga = kfUiUtils::keyboard::accentPickerTemplates(letter).qvga.id;
    templates.push_back(dialog(static_cast<int>(qvga), itemLists().emplace_back(std::move(items))));
  }
  return templates;
}

}  // namespace

std::span<const shim::DialogTemplate> keyboardDialogTemplates() {
  static const std::vector<shim::DialogTemplate> templates = makeTemplates();
  return templates;
}

}  // namespace installer::resources
