/*
 * Formats printf-style patterns into strings of either width with one parser, formatWith, which is
 * a template over its argument source. VaArgs reads a C argument list in the types the pattern
 * asks for; TypedArgs reads tagged values and notes misfits, which platformFormat reports at the
 * end. Each conversion is parsed into a Spec, takes its arguments in pattern order and is written
 * by a put function through Output, which cuts the text at kFormattedTextLimit. The target string
 * is cleared first, so neither the pattern nor a text argument may point into it.
 */
#include "zelutils/zeltext/PlatformFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "shim/kernel/CodePages.h"
#include "zelutils/DbgChk.h"
#include "zelutils/zeltext/TextConversion.h"

namespace zelutils {
namespace {

// Digits beyond this precision are zeros for every double: a larger precision
// is formatted with this one and the zeros added.
constexpr int kMaxFloatPrecision = 1100;
// Serves both the plain "I" size prefix and "%p", which prints one hex digit for every 4 bits: 16
// digits for 64 bits.
constexpr int kPointerBits = static_cast<int>(sizeof(void*) * 8);

// Default means that no h, l or w prefix was given, so the case of the conversion letter decides.
enum class TextSize { Default, Narrow, Wide };

// The parsed flags, width, precision and size of one conversion. formatWith makes a new one at
// each percent sign, so nothing carries over to the next.
struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  int width = 0;
  int precision = -1;  // -1: none given
  int intBits = 32;
  TextSize textSize = TextSize::Default;
};

// A text argument: at most one of the two pointers is set; none is "(null)".
struct TextArg {
  const char16_t* wide = nullptr;
  const char* narrow = nullptr;
};

// Reads arguments from a C argument list, as the pattern asks for them.
class VaArgs {
 public:
  // Reading from a copy leaves the caller's list where it was. Each va_copy needs its own va_end,
  // hence the destructor and the deleted copy operations.
  explicit VaArgs(va_list args) { va_copy(list_, args); }
  ~VaArgs() { va_end(list_); }
  VaArgs(const VaArgs&) = delete;
  VaArgs& operator=(const VaArgs&) = delete;

  // Arguments narrower than int are promoted when passed, so every size below 64 bits is read as
  // 32 bits here and cut to 8 or 16 later by putInteger. Reading another size would misplace all
  // arguments that follow.
  std::uint64_t integer(int bits, bool isSigned) {
    if (bits == 64) {
      return isSigned ? static_cast<std::uint64_t>(va_arg(list_, long long))
                      : static_cast<std::uint64_t>(va_arg(list_, unsigned long long));
    }
    return isSigned ? static_cast<std::uint64_t>(static_cast<std::int64_t>(va_arg(list_, int)))
                    : va_arg(list_, unsigned int);
  }
  double floating() { return va_arg(list_, double); }
  TextArg text(bool wide) {
    TextArg arg;
    if (wide) {
      arg.wide = va_arg(list_, const char16_t*);
    } else {
      arg.narrow = va_arg(list_, const char*);
    }
    return arg;
  }
  const void* pointer() { return va_arg(list_, const void*); }

 private:
  va_list list_;
};

// Reads typed arguments. A missing argument, or one whose kind does not fit
// the conversion, is noted and replaced by a harmless value.
class TypedArgs {
 public:
  explicit TypedArgs(std::span<const FormatArg> args) : args_(args) {}

  bool mismatched() const { return mismatched_; }

