// Dotted version numbers ("1.2.3.4"): program and revision versions, bulletin
// versions, versions kept in the installed log, operating-system and file
// versions all use this one type and compare by the same rule.
#pragma once

#include <cstdint>
#include <vector>

#include "zelutils/zeltext/CowString.h"

namespace core {

// An ordered sequence of signed 32-bit parts, most significant first. The
// empty sequence means "no version". Parts are never normalised: 1.2 and 1.2.0
// are different sequences that compare equal.
class VersionNumber {
 public:
  VersionNumber() = default;
  // Parses the text; a refused text leaves the version empty.
  explicit VersionNumber(const zelutils::CowString& text);

  // major.minor.patch, followed by fourth only when it is not 0.
  static VersionNumber fromParts(std::int32_t major, std::int32_t minor, std::int32_t patch,
                                 std::int32_t fourth);

  // Accepts text made of the digits 0-9 and "." only; empty pieces are
  // skipped ("1..2" is 1.2, "..." the empty version). Empty text, any other
  // character, or a piece above 2147483647 is refused: the result is false and
  // the version keeps its parts.
  bool parse(const zelutils::CowString& text);

  // The parts in decimal joined by "."; empty for the empty version.
  zelutils::CowString toString() const;

  // -1, 0 or 1. Parts compare as signed integers; missing parts count as 0.
  static int compare(const VersionNumber& a, const VersionNumber& b);

  // The part at index (0 = major); 0 at or beyond the number of parts.
  std::int32_t part(unsigned index) const;
  unsigned partCount() const { return static_cast<unsigned>(parts_.size()); }
  const std::vector<std::int32_t>& parts() const { return parts_; }

  // True when some part is not 0: the empty version and 0.0 are both "not set".
  bool isNonZero() const;

 private:
  std::vector<std::int32_t> parts_;
};

}  // namespace core
