// The registration walk over a content tree: the files whose Flags carry
// ContentFlagSelfRegister (value 8) are registered after an installation or
// unregistered before their feature's files go. On this platform a
// registration is only recorded: each registered or unregistered file is
// logged as "Registered " + its path.
//
// Every folder of the tree (the one given included) is handed to the content
// hooks' folderHandled before its children, in order.
//
// Installing walks the tree of a feature as its package built it: a file's
// path is its target path from the path resolver. Removing walks a recorded
// tree (the installed log's), whose nodes are named with their whole target
// paths: a file's path is its name, and the content hooks' acceptFile
// (node, path, 0) decides whether it is unregistered.
#pragma once

#include <cstdint>

#include "core/model/ContentTree.h"

namespace instlogic {

class ContentHooks;
class PathResolver;

enum class RegistrationWalkForm {
  Installing,
  Removing,
};

// Walks the tree below folder (a feature's content root or one of its
// folders) and answers how many files it registered or unregistered. The
// resolver is used only when installing.
std::uint32_t walkRegistrations(core::FolderNode& folder, RegistrationWalkForm form,
                                ContentHooks& hooks, const PathResolver& resolver);

}  // namespace instlogic