  // The pattern's size and sign are ignored because the argument knows its own kind. putInteger
  // still cuts the value to the pattern's size: 300 printed with "%hhu" gives 44.
  std::uint64_t integer(int, bool) {
    const FormatArg* arg = take();
    if (arg == nullptr) return 0;
    switch (arg->kind) {
      case FormatArg::Kind::Signed:
        return static_cast<std::uint64_t>(arg->signedValue);
      case FormatArg::Kind::Unsigned:
        return arg->unsignedValue;
      case FormatArg::Kind::Pointer:  // handles and addresses printed with "%x"
        return reinterpret_cast<std::uintptr_t>(arg->pointer);
      default:
        mismatched_ = true;
        return 0;
    }
  }
  double floating() {
    const FormatArg* arg = take();
    if (arg == nullptr) return 0;
    switch (arg->kind) {
      case FormatArg::Kind::Floating:
        return arg->floatingValue;
      case FormatArg::Kind::Signed:
        // The number is still converted, so an integer 3 given to "%f" prints 3.000000 and is
        // reported as well.
        mismatched_ = true;
        return static_cast<double>(arg->signedValue);
      case FormatArg::Kind::Unsigned:
        mismatched_ = true;
        return static_cast<double>(arg->unsignedValue);
      default:
        mismatched_ = true;
        return 0;
    }
  }
  // The text is taken as what it really is; a width other than the pattern's
  // is still reported, since the same pattern would fail in a C argument list.
  TextArg text(bool wide) {
    TextArg text;
    const FormatArg* arg = take();
    if (arg == nullptr) return text;
    switch (arg->kind) {
      case FormatArg::Kind::WideText:
        text.wide = arg->wideText;
        // The flag is only ever raised, so a later argument that fits does not hide an earlier
        // misfit.
        mismatched_ = mismatched_ || !wide;
        break;
      case FormatArg::Kind::NarrowText:
        text.narrow = arg->narrowText;
        mismatched_ = mismatched_ || wide;
        break;
      case FormatArg::Kind::Pointer:
        // A pointer without a text type prints as "(null)" in either case; a null one is accepted
        // without a report.
        mismatched_ = mismatched_ || arg->pointer != nullptr;
        break;
      default:
        mismatched_ = true;
        break;
    }
    return text;
  }
  const void* pointer() {
    const FormatArg* arg = take();
    if (arg == nullptr) return nullptr;
    switch (arg->kind) {
      case FormatArg::Kind::Pointer:
        return arg->pointer;
      case FormatArg::Kind::WideText:
        return arg->wideText;
      case FormatArg::Kind::NarrowText:
        return arg->narrowText;
      default:
        mismatched_ = true;
        return nullptr;
    }
  }

 private:
  // Hands out the arguments in order, for "*" widths and precisions as well as for values. Running
  // out counts as a mismatch, but arguments left over at the end go unnoticed.
  const FormatArg* take() {
    if (next_ >= args_.size()) {
      mismatched_ = true;
      return nullptr;
    }
    return &args_[next_++];
  }

  std::span<const FormatArg> args_;
  std::size_t next_ = 0;
  bool mismatched_ = false;
};

// The result text, never longer than kFormattedTextLimit.
template <class CharT>
class Output {
 public:
  explicit Output(std::basic_string<CharT>& text) : text_(text) { text_.clear(); }

  bool full() const { return room() == 0; }
  void put(CharT c) {
    if (!full()) text_.push_back(c);
  }
  void put(const CharT* text, std::size_t count) { text_.append(text, std::min(count, room())); }
  void putAscii(std::string_view ascii) {
    for (std::size_t i = 0; i < ascii.size() && !full(); ++i) {
      text_.push_back(static_cast<CharT>(ascii[i]));
    }
  }
  void fill(CharT c, int count) {
    if (count > 0) text_.append(std::min(static_cast<std::size_t>(count), room()), c);
  }

 private:
  // The comparison keeps the unsigned subtraction from wrapping around should the text ever be
  // longer than the limit.
  std::size_t room() const {
    const auto limit = static_cast<std::size_t>(kFormattedTextLimit);
    return text_.size() < limit ? limit - text_.size() : 0;
  }

