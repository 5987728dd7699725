// Printf-style formatting with the device platform's conventions, for wide
// (char16_t) and narrow (char) patterns alike:
//   - in a wide pattern "%s", "%ls" and "%ws" take wide text, "%S" and "%hs"
//     narrow text; in a narrow pattern "%s" and "%hs" take narrow text, "%S",
//     "%ls" and "%ws" wide text ("%c" and "%C" likewise for one character);
//     narrow text meets wide text through the ANSI code page;
//   - "%d %i %u %o %x %X" are 32-bit ("l" too: a long is 32 bits on the
//     device), "%I64d", "%lld" and their unsigned forms 64-bit, "h" 16-bit,
//     "%I" pointer-sized;
//   - "%f %e %E %g %G" with width and precision; exponents have at least three
//     digits ("1.5e+000"); infinity and NaN print as "inf" and "nan";
//   - "%p" prints the pointer as upper-case hexadecimal digits, zero-padded;
//   - flags "-+ #0", "*" for width and precision, "%%"; "%n" writes nothing.
// A null text prints as "(null)". Results are cut at kFormattedTextLimit
// characters. Number formatting never depends on the process locale.
//
// Two entries share one engine: platformFormatV reads a C argument list (for
// callers that already hold one), platformFormat reads typed arguments built by
// makeFormatArgs. The typed form checks argument kinds at compile time, passes
// strings as their character pointers and never reads past the arguments it
// was given: a missing or mismatched argument is reported through the
// assertion hook and formatted as 0 or "(null)".
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

namespace zelutils {

template <class CharT>
class BasicCowString;

inline constexpr int kFormattedTextLimit = 131072;

// One typed argument of platformFormat.
struct FormatArg {
  enum class Kind : std::uint8_t { Signed, Unsigned, Floating, WideText, NarrowText, Pointer };

  Kind kind;
  union {
    std::int64_t signedValue;
    std::uint64_t unsignedValue;
    double floatingValue;
    const char16_t* wideText;
    const char* narrowText;
    const void* pointer;
  };
};

namespace detail {

template <class T>
struct IsCowString : std::false_type {};
template <class CharT>
struct IsCowString<BasicCowString<CharT>> : std::true_type {};

template <class T>
inline constexpr bool kDependentFalse = false;

}  // namespace detail

template <class T>
FormatArg makeFormatArg(const T& value) {
  using Arg = FormatArg;
  if constexpr (detail::IsCowString<T>::value) {
    return makeFormatArg(value.c_str());
  } else if constexpr (std::is_array_v<T>) {
    const std::remove_extent_t<T>* pointer = value;
    return makeFormatArg(pointer);
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    Arg arg{Arg::Kind::Pointer, {}};
    arg.pointer = nullptr;
    return arg;
  } else if constexpr (std::is_pointer_v<T>) {
    using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
    static_assert(!std::is_function_v<Pointee>, "a function pointer cannot be formatted");
    static_assert(!std::is_same_v<Pointee, wchar_t>, "text is char16_t, never wchar_t");
    Arg arg{Arg::Kind::Pointer, {}};
    if constexpr (std::is_same_v<Pointee, char16_t>) {
      arg.kind = Arg::Kind::WideText;
      arg.wideText = value;
    } else if constexpr (std::is_same_v<Pointee, char>) {
      arg.kind = Arg::Kind::NarrowText;
      arg.narrowText = value;
    } else {
      arg.pointer = const_cast<const void*>(static_cast<const volatile void*>(value));
    }
    return arg;
  } else if constexpr (std::is_enum_v<T>) {
    return makeFormatArg(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (std::is_same_v<T, wchar_t>) {
    static_assert(detail::kDependentFalse<T>, "text is char16_t, never wchar_t");
  } else if constexpr (std::is_integral_v<T>) {
    Arg arg{Arg::Kind::Signed, {}};
    if constexpr (std::is_signed_v<T>) {
      arg.signedValue = value;
    } else {
      arg.kind = Arg::Kind::Unsigned;
      arg.unsignedValue = value;
    }
    return arg;
  } else if constexpr (std::is_floating_point_v<T>) {
    Arg arg{Arg::Kind::Floating, {}};
    arg.floatingValue = static_cast<double>(value);
    return arg;
  } else {
    static_assert(detail::kDependentFalse<T>,
                  "this argument cannot be formatted: pass numbers, pointers, CowString or "
                  "character pointers (use c_str() for other string types)");
  }
}

template <class... Args>
std::array<FormatArg, sizeof...(Args)> makeFormatArgs(const Args&... args) {
  return {makeFormatArg(args)...};
}

// Formats into out (replacing its content). A null pattern gives an empty text.
template <class CharT>
void platformFormat(std::basic_string<CharT>& out, const CharT* pattern,
                    std::span<const FormatArg> args);

// The same from a C argument list; args itself is left unconsumed (the engine
// works on a copy), so the caller may use it again.
template <class CharT>
void platformFormatV(std::basic_string<CharT>& out, const CharT* pattern, va_list args);

extern template void platformFormat<char>(std::string&, const char*, std::span<const FormatArg>);
extern template void platformFormat<char16_t>(std::u16string&, const char16_t*,
                                              std::span<const FormatArg>);
extern template void platformFormatV<char>(std::string&, const char*, va_list);
extern template void platformFormatV<char16_t>(std::u16string&, const char16_t*, va_list);

}  // namespace zelutils
