/*
 * Looks up Windows versions in one constant table whose position gives the kind number. Names are
 * found by a linear search, while names and version numbers for a kind are read by index after a
 * range check.
 */
#include "core/values/OSVersion.h"

#include "zelutils/DbgChk.h"
#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;

namespace {

// The table is sized by kOsVersionKindCount, so a new row needs a higher count. A count above the
// number of rows would leave entries with a null name, which the search would then compare.
struct OsVersion {
  const char16_t* name;
  std::int32_t major;
  std::int32_t minor;
  std::int32_t servicePack;
};

// Kinds 1 to 31 in order.
constexpr OsVersion kOsVersions[kOsVersionKindCount] = {
    {u"Windows 2000", 5, 0, 0},
    {u"Windows 2000 Service Pack 1", 5, 0, 1},
    {u"Windows 2000 Service Pack 2", 5, 0, 2},
    {u"Windows 2000 Service Pack 3", 5, 0, 3},
    {u"Windows 2000 Service Pack 4", 5, 0, 4},
    {u"Windows XP", 5, 1, 0},
    {u"Windows XP Service Pack 1", 5, 1, 1},
    {u"Windows XP Service Pack 2", 5, 1, 2},
    {u"Windows XP Service Pack 3", 5, 1, 3},
    {u"Windows XP 64bit Edition", 5, 2, 0},
    {u"Windows XP 64bit Edition Service Pack 1", 5, 2, 1},
    {u"Windows XP 64bit Edition Service Pack 2", 5, 2, 2},
    {u"Windows Server 2003", 5, 2, 0},
    {u"Windows Server 2003 Service Pack 1", 5, 2, 1},
    {u"Windows Server 2003 Service Pack 2", 5, 2, 2},
    {u"Windows Vista", 6, 0, 0},
    {u"Windows Vista Service Pack 1", 6, 0, 1},
    {u"Windows Vista Service Pack 2", 6, 0, 2},
    {u"Windows Server 2008", 6, 0, 0},
    {u"Windows Server 2008 Service Pack 1", 6, 0, 1},
    {u"Windows Server 2008 Service Pack 2", 6, 0, 2},
    {u"Windows 7", 6, 1, 0},
    {u"Windows 7 Service Pack 1", 6, 1, 1},
    {u"Windows Server 2008 R2", 6, 1, 0},
    {u"Windows Server 2008 R2 Service Pack 1", 6, 1, 1},
    {u"Windows 8", 6, 2, 0},
    {u"Windows Server 2012", 6, 2, 0},
    {u"Windows 8.1", 6, 3, 0},
    {u"Windows Server 2012 R2", 6, 3, 0},
    {u"Windows 10", 10, 0, 0},
    {u"Windows 10 Server", 10, 0, 0},
};

bool isKnownKind(std::int32_t kind) { return kind >= 1 && kind <= kOsVersionKindCount; }

// Kinds start at 1 and the array at 0, so kind 1 reads element 0. There is no range check here;
// callers must pass a known kind.
const OsVersion& entryOf(std::int32_t kind) { return kOsVersions[kind - 1]; }

}  // namespace

std::int32_t osVersionKind(const CowString& name) {
  for (std::int32_t kind = 1; kind <= kOsVersionKindCount; ++kind) {
    if (zelutils::compareNoCase(name.c_str(), entryOf(kind).name) == 0) return kind;
  }
  return 0;
}

CowString osVersionName(std::int32_t kind) {
  // Kind 0 is a valid answer of osVersionKind and gets a name, whereas osVersionNumber treats it
  // as a failed check.
  if (kind == 0) return CowString(u"Unknown Windows version");
  if (!isKnownKind(kind)) {
    DBGCHK("osVersionName: unknown Windows version kind");
    return CowString();
  }
  return CowString(entryOf(kind).name);
}

VersionNumber osVersionNumber(std::int32_t kind) {
  if (!isKnownKind(kind)) {
    DBGCHK("osVersionNumber: unknown Windows version kind");
    return VersionNumber();
  }
  const OsVersion& entry = entryOf(kind);
  // Kind 5 gives 5.0.4. The numbers are not unique: kinds 10 and 13 both give 5.2.0, so a kind
  // cannot be recovered from its number.
  return VersionNumber::fromParts(entry.major, entry.minor, entry.servicePack, 0);
}

}  // namespace core
