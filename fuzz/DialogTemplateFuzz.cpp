// Dialog templates as they come: the bytes are read into a DialogTemplate
// (counts, coordinates, styles and texts unchecked), which is created; a
// dialog that comes out has its rectangle mapped and its tab and group walks
// run, then it is destroyed. Any outcome but a crash, an unbounded
// allocation or a window left behind is fine.
//
// Layout (little-endian): x, y, cx, cy (int32 each), style, exStyle (uint32),
// point size, weight (uint16), italic (byte), dialog class (byte: 0 none,
// 1 "Dialog", 2 the control class, 3 an unknown class, else a text), title,
// font face (texts: uint16 length, then that many UTF-16 units, cut at the
// end of the data), item count (uint16, as claimed); then items until the
// data ends: class (byte: 0 the control class, 1 empty, 2 unknown, else a
// text), text, image id (uint16), id, x, y, cx, cy (int32), style, exStyle
// (uint32).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "shim/user/User.h"

namespace {

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  template <class T>
  T number() {
    T value{};
    const std::size_t n = std::min(sizeof(T), size_ - std::min(at_, size_));
    std::memcpy(&value, data_ + at_, n);
    at_ += sizeof(T);
    return value;
  }
  std::u16string text() {
    const std::size_t length = number<std::uint16_t>();
    std::u16string out;
    for (std::size_t i = 0; i < length && !done(); ++i) out.push_back(number<char16_t>());
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

INT_PTR fuzzProcedure(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

void setUp() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  shim::ui::setScreen(320, 240, 96);
  WNDCLASSW control{};
  control.lpfnWndProc = DefWindowProcW;
  control.lpszClassName = u"FuzzControl";
  RegisterClassW(&control);
}

std::u16string className(Reader& in, std::uint8_t kind, bool dialog) {
  switch (kind) {
    case 0:
      return dialog ? u"" : u"FuzzControl";
    case 1:
      return dialog ? u"Dialog" : u"";
    case 2:
      return dialog ? u"FuzzControl" : u"NoSuchClass";
    case 3:
      return u"NoSuchClass";
    default:
      return in.text();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  setUp();
  Reader in(data, size);
  std::deque<std::u16string> texts;  // kept alive for the views
  shim::DialogTemplate t;
  t.x = in.number<std::int32_t>();
  t.y = in.number<std::int32_t>();
  t.cx = in.number<std::int32_t>();
  t.cy = in.number<std::int32_t>();
  t.style = in.number<std::uint32_t>();
  t.exStyle = in.number<std::uint32_t>();
  t.pointSize = in.number<std::uint16_t>();
  t.weight = in.number<std::uint16_t>();
  t.italic = in.number<std::uint8_t>() != 0;
  t.className = texts.emplace_back(className(in, in.number<std::uint8_t>(), true));
  t.title = texts.emplace_back(in.text());
  t.fontFace = texts.emplace_back(in.text());
  const std::size_t claimed = in.number<std::uint16_t>();
  std::vector<shim::DialogItemTemplate> items;
  while (!in.done() && items.size() < 2048) {
    shim::DialogItemTemplate item;
    item.className = texts.emplace_back(className(in, in.number<std::uint8_t>(), false));
    item.text = texts.emplace_back(in.text());
    item.imageId = in.number<std::uint16_t>();
    item.id = in.number<std::int32_t>();
    item.x = in.number<std::int32_t>();
    item.y = in.number<std::int32_t>();
    item.cx = in.number<std::int32_t>();
    item.cy = in.number<std::int32_t>();
    item.style = in.number<std::uint32_t>();
    item.exStyle = in.number<std::uint32_t>();
    items.push_back(item);
  }
  // A claimed count never points past the items read; none read keeps the
  // count alone (a count without items).
  t.items = items.empty() ? nullptr : items.data();
  t.itemCount = items.empty() ? claimed : std::min(claimed, items.size());

  HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, fuzzProcedure, 0);
  if (dialog != nullptr) {
    RECT r{t.x, t.y, t.cx, t.cy};
    MapDialogRect(dialog, &r);
    HWND control = GetNextDlgTabItem(dialog, nullptr, FALSE);
    for (std::size_t i = 0; i < items.size() + 1 && control != nullptr; ++i) {
      GetNextDlgGroupItem(dialog, control, (i & 1) != 0);
      control = GetNextDlgTabItem(dialog, control, (i & 2) != 0);
    }
    DestroyWindow(dialog);
  }
  if (FindWindowW(nullptr, nullptr) != nullptr) std::abort();  // a window left behind
  return 0;
}
