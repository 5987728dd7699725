// The text form of a run's journal (RunJournal.h): one entry a line, in
// UTF-8, each carrying its number and a checksum, so that a reader trusts
// the entries only as far as they are whole:
//
//   <number>|<kind>|<field>|...|<checksum>\n
//
// Entries are numbered from 1 without a gap. The kind is a lower-case word
// (JournalKind); each kind has its fixed number of fields. A field may hold
// any UTF-16 text: "%", "|", CR, LF and NUL are written "%25", "%7C", "%0D",
// "%0A" and "%00", a surrogate that is not half of a pair "%u" and four
// upper-case hexadecimal digits; nothing else is escaped, so every text has
// one form. The checksum is the CRC-32 of the line's bytes before its last
// "|", in eight lower-case hexadecimal digits.
//
// Reading stops at the first entry that is not whole: a last line without
// its line end (cut while it was written), a wrong checksum, a number out of
// turn, an unknown kind, a wrong count of fields, a bad escape or bytes that
// are not strict UTF-8, or a line longer than kMaxJournalLine. What comes
// before it is trusted; the reason names the line.
//
// Pure text: nothing here touches a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shim/kernel/Registry.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

enum class JournalKind {
  // "journal": the format's version ("1") and the product (ProgramUuid).
  Header,
  // What the product's runs may change, each before the first change:
  // "bound-folder" (a folder and everything below it), "bound-file" (one
  // file), "bound-key" (a registry root's name and a key with everything
  // below it), "bound-value" (root, key, value name).
  BoundFolder,
  BoundFile,
  BoundKey,
  BoundValue,
  // The changes, each written before it is made:
  // "new": a file made (path, the writer's temporary or "", and the saved
  // copy the file standing there is moved to, or "" when none stood there).
  New,
  // "aside": a file moved to a saved copy (path, saved copy).
  Aside,
  // "asidedir": a folder moved whole to a saved copy, with everything in
  // it (path, saved copy).
  AsideFolder,
  // "gone": a file deleted without a saved copy (path).
  Gone,
  // "left": a file the run could not remove, for the next run (path).
  Left,
  // "mkdir", "rmdir": a folder made, a folder removed (path).
  MadeFolder,
  RemovedFolder,
  // "leftdir": a folder the run could not remove, for the next run (path).
  LeftFolder,
  // "workfolder": a folder the run works in and removes whole (path).
  WorkFolder,
  // "key": a registry key as it stood (root, path, "present", "absent" or
  // "parent": absent and above a kept key).
  Key,
  // "value": a registry value as it stood (root, key, name, type in
  // decimal, data in lower-case hexadecimal).
  Value,
  // "reset": a registry value the run changes for its own time only, as it
  // stood (fields as "value"); put back when the run is undone and when it
  // is finished.
  Reset,
  // "commit": the run's changes stand; only "left" and "leftdir" entries
  // follow it.
  Commit,
};

struct JournalEntry {
  std::uint64_t number = 0;
  JournalKind kind = JournalKind::Header;
  std::vector<zelutils::CowString> fields;
};

// The longest line a reader takes, line end included.
inline constexpr std::size_t kMaxJournalLine = 1u << 20;

// The word of a kind, and its count of fields.
const char* journalKindWord(JournalKind kind);
std::size_t journalFieldCount(JournalKind kind);

// The escaped form of a field (UTF-16, before the line is encoded).
std::u16string escapeJournalField(std::u16string_view field);
// The field of an escaped form; false for a bad escape.
bool unescapeJournalField(std::u16string_view escaped, std::u16string& field);

// The entry's line, line end included.
std::string encodeJournalEntry(const JournalEntry& entry);

struct JournalReading {
  // The whole entries before the first that is not.
  std::vector<JournalEntry> entries;
  // Empty when every byte was read as whole entries; otherwise why the
  // rest is not trusted ("line 7: wrong checksum").
  std::string damage;
};
JournalReading readJournal(const std::uint8_t* bytes, std::size_t size);

// The name a registry root has in a field ("HKCR", "HKCU", "HKLM", "HKU";
// empty for another root), and the root of a name (null for another name).
zelutils::CowString registryRootName(HKEY root);
HKEY registryRootNamed(const zelutils::CowString& name);
// Binary data in a field: lower-case hex digits, two a byte; none for a
// text that is not.
zelutils::CowString hexOfBytes(const std::vector<std::uint8_t>& bytes);
std::optional<std::vector<std::uint8_t>> bytesOfHex(const zelutils::CowString& text);

}  // namespace instlogic
