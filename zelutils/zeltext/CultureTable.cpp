/*
 * Finds cultures by index, LCID or tag with linear scans over one constant table, whose rows come
 * from an included data file. The conversions between tag and LCID first find a row index, so they
 * share the first-match rule and the Spanish mapping of the index lookups.
 */
#include "zelutils/zeltext/CultureTable.h"

#include "zelutils/zeltext/TextUtils.h"

namespace zelutils {
namespace {

const CultureRow kCultures[] = {
#include "shim/kernel/CultureTableData.inc"
};
// Rows and kCultureCount must change together, since the scans and the range check rely on the
// count.
static_assert(sizeof kCultures / sizeof kCultures[0] == kCultureCount);

// The traditional-sort Spanish LCID has no row of its own.
constexpr std::uint32_t kSpanishTraditional = 1034;
constexpr std::uint32_t kSpanishModern = 3082;

}  // namespace

const CultureRow* cultureRow(int index) {
  return index >= 0 && index < kCultureCount ? &kCultures[index] : nullptr;
}

int cultureIndexByLcid(std::uint32_t lcid) {
  if (lcid == kSpanishTraditional) lcid = kSpanishModern;
  for (int i = 0; i < kCultureCount; ++i) {
    if (kCultures[i].lcid == lcid) return i;
  }
  return -1;
}

int cultureIndexByTag(const CowString& tag) {
  for (int i = 0; i < kCultureCount; ++i) {
    if (compareNoCase(tag, CowString(kCultures[i].tag)) == 0) return i;
  }
  return -1;
}

bool lcidByTag(const CowString& tag, std::uint16_t& lcid) {
  const int index = cultureIndexByTag(tag);
  if (index < 0) {
    lcid = 0;
    return false;
  }
  lcid = static_cast<std::uint16_t>(kCultures[index].lcid);
  return true;
}

bool cultureTagByLcid(std::uint32_t lcid, CowString& tag) {
  const int index = cultureIndexByLcid(lcid);
  // A miss leaves the caller's tag as it was, while lcidByTag writes 0.
  if (index < 0) return false;
  tag = CowString(kCultures[index].tag);
  return true;
}

}  // namespace zelutils
