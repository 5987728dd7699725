// Text functions of the installer's file-system helpers: joining and resolving
// paths, the folders of a path, tokens, searches and extensions without regard
// to case, and the lenient UTF-8 decoder of stored texts. Separators are "/"
// and "\" alike. Pure text: nothing here touches a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zelutils/zeltext/CowString.h"

namespace platform {

using zelutils::CowString;

// The text two paths are compared by: "/" as "\", without trailing
// separators, up to a null character.
std::u16string_view comparedPath(const CowString& path);
// One character of a compared path, case-folded, "/" as "\".
char16_t foldedPathChar(char16_t c);
// The compared text, folded: the same for every spelling of one device path
// ("\Program Files\X\" and "/program files/x").
std::u16string foldedPathKey(const CowString& path);

// a and b with one separator between them: an empty part gives the other;
// when exactly one of a's end and b's start is a separator the two are put
// together as they are; when both are, b's first character is dropped; when
// neither is, "/" goes between.
CowString joinPath(const CowString& a, const CowString& b);

// The path taken from the base folder. Absolute paths ("C:..." or a leading
// separator; the device has no drive letters) and any path against an empty
// base come back unchanged. Each leading ".." part takes the base's parent
// folder (never above its root), the rest is joined below.
//   "/x/y/z" with "../../w" gives "/x/w"
CowString resolveRelativePath(const CowString& baseFolder, const CowString& path);

// The target as seen from the base folder: both are taken from the device
// root when relative; when their first parts differ (without regard to case)
// the target comes back unchanged; otherwise one ".." for each part of the
// base below the shared parts, then the target's remaining parts, joined
// with "\".
//   "\proj\main" and "\proj\inc\a.xml" give "..\inc\a.xml"
CowString relativePath(const CowString& baseFolder, const CowString& target);

// Appends the path and each shorter path up to one of its separators, while
// that separator is not the first character: "/a/b/c" gives "/a/b/c",
// "/a/b", "/a". Returns the last (shortest) one appended.
CowString pathPrefixes(const CowString& path, std::vector<CowString>& prefixes);

// Appends the tokens between runs of the separator characters; never an empty
// token.
void splitText(const CowString& text, const char16_t* separators, std::vector<CowString>& tokens);

// Index of the first occurrence of pattern at or after start (a negative
// start counts as 0), without regard to case; -1 when there is none.
std::int32_t findText(const CowString& text, const CowString& pattern, std::int32_t start);

// The file name ends with "." and the extension (given with or without its
// "."), without regard to case. False for an empty extension.
bool hasExtension(const CowString& fileName, const CowString& extension);

// Decodes UTF-8 leniently: bytes below 0xC0 stand for themselves (so stray
// continuation bytes 0x80 to 0xBF become U+0080 to U+00BF), the top bits of
// continuation bytes are not checked, and code points above U+FFFF become
// surrogate pairs. False when a sequence is cut by the end or decodes above
// U+10FFFF; text is then undefined.
bool utf8ToUtf16(const std::uint8_t* bytes, const std::uint8_t* end, CowString& text);

}  // namespace platform
