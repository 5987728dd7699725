// The byte form of a dialog template that the dialog_template fuzz target
// reads and its seed writer writes (little-endian):
// x, y, cx, cy (int32 each), style, exStyle (uint32), point size, weight
// (uint16), flags (byte: bit 0 italic; the fuzz target also reads bit 1 as
// "on an odd screen" and bit 2 as "bold font"), dialog class (byte: 0 none,
// 1 "Dialog", 2 the fuzz control class, 3 an unknown class, else a text),
// title, font face (texts: uint16 length, then that many UTF-16 units, cut at
// the end of the data), item count (uint16, as claimed); then items until
// the data ends: class (byte: 0 the fuzz control class, 1 empty, 2 unknown,
// else a text), text, image id (uint16), id, x, y, cx, cy (int32), style,
// exStyle (uint32).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "shim/user/DialogTemplates.h"

namespace fuzz {

inline constexpr char16_t kFuzzControlClass[] = u"FuzzControl";
inline constexpr std::uint8_t kFlagItalic = 1;
inline constexpr std::uint8_t kFlagOddScreen = 2;
inline constexpr std::uint8_t kFlagBold = 4;
// A class byte from here on is followed by the class's name as a text.
inline constexpr std::uint8_t kClassAsText = 4;

// A template read from the bytes, with the texts and items its views need.
struct DecodedTemplate {
  shim::DialogTemplate dialog;
  std::uint8_t flags = 0;
  std::deque<std::u16string> texts;
  std::vector<shim::DialogItemTemplate> items;
};

class TemplateReader {
 public:
  TemplateReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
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

inline std::u16string decodeClass(TemplateReader& in, bool dialog) {
  switch (in.number<std::uint8_t>()) {
    case 0:
      return dialog ? u"" : kFuzzControlClass;
    case 1:
      return dialog ? u"Dialog" : u"";
    case 2:
      return dialog ? kFuzzControlClass : u"NoSuchClass";
    case 3:
      return u"NoSuchClass";
    default:
      return in.text();
  }
}

// At most `maxItems` items are read; a claimed count never points past the
// items read, and with none read the count stands alone (a count without
// items).
inline void decodeTemplate(const std::uint8_t* data, std::size_t size, std::size_t maxItems,
                           DecodedTemplate& out) {
  TemplateReader in(data, size);
  shim::DialogTemplate& t = out.dialog;
  t.x = in.number<std::int32_t>();
  t.y = in.number<std::int32_t>();
  t.cx = in.number<std::int32_t>();
  t.cy = in.number<std::int32_t>();
  t.style = in.number<std::uint32_t>();
  t.exStyle = in.number<std::uint32_t>();
  t.pointSize = in.number<std::uint16_t>();
  t.weight = in.number<std::uint16_t>();
  out.flags = in.number<std::uint8_t>();
  t.italic = (out.flags & kFlagItalic) != 0;
  t.className = out.texts.emplace_back(decodeClass(in, true));
  t.title = out.texts.emplace_back(in.text());
  t.fontFace = out.texts.emplace_back(in.text());
  const std::size_t claimed = in.number<std::uint16_t>();
  while (!in.done() && out.items.size() < maxItems) {
    shim::DialogItemTemplate item;
    item.className = out.texts.emplace_back(decodeClass(in, false));
    item.text = out.texts.emplace_back(in.text());
    item.imageId = in.number<std::uint16_t>();
    item.id = in.number<std::int32_t>();
    item.x = in.number<std::int32_t>();
    item.y = in.number<std::int32_t>();
    item.cx = in.number<std::int32_t>();
    item.cy = in.number<std::int32_t>();
    item.style = in.number<std::uint32_t>();
    item.exStyle = in.number<std::uint32_t>();
    out.items.push_back(item);
  }
  t.items = out.items.empty() ? nullptr : out.items.data();
  t.itemCount = out.items.empty() ? claimed : std::min(claimed, out.items.size());
}

// ---- Writing (the seed writer)

class TemplateWriter {
 public:
  template <class T>
  void number(T value) {
    const std::size_t at = out_.size();
    out_.resize(at + sizeof(T));
    std::memcpy(out_.data() + at, &value, sizeof(T));
  }
  void text(std::u16string_view value) {
    number(static_cast<std::uint16_t>(value.size()));
    for (const char16_t unit : value) number(unit);
  }
  // A class byte: the short forms where they mean the class, else the name.
  void className(std::u16string_view name, bool dialog) {
    if (name.empty()) {
      number<std::uint8_t>(dialog ? 0 : 1);
    } else if (dialog && name == u"Dialog") {
      number<std::uint8_t>(1);
    } else {
      number<std::uint8_t>(kClassAsText);
      text(name);
    }
  }
  const std::vector<std::uint8_t>& bytes() const { return out_; }

 private:
  std::vector<std::uint8_t> out_;
};

inline std::vector<std::uint8_t> encodeTemplate(const shim::DialogTemplate& t,
                                                std::uint8_t flags = 0) {
  TemplateWriter out;
  for (const int value : {t.x, t.y, t.cx, t.cy}) out.number(static_cast<std::int32_t>(value));
  out.number(static_cast<std::uint32_t>(t.style));
  out.number(static_cast<std::uint32_t>(t.exStyle));
  out.number(static_cast<std::uint16_t>(t.pointSize));
  out.number(static_cast<std::uint16_t>(t.weight));
  out.number(static_cast<std::uint8_t>(flags | (t.italic ? kFlagItalic : 0)));
  out.className(t.className, true);
  out.text(t.title);
  out.text(t.fontFace);
  out.number(static_cast<std::uint16_t>(t.itemCount));
  for (std::size_t i = 0; i < t.itemCount; ++i) {
    const shim::DialogItemTemplate& item = t.items[i];
    out.className(item.className, false);
    out.text(item.text);
    out.number(static_cast<std::uint16_t>(item.imageId));
    for (const int value : {item.id, item.x, item.y, item.cx, item.cy}) {
      out.number(static_cast<std::int32_t>(value));
    }
    out.number(static_cast<std::uint32_t>(item.style));
    out.number(static_cast<std::uint32_t>(item.exStyle));
  }
  return out.bytes();
}

}  // namespace fuzz
