// The feature package: the content of one feature (or of a redistributable,
// a custom action, the requirement files, the licence) as one decoded byte
// stream. All integers are little-endian.
//
//   header        u64 header length (from the start of the package up to and
//                 including the directory's end marker; the data section
//                 starts there), u32 format version, the directory
//   data section  for every directory item in directory order (depth first:
//                 a folder, its children, its next sibling) exactly the
//                 item's size in bytes; folders have none
//
// A directory item is a u32 kind and then, by kind:
//   1 file        name, u32 Flags, u64 size, u64 file time (FILETIME),
//                 u64 file version (four u16 from the high word down),
//                 extension list
//   2 folder      name, u32 Flags, u32 child count, extension list, then
//                 exactly child-count items
//   0, 7          end of the item list (packages end their top level with 7)
//   3 4 5 6 8 9   an XML block of the feature's other items: u64 size
//   any other     a block that is passed over: u64 size
// A name is a u16 count of UTF-16 code units and the units, no terminator.
// An extension list is records {u32 tag (not 0), u32 length, the bytes},
// ended by a u32 0; every record is passed over.
//
// The reader's limits and the rules for the names a package may carry are
// here as well, so that the reader, the builder of the tests and the tools
// agree on them.
#pragma once

#include <array>
#include <cstdint>

#include "zelutils/zeltext/CowString.h"

namespace instlogic {

enum PackageItemKind : std::uint32_t {
  PackageItemEndOfList = 0,
  PackageItemFile = 1,
  PackageItemFolder = 2,
  PackageItemRegistry = 3,
  PackageItemEnvironmentVars = 4,
  PackageItemFileAssociations = 5,
  PackageItemFeatureScripts = 6,
  PackageItemEndMarker = 7,
  PackageItemShortcuts = 8,
  PackageItemIis = 9,
};

// The versions a reader accepts; packages carry the newest.
inline constexpr std::uint32_t kPackageFormatVersion = 5;

// The header length field and the version.
inline constexpr std::uint64_t kPackageHeaderPrefixSize = 12;
// Headers longer than this are refused before anything is buffered.
inline constexpr std::uint64_t kMaxPackageHeaderLength = std::uint64_t{64} << 20;
// XML blocks larger than this are refused when the directory is read.
inline constexpr std::uint64_t kMaxPackageBlockSize = std::uint64_t{64} << 20;
// Folders nest at most this deep (the content tree's limit).
inline constexpr unsigned kMaxPackageFolderDepth = 512;

// The block kinds the reader keeps, in the order their readers run.
inline constexpr std::array<std::uint32_t, 6> kPackageBlockKinds = {
    PackageItemRegistry,       PackageItemEnvironmentVars, PackageItemFileAssociations,
    PackageItemFeatureScripts, PackageItemShortcuts,       PackageItemIis};

inline bool isPackageEndOfList(std::uint32_t kind) {
  return kind == PackageItemEndOfList || kind == PackageItemEndMarker;
}

// The place of a kept block kind in kPackageBlockKinds; -1 for every other
// kind.
int packageBlockSlot(std::uint32_t kind);

// One plain name of a file or folder: not empty, not "." or "..", and none of
// "/", "\", ":", "*", "?", """, "<", ">", "|" or a control character (the
// device allows none of them in a name, and "<" starts a variable).
bool isPlainPackageName(const zelutils::CowString& name);
// A location variable standing for a top-level folder: "<", a plain name
// without those characters, ">" ("<TARGETDIR>", "<WINDOWS>").
bool isLocationVariableName(const zelutils::CowString& name);
// What a top-level item may be named: a location variable or a plain name.
bool isTopLevelPackageName(const zelutils::CowString& name);

}  // namespace instlogic
