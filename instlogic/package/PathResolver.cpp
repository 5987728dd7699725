#include "instlogic/package/PathResolver.h"

#include "instlogic/wizard/InstallerController.h"
#include "platform/PathText.h"

namespace instlogic {

using zelutils::CowString;

bool PathResolver::splitPath(const CowString& path, CowString& top, CowString& rest) {
  // Authored paths spell the separator either way ("<TARGETDIR>\Tiny.exe").
  int slash = 0;
  while (slash < path.length() && path[slash] != u'/' && path[slash] != u'\\') ++slash;
  // A leading separator starts an absolute path: it has no top folder.
  if (slash == 0 || slash == path.length()) return false;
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
