// SHGetFileInfoW: names and attributes, and icons drawn by type.
#include "shim/shell/FileInfo.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "shim/gdi/Gdi.h"
#include "shim/kernel/CaseTable.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/SystemInfo.h"

namespace {

constexpr char16_t kFolderType[] = u"File Folder";
constexpr char16_t kStorageCardType[] = u"Storage Card";

enum class Kind { Folder, StorageCard, File };

// The temporary bit counts only together with the directory bit, so a temporary file is still
// Kind::File.
Kind kindOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Kind::File;
  return (attributes & FILE_ATTRIBUTE_TEMPORARY) != 0 ? Kind::StorageCard : Kind::Folder;
}

// The name part of a path, trailing separators ignored.
std::u16string_view namePart(std::u16string_view path) {
  while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.remove_suffix(1);
  // With trailing separators gone, "\Temp\a.txt\" gives "a.txt". A path made only of separators
  // has become empty by now and yields an empty name.
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

std::u16string typeName(std::u16string_view name, Kind kind) {
  if (kind == Kind::Folder) return kFolderType;
  if (kind == Kind::StorageCard) return kStorageCardType;
  // Only the last dot counts: "a.tar.gz" becomes "GZ File" and ".profile" becomes "PROFILE File".
  // No dot, or a dot at the very end as in "readme.", gives plain "File".
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos || dot + 1 == name.size()) return u"File";
  std::u16string type(name.substr(dot + 1));
  for (char16_t& c : type) c = shim::caseUpper(c);
  return type + u" File";
}

// Each type's index, in the order types were first asked for.
int typeIndex(const std::u16string& type) {
  // Guards the table below, which all calls share. Entries are only appended, so an index once
  // handed out keeps naming the same type while the process runs.
  static std::mutex mutex;
  static std::vector<std::u16string> types;
  std::lock_guard lock(mutex);
  const auto found = std::find(types.begin(), types.end(), type);
  if (found != types.end()) return static_cast<int>(found - types.begin());
  types.push_back(type);
  return static_cast<int>(types.size() - 1);
}

// A colour of its own for each type name, so that types differ visibly.
COLORREF typeColour(const std::u16string& type) {
  // Unsigned arithmetic wraps on overflow, so the same type name gives the same colour in each
  // run.
  std::uint32_t hash = 2166136261u;
  for (char16_t c : type) hash = (hash ^ c) * 16777619u;
  // Each channel takes seven bits of the hash plus 64, so it lies between 64 and 191 and stays
  // distinct from the near-white page (250) it is painted on.
  return RGB(static_cast<BYTE>(64 + (hash & 0x7F)), static_cast<BYTE>(64 + ((hash >> 8) & 0x7F)),
             static_cast<BYTE>(64 + ((hash >> 16) & 0x7F)));
}

// FillRect leaves out the right and bottom edges, which matches the half-open loops that cut the
// mask in makeIcon.
void fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  RECT rect{left, top, right, bottom};
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// The shape's parts, in icon pixels of a size x size square.
struct Part {
  RECT rect;
  COLORREF colour;
};

std::vector<Part> shapeOf(Kind kind, const std::u16string& type, int size) {
  // A size of 32 gives units of 2 pixels. Integer division keeps the unit at 1 for 24, so the
  // drawing then covers only the upper left 16 pixels. Below 16 the unit is still 1 and parts can
  // reach past the square, which is why makeIcon clips them.
  const int u = std::max(1, size / 16);  // one unit of a 16-pixel drawing
  if (kind == Kind::Folder) {
    return {{{1 * u, 2 * u, 7 * u, 4 * u}, RGB(200, 160, 40)},
            {{1 * u, 4 * u, 15 * u, 14 * u}, RGB(240, 200, 80)}};
  }
  if (kind == Kind::StorageCard) {
    return {{{2 * u, 1 * u, 14 * u, 15 * u}, RGB(60, 60, 70)},
            {{4 * u, 2 * u, 12 * u, 4 * u}, RGB(220, 180, 60)},
            {{4 * u, 7 * u, 12 * u, 13 * u}, RGB(230, 230, 230)}};
  }
  // Order matters, as later parts are painted over earlier ones: the page first, then the band in
  // the type's colour, then two text lines.
  return {{{3 * u, 1 * u, 13 * u, 15 * u}, RGB(250, 250, 250)},
          {{3 * u, 1 * u, 13 * u, 5 * u}, typeColour(type)},
          {{5 * u, 7 * u, 11 * u, 8 * u}, RGB(120, 120, 120)},
          {{5 * u, 10 * u, 11 * u, 11 * u}, RGB(120, 120, 120)}};
}

