#include "instlogic/package/PathResolver.h"

#include "instlogic/wizard/InstallerController.h"
#include "platform/PathText.h"

namespace instlogic {

using zelutils::CowString;

bool PathResolver::splitPath(const CowString& path, CowString& top, CowString& rest) {
  const int slash = path.find(u'/');
  if (slash < 0) return false;
  top = path.left(slash);
  rest = path.midFrom(slash + 1);
  return true;
}

CowString PathResolver::resolve(const CowString& top, const CowString& rest) const {
  CowString expanded;
  if (!controller_.expandVariablesAt(platform::joinPath(top, rest), *this, *platform_, expanded))
    return CowString();
  return expanded;
}

CowString PathResolver::resolveNode(const core::ContentNode& node) const {
  CowString top;
  CowString rest;
  node.splitTopFolder(top, rest);
  return resolve(top, rest);
}

}  // namespace instlogic
