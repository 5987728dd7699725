// Ini files: sections of "key=value" lines, in memory as IniData, read by
// loadIniFile and written by saveIniFile in one of three encodings, so that a
// file written back keeps the encoding it was read in.
//
// The file format, as read:
// - The encoding comes from the mark (detectTextEncoding): UTF-16LE with or
//   without its mark, UTF-8 behind EF BB BF, otherwise 8-bit text in the ANSI
//   code page, behind any other mark.
// - Runs of CR and LF separate lines, whatever their number. A NUL at the
//   start of a line ends the input; a NUL inside a line ends that line's text
//   (the rest of the line is passed over) and the lines after it are read.
// - A line of only blanks and tabs makes the unnamed section the current one,
//   as does an 8-bit line that cannot be converted. Any other line that starts
//   with a blank or tab is an error.
// - "#", "/" and ";" start comments.
// - "[name]" starts a section; white space around the brackets is ignored,
//   inside them it belongs to the name. An empty name or a missing "]" is an
//   error.
// - Any other line starts with an ASCII letter, digit or "_". With a "=", it
//   stores the value behind the first "=" under the key before it, neither
//   trimmed (a later line with the same key replaces the value). Without one,
//   the whole line is appended, without separator, to the value of the last
//   key stored, when the current section has that key; before any key it is
//   an error.
// Keys before the first header belong to the unnamed section (empty name).
// Errors are reported with DBGCHK and end the reading. Files above 64 MiB are
// refused.
//
// As written: the mark of the encoding, then each section in order: its
// header (none for the unnamed section, which comes first), its "key=value"
// lines and an empty line; every line ends with CR LF. Data without sections
// are written as the comment "/ empty". The format has no escapes: a text with
// CR or LF is written as it is and reported with DBGCHK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "zelutils/zeltext/CowString.h"
#include "zelutils/zeltext/TextConversion.h"

namespace zelutils {

// Sections by name, each with its keys and values. Names, keys and values are
// compared unit by unit (case matters), which is also their order.
class IniData {
 public:
  using Keys = std::map<CowString, CowString>;
  using Sections = std::map<CowString, Keys>;

  // Whether the key exists; its value goes to value (unchanged when missing).
  bool get(const CowString& section, const CowString& key, CowString& value) const;
  // The value read as a signed 32-bit decimal number (parseInt: leading white
  // space, a sign, the digits, whatever follows ignored); the default when the
  // key is missing, its value is no number or lies outside the 32-bit range.
  std::int32_t getInt(const CowString& section, const CowString& key,
                      std::int32_t defaultValue) const;
  // Stores the value, creating the section when missing and replacing an old
  // value.
  void set(const CowString& section, const CowString& key, const CowString& value);
  // Stores the decimal text of the number.
  void setInt(const CowString& section, const CowString& key, std::int32_t value);
  // Removes the key, and its section when no key is left in it; false when the
  // key was not there.
  bool remove(const CowString& section, const CowString& key);

  const Sections& sections() const { return sections_; }
  bool isEmpty() const { return sections_.empty(); }
  void clear() { sections_.clear(); }

 private:
  friend class IniParser;

  Sections sections_;
};

// Reads the ini file at the device path into data. False when the file cannot
// be read (data and encoding then stay as they were) or breaks a rule of the
// format (data then hold what was read before the failing line, encoding stays).
// On success encoding is the encoding found: Utf16LE, Utf8, Ansi, or
// Unsupported for another mark or too little text to tell (both read as ANSI
// text). An empty file reads as empty data.
bool loadIniFile(const CowString& path, IniData& data, TextEncoding& encoding);

// What loadIniFile does with the bytes of the file: data are emptied first.
bool parseIniBytes(const std::uint8_t* bytes, std::size_t size, IniData& data,
                   TextEncoding& encoding);

// Writes data to the device path in the encoding (Utf16LE, Utf8, any other
// value ANSI text), creating the file's folder with its parents when missing.
// The file is replaced as a whole (AtomicFile): when anything fails the old
// file stays as it was and the result is false. Data holding a key that the
// reader cannot read back (empty, not starting with a letter, a digit or "_",
// or holding "=") is refused with DBGCHK before anything is written.
bool saveIniFile(const CowString& path, const IniData& data, TextEncoding encoding);

}  // namespace zelutils
