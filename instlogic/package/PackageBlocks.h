// The XML blocks of a feature package: the feature's items other than its
// folders and files, one complete document per item family (UTF-8 with a
// byte-order mark and the XML declaration, in the install-data document's
// element formats). Each reader parses one block into the feature and acts
// on its own elements only; every other element (a grouping root such as
// "Shortcuts", the elements of another family) is accepted without effect,
// at any depth.
//
//   3 registry               the registry fragment; replaces the feature's
//                            registry roots
//   4 environment variables  "EnvironmentVar"
//   5 file associations      "FileAssociation" > "FileExtension" > "FileAction"
//   6 feature scripts        "FeatureScript"
//   8 shortcuts              "Shortcut"
//   9 IIS items              "AppPool", "WebSite" > "Application"
//
// Each is false for an empty block, for XML that does not parse and for an
// element its reader refuses; the items read before the refused element stay
// in the feature.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/model/Feature.h"

namespace instlogic {

using PackageBlock = std::span<const std::uint8_t>;

bool readRegistryBlock(const std::shared_ptr<core::Feature>& feature, PackageBlock block);
bool readEnvironmentVarBlock(const std::shared_ptr<core::Feature>& feature, PackageBlock block);
bool readFileAssociationBlock(const std::shared_ptr<core::Feature>& feature, PackageBlock block);
bool readFeatureScriptBlock(const std::shared_ptr<core::Feature>& feature, PackageBlock block);
bool readShortcutBlock(const std::shared_ptr<core::Feature>& feature, PackageBlock block);
bool readIisBlock(const std::shared_ptr<core::Feature>& feature, PackageBlock block);

// The reader of the kind (PackageItemKind); true without effect for a kind
// that carries no block the reader keeps.
bool readPackageBlock(std::uint32_t kind, const std::shared_ptr<core::Feature>& feature,
                      PackageBlock block);

}  // namespace instlogic