  std::basic_string<CharT>& text_;
};

// The bound is tested before the character is read, so text with a precision needs no terminator:
// "%.3s" looks at three characters at most.
template <class CharT>
std::size_t boundedLength(const CharT* text, std::size_t bound) {
  std::size_t n = 0;
  while (n < bound && text[n] != 0) ++n;
  return n;
}

// Without a precision the output limit serves as the bound, since no more than that could be
// written anyway.
std::size_t textBound(const Spec& spec) {
  return spec.precision >= 0 ? static_cast<std::size_t>(spec.precision)
                             : static_cast<std::size_t>(kFormattedTextLimit);
}

template <class CharT>
void putPadded(Output<CharT>& out, const Spec& spec, const CharT* text, std::size_t count) {
  // Taking the smaller of count and width keeps the padding from going negative: width 5 gives 2
  // for three characters and 0 for nine. The width itself must not be negative, which the parser
  // ensures.
  const int pad = spec.width - static_cast<int>(std::min<std::size_t>(count, spec.width));
  // The zero flag also works on text: "%05s" with "ab" gives "000ab". With left alignment it is
  // ignored.
  if (!spec.left) out.fill(spec.zero ? CharT('0') : CharT(' '), pad);
  out.put(text, count);
  if (spec.left) out.fill(CharT(' '), pad);
}

// Text of either width, converted to the pattern's width through the ANSI code
// page, cut at the precision and padded to the width.
template <class CharT>
void putText(Output<CharT>& out, const Spec& spec, TextArg text) {
  const std::size_t bound = textBound(spec);
  if (text.wide == nullptr && text.narrow == nullptr) {
    static constexpr CharT kNull[] = {'(', 'n', 'u', 'l', 'l', ')'};
    // A precision cuts the placeholder like any other text, so "%.3s" writes "(nu".
    putPadded(out, spec, kNull, std::min(std::size(kNull), bound));
    return;
  }
  if constexpr (std::is_same_v<CharT, char16_t>) {
    if (text.wide != nullptr) {
      putPadded(out, spec, text.wide, boundedLength(text.wide, bound));
      return;
    }
    // Windows-1252 has one UTF-16 unit per byte.
    const int count = static_cast<int>(boundedLength(text.narrow, bound));
    std::u16string converted(static_cast<std::size_t>(count), u'\0');
    // The string is shrunk to the count the converter returns; a negative result is taken as 0,
    // which leaves just the padding.
    converted.resize(static_cast<std::size_t>(
        std::max(0, narrowToWide(CP_ACP, text.narrow, count, converted.data(), count))));
    putPadded(out, spec, converted.data(), converted.size());
  } else {
    if (text.narrow != nullptr) {
      putPadded(out, spec, text.narrow, boundedLength(text.narrow, bound));
      return;
    }
    // A surrogate pair becomes one byte, so twice the precision in units is
    // enough to fill it.
    const int count = static_cast<int>(boundedLength(text.wide, 2 * bound));
    std::string converted(static_cast<std::size_t>(count), '\0');
    converted.resize(static_cast<std::size_t>(
        std::max(0, wideToNarrow(CP_ACP, text.wide, count, converted.data(), count))));
    // Ordinary letters give one byte per unit, so the doubled bound can convert too much: with
    // precision 2, four letters become four bytes and are cut back to two here.
    putPadded(out, spec, converted.data(), std::min(converted.size(), bound));
  }
}

// Sign and prefix, then the body, padded to the width with spaces, or with
// zeros between prefix and body.
template <class CharT>
void putNumber(Output<CharT>& out, const Spec& spec, std::string_view prefix, std::string_view body,
               bool zeroPadding) {
  // Zeros must go behind the sign: "%+05d" with 42 has prefix "+", body "42" and a padding of 2,
  // giving "+0042". Left alignment is tested first and so overrides the zero flag. Callers clear
  // zeroPadding where zeros do not belong, as for infinities or integers with a precision.
  const std::size_t size = prefix.size() + body.size();
  const int pad = spec.width > static_cast<int>(size) ? spec.width - static_cast<int>(size) : 0;
  if (spec.left) {
    out.putAscii(prefix);
    out.putAscii(body);
    out.fill(CharT(' '), pad);
  } else if (spec.zero && zeroPadding) {
    out.putAscii(prefix);
    out.fill(CharT('0'), pad);
    out.putAscii(body);
  } else {
    out.fill(CharT(' '), pad);
    out.putAscii(prefix);
    out.putAscii(body);
  }
}

// Keeps the low bits and repeats their sign bit upwards: 0xFFFF with 16 bits becomes -1.
std::int64_t signExtend(std::uint64_t raw, int bits) {
  switch (bits) {
    case 8:
      return static_cast<std::int8_t>(raw);
    case 16:
      return static_cast<std::int16_t>(raw);
    case 32:
      return static_cast<std::int32_t>(raw);
    default:
      return static_cast<std::int64_t>(raw);
  }
}

std::uint64_t truncateUnsigned(std::uint64_t raw, int bits) {
  // Shifting a 64-bit value by 64 is undefined, so the full size is returned before the mask is
  // built.
  return bits >= 64 ? raw : raw & ((std::uint64_t{1} << bits) - 1);
}

template <class CharT>
void putInteger(Output<CharT>& out, const Spec& spec, char conversion, std::uint64_t raw) {
  std::uint64_t magnitude;
  std::string prefix;
  if (conversion == 'd' || conversion == 'i') {
    const std::int64_t value = signExtend(raw, spec.intBits);
    // The negation is done in unsigned arithmetic because the smallest 64-bit value has no
    // positive counterpart in the signed type.
    magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    if (value < 0) {
      prefix = "-";
    } else if (spec.plus) {
      prefix = "+";
    } else if (spec.space) {
      prefix = " ";
    }
  } else {
    // Unsigned conversions get no sign, so the plus and space flags have no effect on them.
    magnitude = truncateUnsigned(raw, spec.intBits);
  }
  const unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
  const char* digitChars = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char buffer[64];
  char* end = buffer + sizeof buffer;
  char* first = end;
  // Digits are produced from the last to the first, so the buffer is filled from its end. Even
  // octal needs just 22 places for 64 bits. Zero produces no digit at all, which the next steps
  // build on.
  for (std::uint64_t rest = magnitude; rest != 0; rest /= base) *--first = digitChars[rest % base];
  std::string digits(first, end);
  // An explicit precision of 0 leaves the value 0 without digits, so "%.0d" writes nothing for it.
  if (spec.precision < 0 && digits.empty()) digits = "0";
  if (spec.precision > static_cast<int>(digits.size())) {
    digits.insert(0, static_cast<std::size_t>(spec.precision) - digits.size(), '0');
  }
  if (spec.alternate) {
    // Tested after the precision was applied, so a number that already starts with 0 gets no
    // second one: 8 gives "010" with "%#o", and also with "%#.3o".
    if (conversion == 'o' && (digits.empty() || digits[0] != '0')) digits.insert(0, 1, '0');
    if (conversion == 'x' && magnitude != 0) prefix = "0x";
    if (conversion == 'X' && magnitude != 0) prefix = "0X";
  }
  putNumber(out, spec, prefix, digits, spec.precision < 0);
}

// Gives the exponent of a to_chars scientific result at least three digits.
void widenExponent(std::string& body) {
  const std::size_t e = body.find('e');
  if (e == std::string::npos) return;
  const std::size_t digits = body.size() - (e + 2);
  if (digits < 3) body.insert(e + 2, 3 - digits, '0');
}

std::string scientific(double magnitude, int precision) {
  char buffer[kMaxFloatPrecision + 400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                    std::chars_format::scientific, precision);
  return std::string(buffer, result.ptr);
}

std::string fixed(double magnitude, int precision) {
  // The largest double has 309 digits before the point; with the point and 1100 decimals that is
  // 1410 characters, which fit the 1500 of the buffer. Raising kMaxFloatPrecision enlarges the
  // buffer with it.
  char buffer[kMaxFloatPrecision + 400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, precision);
  return std::string(buffer, result.ptr);
}

// The exponent of a to_chars scientific result such as "1.5e+05".
int exponentOf(const std::string& body) {
  std::size_t start = body.find('e') + 1;
  // from_chars accepts a minus sign but no plus sign, so the plus is stepped over.
  if (body[start] == '+') ++start;
  int exponent = 0;
  std::from_chars(body.data() + start, body.data() + body.size(), exponent);
  return exponent;
}

// Removes trailing zeros of the fraction, and the point when nothing follows.
void stripFractionZeros(std::string& body) {
  const std::size_t point = body.find('.');
  if (point == std::string::npos) return;
  std::size_t end = body.find('e');
  if (end == std::string::npos) end = body.size();
  // In "1.500e+05" the end moves back from the e over two zeros, leaving "1.5e+05". In "2.000" it
  // reaches the point, which then goes too, leaving "2".
  std::size_t last = end;
  while (last > point + 1 && body[last - 1] == '0') --last;
  if (last == point + 1) last = point;
  body.erase(last, end - last);
}

void ensurePoint(std::string& body) {
  if (body.find('.') != std::string::npos) return;
  const std::size_t e = body.find('e');
  // The point belongs before an exponent: "3e+00" becomes "3.e+00", while "3" becomes "3.".
  body.insert(e == std::string::npos ? body.size() : e, 1, '.');
}

template <class CharT>
void putFloating(Output<CharT>& out, const Spec& spec, char conversion, double value) {
  const bool upper = conversion == 'E' || conversion == 'G' || conversion == 'F';
  const char kind = static_cast<char>(conversion | 0x20);
  // The sign bit is tested rather than value < 0, so negative zero keeps its minus. The digits are
  // then made from the magnitude alone.
  std::string prefix = std::signbit(value) ? "-" : spec.plus ? "+" : spec.space ? " " : "";
  std::string body;
  const bool finite = std::isfinite(value);
  if (!finite) {
    body = std::isnan(value) ? "nan" : "inf";
  } else {
    const double magnitude = std::fabs(value);
    const int precision = spec.precision < 0 ? 6 : std::min(spec.precision, kMaxFloatPrecision);
    if (kind == 'f') {
      body = fixed(magnitude, precision);
    } else if (kind == 'e') {
      body = scientific(magnitude, precision);
    } else {
      const int significant = precision == 0 ? 1 : precision;
      // The exponent is taken from the rounded result, since rounding can raise it: 999999.7 with
      // six significant digits becomes 1.00000e+06, whose exponent 6 is no longer below 6, so the
      // scientific form stays.
      body = scientific(magnitude, significant - 1);
      const int exponent = exponentOf(body);
      if (exponent >= -4 && exponent < significant) {
        // Keeps the number of significant digits: 0.0001 has exponent -4, so with the default 6 it
        // gets 6 - 1 + 4 = 9 decimals, "0.000100000", and is then stripped to "0.0001".
        body = fixed(magnitude, significant - 1 - exponent);
      }
      if (!spec.alternate) stripFractionZeros(body);
    }
    if (spec.alternate) ensurePoint(body);
    // Adds the zeros held back by the precision cap, before the exponent if there is one. For "g"
    // without "#" trailing zeros were just removed, so none are added.
    if (spec.precision > kMaxFloatPrecision && (kind != 'g' || spec.alternate)) {
      const std::size_t e = body.find('e');
      body.insert(e == std::string::npos ? body.size() : e,
                  static_cast<std::size_t>(spec.precision - kMaxFloatPrecision), '0');
    }
    widenExponent(body);
  }
  // Upper-casing has to come last, because the steps above search for a lower-case e.
  if (upper)
    std::transform(body.begin(), body.end(), body.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; });
  putNumber(out, spec, prefix, body, finite);
}

