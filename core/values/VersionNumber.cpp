/*
 * Holds a version as a list of numbers that parse fills from text, fromParts fills directly and
 * toString joins again. Comparison and the zero test read the list without trimming it, so
 * trailing zeros stay visible in the text but do not affect the order.
 */
#include "core/values/VersionNumber.h"

#include <algorithm>

#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;

VersionNumber::VersionNumber(const CowString& text) { parse(text); }

VersionNumber VersionNumber::fromParts(std::int32_t major, std::int32_t minor, std::int32_t patch,
                                       std::int32_t fourth) {
  VersionNumber version;
  version.parts_ = {major, minor, patch};
  if (fourth != 0) version.parts_.push_back(fourth);
  return version;
}

bool VersionNumber::parse(const CowString& text) {
  const auto view = text.view();
  // all_of is true for an empty range, so empty text needs its own refusal.
  if (view.empty()) return false;
  if (!std::all_of(view.begin(), view.end(),
                   [](char16_t c) { return c == u'.' || (c >= u'0' && c <= u'9'); })) {
    return false;
  }

  // Only digits and full stops are left, so parseInt reads exactly one piece
  // from its first digit and stops at the next full stop or the end.
  std::vector<std::int32_t> parts;
  const char16_t* chars = text.c_str();
  // For "10..2" this reads 10 at index 0, the inner loop moves to index 1, both stops are skipped,
  // and 2 is read at index 4.
  for (std::size_t i = 0; i < view.size(); ++i) {
    if (view[i] == u'.') continue;
    std::int32_t value = 0;
    if (!zelutils::parseInt(chars + i, value)) return false;  // beyond 32 bits
    parts.push_back(value);
    while (i + 1 < view.size() && view[i + 1] != u'.') ++i;
  }
  // Replaced only after every piece was read, so a late overflow cannot leave half a version.
  parts_ = std::move(parts);
  return true;
}

CowString VersionNumber::toString() const {
  CowString text;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (i != 0) text += u".";
    text += zelutils::formatInt(parts_[i]);
  }
  return text;
}

int VersionNumber::compare(const VersionNumber& a, const VersionNumber& b) {
  const std::size_t common = std::min(a.parts_.size(), b.parts_.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Compared, not subtracted, because a difference of two 32-bit parts can overflow.
    if (a.parts_[i] != b.parts_[i]) return a.parts_[i] < b.parts_[i] ? -1 : 1;
  }
  const auto nonZero = [](std::int32_t part) { return part != 0; };
  if (std::any_of(a.parts_.begin() + common, a.parts_.end(), nonZero)) return 1;
  if (std::any_of(b.parts_.begin() + common, b.parts_.end(), nonZero)) return -1;
  return 0;
}

std::int32_t VersionNumber::part(unsigned index) const {
  return index < parts_.size() ? parts_[index] : 0;
}

bool VersionNumber::isNonZero() const {
  return std::any_of(parts_.begin(), parts_.end(), [](std::int32_t part) { return part != 0; });
}

}  // namespace core
