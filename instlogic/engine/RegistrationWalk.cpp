/*
 * Goes through a content tree depth first, logs each self-registering file and returns the number
 * logged, sub-folders included. The form decides whether a path is resolved or taken from the
 * node's name, which the content hooks may refuse.
 */
#include "instlogic/engine/RegistrationWalk.h"

#include <memory>

#include "instlogic/engine/ContentHooks.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/package/PathResolver.h"

namespace instlogic {

using zelutils::CowString;

namespace {

constexpr std::int32_t kAcceptUnregister = 0;

// The file's path in this form; empty when the file is left alone.
CowString registrationPath(core::FileNode& file, RegistrationWalkForm form, ContentHooks& hooks,
                           const PathResolver& resolver) {
  if (form == RegistrationWalkForm::Installing) return resolver.resolveNode(file);
  const CowString path = file.name();
  if (!hooks.acceptFile(file, path, kAcceptUnregister)) return CowString();
  return path;
}

}  // namespace

std::uint32_t walkRegistrations(core::FolderNode& folder, RegistrationWalkForm form,
                                ContentHooks& hooks, const PathResolver& resolver) {
  hooks.folderHandled(folder);
  std::uint32_t count = 0;
  for (unsigned i = 0; i < folder.childCount(); ++i) {
    const std::shared_ptr<core::ContentNode> node = folder.child(i);
    if (!node->isFile()) {
      count += walkRegistrations(static_cast<core::FolderNode&>(*node), form, hooks, resolver);
      continue;
    }
    // The flag is tested before the path is worked out, so acceptFile is not asked about other
    // files.
    if ((node->flags() & core::ContentFlagSelfRegister) == 0) continue;
    const CowString path =
        registrationPath(static_cast<core::FileNode&>(*node), form, hooks, resolver);
    // An empty path, whether refused by the hooks or resolved to nothing, is neither logged nor
    // counted.
    if (path.isEmpty()) continue;
    logInfo(u"Registered " + path);
    ++count;
  }
  return count;
}

}  // namespace instlogic