HICON makeIcon(Kind kind, const std::u16string& type, int size) {
  const std::vector<Part> parts = shapeOf(kind, type, size);
  // The mask: 1 (transparent) outside the shape; rows padded to 16 bits.
  const int rowBytes = (size + 15) / 16 * 2;
  // Starts fully transparent. A size of 20 needs (20 + 15) / 16 * 2 = 4 bytes per row, 16 needs 2.
  std::vector<BYTE> maskBits(static_cast<std::size_t>(rowBytes * size), 0xFF);
  for (const Part& part : parts) {
    for (int y = part.rect.top; y < part.rect.bottom && y < size; ++y) {
      for (int x = part.rect.left; x < part.rect.right && x < size; ++x) {
        // The leftmost pixel is the highest bit: x = 10 clears 0x20 in the row's second byte.
        // Overlapping parts may clear a bit twice without harm.
        maskBits[static_cast<std::size_t>(y * rowBytes + x / 8)] &=
            static_cast<BYTE>(~(0x80 >> (x % 8)));
      }
    }
  }
  HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits.data());
  HBITMAP colour = CreateBitmap(size, size, 1, 32, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, colour);
  // The bitmap was created without pixel data, so it must be cleared first. Black under a mask bit
  // of 1 leaves the background unchanged when the icon is drawn.
  fill(dc, 0, 0, size, size, RGB(0, 0, 0));
  for (const Part& part : parts) {
    fill(dc, part.rect.left, part.rect.top, part.rect.right, part.rect.bottom, part.colour);
  }
  // The colour bitmap has to leave the device context before it is used for the icon and deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&info);
  // Both bitmaps are released whether or not the icon was made, so the icon handle is all that
  // passes to the caller.
  DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

template <std::size_t N>
void copyText(char16_t (&target)[N], std::u16string_view text) {
  // Longer text is cut to leave room for the terminator: szTypeName with 80 elements holds at most
  // 79 characters.
  const std::size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.data(), n, target);
  target[n] = u'\0';
}

}  // namespace

DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT size, UINT flags) {
  // A null record is accepted only with no flags at all, which turns the call into a plain
  // existence check.
  if (path == nullptr || (info == nullptr && flags != 0) ||
      (info != nullptr && size < sizeof(SHFILEINFOW))) {
    return shim::failWithError<DWORD_PTR>(ERROR_INVALID_PARAMETER);
  }
  if ((flags & SHGFI_USEFILEATTRIBUTES) == 0) {
    attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;  // its error stands
  }
  if (info == nullptr) return 1;
  const Kind kind = kindOf(attributes);
  const std::u16string_view name = namePart(path);
  const std::u16string type = typeName(name, kind);
  if ((flags & SHGFI_DISPLAYNAME) != 0) copyText(info->szDisplayName, name);
  if ((flags & SHGFI_TYPENAME) != 0) copyText(info->szTypeName, type);
  if ((flags & SHGFI_ATTRIBUTES) != 0) info->dwAttributes = attributes;
  if ((flags & SHGFI_ICON) != 0) {
    // SHGFI_LARGEICON is 0 and cannot be tested for, so the large size is what remains without
    // SHGFI_SMALLICON.
    const int iconSize = GetSystemMetrics((flags & SHGFI_SMALLICON) != 0 ? SM_CXSMICON : SM_CXICON);
    info->hIcon = makeIcon(kind, type, iconSize);
    info->iIcon = typeIndex(type);
    if (info->hIcon == nullptr) return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return 1;
}