template <class CharT>
void putPointer(Output<CharT>& out, const Spec& spec, const void* pointer) {
  auto value = reinterpret_cast<std::uintptr_t>(pointer);
  std::string digits(kPointerBits / 4, '0');
  // Each digit position is filled, from the last to the first, so a null pointer prints as zeros
  // in full length. Precision and the "#" and "0" flags are ignored.
  for (std::size_t i = digits.size(); i-- > 0; value >>= 4) {
    digits[i] = "0123456789ABCDEF"[value & 0xF];
  }
  putNumber(out, spec, {}, digits, false);
}

// Whether a "%s" or "%c" conversion takes wide text: "h" asks for narrow, "l"
// and "w" for wide; otherwise the lower-case letter takes the pattern's own
// width and the upper-case letter the other one.
template <class CharT>
bool takesWideText(const Spec& spec, CharT conversion) {
  if (spec.textSize == TextSize::Narrow) return false;
  if (spec.textSize == TextSize::Wide) return true;
  const bool widePattern = std::is_same_v<CharT, char16_t>;
  const bool upper = conversion == 'S' || conversion == 'C';
  return upper ? !widePattern : widePattern;
}

// One character given to "%c" or "%C", in the pattern's width.
template <class CharT>
CharT characterOf(std::uint64_t code, bool wide) {
  const auto unit = static_cast<char16_t>(code);
  const auto byte = static_cast<char>(code);
  if constexpr (std::is_same_v<CharT, char16_t>) {
    // The question mark remains in the result if the converter writes nothing.
    char16_t converted = u'?';
    if (!wide) narrowToWide(CP_ACP, &byte, 1, &converted, 1);
    return wide ? unit : converted;
  } else {
    char converted = '?';
    if (wide) wideToNarrow(CP_ACP, &unit, 1, &converted, 1);
    return wide ? converted : byte;
  }
}

