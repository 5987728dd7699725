// The soft keyboard's dialog templates, the QVGA members (183 x 137 dialog
// units) and the PPC members of a portrait screen (137 x 183): the key grids
// of the four key sets and of the numeric pads, the host, and the accent
// pickers. A grid has the edit across the top (Clear beside it where the
// layout has one), the four suggestion buttons below it on letter grids,
// then rows of keys; each row is laid out by the keys' relative widths. On
// the landscape screen the rows fill the height below the suggestions; on
// the tall portrait one they keep a comfortable height and stand at the
// bottom, where a thumb or a stylus reaches them. The pickers hold only
// their accent buttons, which the picker places itself.
#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "installer/resources/KeyboardResources.h"
#include "kfUiUtils/keyboard/KeyTables.h"
#include "shim/commctrl/StandardControls.h"

namespace installer::resources {
namespace {

constexpr DWORD kKey = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON;
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kDialogStyle = WS_POPUP | DS_SETFONT;
constexpr int kMargin = 2;
constexpr int kTop = 16;  // below the title bar

// A screen class's dialog size and the highest row of keys it gives a
// letter grid and a numeric pad (0: the rows fill the height).
struct Frame {
  int width;
  int height;
  int letterPitch;
  int numericPitch;
  bool portrait;
};
constexpr Frame kLandscape{183, 137, 0, 0, false};
constexpr Frame kPortrait{137, 183, 20, 32, true};

struct Key {
  int id;
  double weight = 1.0;
  std::u16string_view text = {};
  // On the narrow portrait grid, where it differs: a key with a word on it
  // needs room for the word.
  double portraitWeight = 0;
};

// The Enter key of a bottom row, and the space key that gives it room on
// the portrait grid.
constexpr Key kEnter{5005, 2, {}, 2.5};
constexpr Key kSpace{5065, 3, {}, 2.5};
using Row = std::vector<Key>;

// A letter grid's rows; a numeric pad's rows.
struct Grid {
  kfUiUtils::TemplateIdSet templates;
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
  const Row latinBottom = {{5071}, {5082}, {5057}, {5066}, kSpace, {5002}, {5003}, kEnter};
  using kfUiUtils::keyboard::keyInputTemplates;
  constexpr std::int32_t kLetters = 0;
  auto latin = [&](std::int32_t keySet, std::u16string_view top, std::u16string_view bottom) {
    return Grid{
        keyInputTemplates(kLetters, keySet),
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
  auto numericPad = [](std::int32_t layout, Row extra) {
    std::vector<Row> rows = {join({digits(7, 9), {{5086}, {5087}, {5088}}}),
                             join({digits(4, 6), {{5051}, {5066}, {5085, 1, u"+/-"}}}),
                             join({digits(1, 3), {{5067}, {5002}, {5003}}}),
                             {{5035}, {5065, 3}, {5004, 2}}};
    for (std::size_t row = 0; row < extra.size() && row < rows.size(); ++row) {
      rows[row].push_back(extra[row]);
    }
    return Grid{keyInputTemplates(layout, 0), true, true, rows};
  };
  return {
      Grid{keyInputTemplates(kLetters, kfUiUtils::keyboard::kKeySetCompact),
           false,
           false,
           {join({letters(u"abcdefg"), digits(7, 9), {{5004, 1.5}}}),
            join({letters(u"hijklmn"), digits(4, 6), {{5002}, {5003}}}),
            join({letters(u"opqrstu"), digits(1, 3), {{5066}, {5051}}}),
            join({letters(u"vwxyz"),
                  {{5063}, {5067}},
                  digits(0, 0),
                  {{5053}, {5054}, {5055}, {5057}}}),
            {{5072, 1.5}, {5065, 3}, {5052}, {5061}, {5062}, {5059}, {5060}, {5008, 1.5}, kEnter}}},
      latin(kfUiUtils::keyboard::kKeySetQwerty, u"qwertyuiop", u"zxcvbnm"),
      latin(kfUiUtils::keyboard::kKeySetQwertz, u"qwertzuiop", u"yxcvbnm"),
      Grid{keyInputTemplates(kLetters, kfUiUtils::keyboard::kKeySetCyrillic),
           false,
           true,
           {join({{{5123}}, digits(1, 9), digits(0, 0), {{5068}, {5060}, {5004, 1.5}}}),
            cyrillic1,
            cyrillic2,
            cyrillic3,
            {{5071}, {5082}, {5069}, {5053}, {5057}, {5066}, kSpace, {5002}, {5003}, kEnter}}},
      numericPad(kfUiUtils::keyboard::kFirstNumericLayout, {}),
      numericPad(15, {{5022}, {5027}, {5013}, {5031}}),
      numericPad(30, {{5089}, {5090}, {5091}, {5092}}),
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

std::vector<shim::DialogItemTemplate> gridItems(const Grid& grid, const Frame& frame) {
  std::vector<shim::DialogItemTemplate> items;
  const int inner = frame.width - 2 * kMargin;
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
  int pitch = (frame.height - y) / rowCount;
  if (const int highest = grid.numeric ? frame.numericPitch : frame.letterPitch;
      highest > 0 && pitch > highest) {
    pitch = highest;
    y = frame.height - pitch * rowCount;
  }
  for (const Row& row : grid.rows) {
    double total = 0;
    const auto weightOf = [&](const Key& key) {
      return frame.portrait && key.portraitWeight > 0 ? key.portraitWeight : key.weight;
    };
    for (const Key& key : row) total += weightOf(key);
    double before = 0;
    for (const Key& key : row) {
      const int left = kMargin + static_cast<int>(before * (inner + 1) / total + 0.5);
      before += weightOf(key);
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

shim::DialogTemplate dialog(int id, const Frame& frame,
                            const std::vector<shim::DialogItemTemplate>& items) {
  return {.id = id,
          .cx = frame.width,
          .cy = frame.height,
          .style = kDialogStyle,
          .fontFace = u"Tahoma",
          .pointSize = 9,
          .items = items.data(),
          .itemCount = items.size()};
}

std::vector<shim::DialogTemplate> makeTemplates() {
  std::vector<shim::DialogTemplate> templates;
  // The QVGA member of each set and the PPC member.
  auto both = [&](const kfUiUtils::TemplateIdSet& ids, auto itemsFor) {
    for (const auto& [id, frame] : {std::pair{ids.qvga.id, kLandscape}, {ids.ppc.id, kPortrait}}) {
      templates.push_back(
          dialog(static_cast<int>(id), frame, itemLists().emplace_back(itemsFor(frame))));
    }
  };
  for (const Grid& grid : grids()) {
    both(grid.templates, [&](const Frame& frame) { return gridItems(grid, frame); });
  }
  // The host: nothing of its own.
  both(kfUiUtils::keyboard::kKeyboardHostTemplates,
       [](const Frame&) { return std::vector<shim::DialogItemTemplate>{}; });
  for (int letter = 1; letter <= kfUiUtils::keyboard::kAccentLetterCount; ++letter) {
    both(kfUiUtils::keyboard::accentPickerTemplates(letter), [letter](const Frame&) {
      std::vector<shim::DialogItemTemplate> items;
      for (const kfUiUtils::keyboard::AccentEntry& accent :
           kfUiUtils::keyboard::accentsOf(letter)) {
        items.push_back(button(accent.id, 0, 0, 14, 14));
      }
      return items;
    });
  }
  return templates;
}

}  // namespace

std::span<const shim::DialogTemplate> keyboardDialogTemplates() {
  static const std::vector<shim::DialogTemplate> templates = makeTemplates();
  return templates;
}

}  // namespace installer::resources
