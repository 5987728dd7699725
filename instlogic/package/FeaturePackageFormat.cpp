/*
 * Decides which block kinds and which names a feature package may carry. The name checks build on
 * each other: a top-level name is either plain or a plain name in angle brackets.
 */
#include "instlogic/package/FeaturePackageFormat.h"

#include <algorithm>

namespace instlogic {

using zelutils::CowString;

namespace {

bool isForbiddenInName(char16_t c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case u'/':
    case u'\\':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
      return true;
    default:
      return false;
  }
}

}  // namespace

int packageBlockSlot(std::uint32_t kind) {
  const auto found = std::find(kPackageBlockKinds.begin(), kPackageBlockKinds.end(), kind);
  return found == kPackageBlockKinds.end() ? -1
                                           : static_cast<int>(found - kPackageBlockKinds.begin());
}

bool isPlainPackageName(const CowString& name) {
  if (name.isEmpty() || name == u"." || name == u"..") return false;
  for (int i = 0; i < name.length(); ++i) {
    if (isForbiddenInName(name[i])) return false;
  }
  return true;
}

bool isLocationVariableName(const CowString& name) {
  const int n = name.length();
  // For "<WINDOWS>" n is 9 and mid(1, 7) gives "WINDOWS". Requiring n > 2 rules out "<>", and the
  // plain-name check refuses further brackets inside.
  return n > 2 && name[0] == u'<' && name[n - 1] == u'>' && isPlainPackageName(name.mid(1, n - 2));
}

bool isTopLevelPackageName(const CowString& name) {
  return isLocationVariableName(name) || isPlainPackageName(name);
}

}  // namespace instlogic