template <class CharT>
bool isDigit(CharT c) {
  return c >= '0' && c <= '9';
}

// Clamping after each digit holds the value at kFormattedTextLimit however many digits the pattern
// has.
int clampedAppendDigit(int value, int digit) {
  return std::min(value * 10 + digit, kFormattedTextLimit);
}

template <class CharT, class Args>
void formatWith(std::basic_string<CharT>& text, const CharT* pattern, Args& args) {
  // Made before the null check because its constructor empties the text: a null pattern gives an
  // empty result, not the old content.
  Output<CharT> out(text);
  if (pattern == nullptr) return;
  const CharT* p = pattern;
  // Once the text is full the rest of the pattern is skipped, so its arguments are neither read
  // nor checked.
  while (*p != 0 && !out.full()) {
    if (*p != '%') {
      const CharT* run = p;
      while (*p != 0 && *p != '%') ++p;
      out.put(run, static_cast<std::size_t>(p - run));
      continue;
    }
    ++p;
    Spec spec;
    // Flags may come in any order and repeat. The continue in the default case skips the advance,
    // so the first other character is left for the width. In "%010d" the first 0 is a flag and the
    // width is 10.
    for (bool flag = true; flag;) {
      switch (*p) {
        case '-':
          spec.left = true;
          break;
        case '+':
          spec.plus = true;
          break;
        case ' ':
          spec.space = true;
          break;
        case '#':
          spec.alternate = true;
          break;
        case '0':
          spec.zero = true;
          break;
        default:
          flag = false;
          continue;
      }
      ++p;
    }
    if (*p == '*') {
      ++p;
      const auto width = signExtend(args.integer(32, true), 32);
      // A negative width argument means left alignment: -6 gives width 6 with the left flag. The
      // value is held in 64 bits, so negating the smallest int does not overflow.
      spec.left = spec.left || width < 0;
      spec.width =
          static_cast<int>(std::min<std::int64_t>(width < 0 ? -width : width, kFormattedTextLimit));
    } else {
      for (; isDigit(*p); ++p) spec.width = clampedAppendDigit(spec.width, *p - '0');
    }
    if (*p == '.') {
      ++p;
      // A point without digits means precision 0, unlike no point at all, which leaves -1.
      spec.precision = 0;
      if (*p == '*') {
        ++p;
        const auto precision = signExtend(args.integer(32, true), 32);
        spec.precision =
            precision < 0
                ? -1
                : static_cast<int>(std::min<std::int64_t>(precision, kFormattedTextLimit));
      } else {
        for (; isDigit(*p); ++p) spec.precision = clampedAppendDigit(spec.precision, *p - '0');
      }
    }
    switch (*p) {
      case 'h':
        spec.textSize = TextSize::Narrow;
        spec.intBits = 16;
        if (*++p == 'h') {
          spec.intBits = 8;
          ++p;
        }
        break;
      case 'l':
        // One l affects text alone: integers stay at 32 bits, the size of long on Windows. A
        // second l makes them 64 bits.
        spec.textSize = TextSize::Wide;
        if (*++p == 'l') {
          spec.intBits = 64;
          ++p;
        }
        break;
      case 'w':
        spec.textSize = TextSize::Wide;
        ++p;
        break;
      case 'L':
        // Stepped over without effect, since floating conversions read a double in any case.
        ++p;
        break;
      case 'I':
        ++p;
        // The second character is looked at only when the first one matched, so a pattern ending
        // in "%I" is not read past its terminator.
        if (p[0] == '6' && p[1] == '4') {
          spec.intBits = 64;
          p += 2;
        } else if (p[0] == '3' && p[1] == '2') {
          p += 2;
        } else {
          spec.intBits = kPointerBits;
        }
        break;
      default:
        break;
    }
    const CharT conversion = *p;
    // A pattern that ends inside a conversion writes nothing for it.
    if (conversion == 0) break;
    ++p;
    switch (conversion) {
      case '%':
        out.put(CharT('%'));
        break;
      case 'c':
      case 'C': {
        const CharT c =
            characterOf<CharT>(args.integer(32, false), takesWideText(spec, conversion));
        // The length is given as 1, so a code of 0 puts a NUL into the text instead of ending it.
        putPadded(out, spec, &c, 1);
        break;
      }
      case 's':
      case 'S':
        // The width must be settled before the argument is fetched, because VaArgs reads it as the
        // matching pointer type.
        putText(out, spec, args.text(takesWideText(spec, conversion)));
        break;
      case 'd':
      case 'i':
        putInteger(out, spec, static_cast<char>(conversion), args.integer(spec.intBits, true));
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        putInteger(out, spec, static_cast<char>(conversion), args.integer(spec.intBits, false));
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
        putFloating(out, spec, static_cast<char>(conversion), args.floating());
        break;
      case 'p':
        putPointer(out, spec, args.pointer());
        break;
      case 'n':
        // The argument is still consumed, so that later conversions get their own.
        args.pointer();  // never written to: a pattern must not change memory
        break;
      default:
        // An unknown letter is written without its percent sign and takes no argument: "%y" gives
        // "y".
        out.put(conversion);
        break;
    }
  }
}

// The pattern cannot be null here: formatWith returns before taking any argument in that case, so
// no mismatch arises.
template <class CharT>
void reportMismatch(const CharT* pattern) {
  std::string message = "format arguments do not match the pattern: ";
  if constexpr (std::is_same_v<CharT, char16_t>) {
    message += shim::toUtf8(pattern);
  } else {
    message += pattern;
  }
  DBGCHK(message.c_str());
}

}  // namespace

template <class CharT>
void platformFormat(std::basic_string<CharT>& out, const CharT* pattern,
                    std::span<const FormatArg> args) {
  TypedArgs source(args);
  formatWith(out, pattern, source);
  // Reported once per call, however many arguments misfit, and after the text is complete.
  if (source.mismatched()) reportMismatch(pattern);
}

// A C argument list carries no types, so nothing can be checked here: the caller must pass what
// the pattern names.
template <class CharT>
void platformFormatV(std::basic_string<CharT>& out, const CharT* pattern, va_list args) {
  VaArgs source(args);
  formatWith(out, pattern, source);
}

// The template bodies are in this source file, so other files can link to just the instantiations
// listed here.
template void platformFormat<char>(std::string&, const char*, std::span<const FormatArg>);
template void platformFormat<char16_t>(std::u16string&, const char16_t*,
                                       std::span<const FormatArg>);
template void platformFormatV<char>(std::string&, const char*, va_list);
template void platformFormatV<char16_t>(std::u16string&, const char16_t*, va_list);

}  // namespace zelutils
