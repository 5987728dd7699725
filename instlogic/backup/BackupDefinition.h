// A backup definition file names what a full backup saves: each "Option"
// element starts a definition (its name becomes the archive folder), each
// "ItemDesc" element adds one item of folders and filters to the last one.
// The layout around these two elements is the caller's own:
//
//   <Backup>
//    <Option name="Data">
//     <ItemDesc folder-mobile="[AppData]\Field Tools" folder-windows="[AppData]\Tools"
//               include-filter="*.dat; *.txt" exclude-filter="*.tmp"
//               include-subfolders="Yes" include-folder-same-name="No"
//               action-if-present="overwrite"/>
//    </Option>
//   </Backup>
//
// The backup writes the file into its archive as "settings.xml"; the restore
// reads the definitions back from there with the same reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/model/ContentTree.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// One "ItemDesc": where its files lie and which of them are taken.
struct BackupItem {
  // Replaces both folders when not empty ("origin").
  zelutils::CowString origin;
  // The folder on a handheld device ("folder-mobile").
  zelutils::CowString mobileFolder;
  // The folder on a PC ("folder-windows").
  zelutils::CowString windowsFolder;
  // "include-subfolders": "Yes" in any case; set when the attribute is absent.
  std::uint8_t includeSubfolders = 1;
  // Patterns separated by "," or ";" ("include-filter", "exclude-filter").
  zelutils::CowString includeFilter;
  zelutils::CowString excludeFilter;
  // The folders and files collected for the item.
  std::shared_ptr<core::FolderNode> content = std::make_shared<core::FolderNode>();
  // "include-folder-same-name": a taken file brings the subfolder named like
  // the file without its extension, whole.
  std::uint8_t includeFolderSameName = 0;
  // "action-if-present": what the restore does with a file already there.
  zelutils::CowString actionIfPresent;
};

// One "Option".
struct BackupDefinition {
  zelutils::CowString name;
  std::vector<std::shared_ptr<BackupItem>> items;
};

// The archive folder of a definition's item: the definition's name for the
// first item, then name + "-1", "-2", ... for the following ones.
zelutils::CowString archiveFolderName(const BackupDefinition& definition, std::size_t itemIndex);

// The folder text of an item on a device kind: the Windows folder on a PC
// kind, else the mobile folder, or with withOrigin a non-empty origin over
// both; "[" and "]" become the variable brackets "<" and ">", "\" becomes
// "/". Empty when the item names no folder there. Variables are still to be
// expanded on the side the folder lies.
zelutils::CowString itemFolderText(const BackupItem& item, std::int32_t deviceKind,
                                   bool withOrigin);

// Reads the definitions of a definition file in file order, appending them.
// False when the document is not well formed, when an "ItemDesc" comes before
// any "Option", or when an "Option" has no usable name: a missing or empty
// "name", or one that cannot be an archive folder ("." , "..", or holding
// "/", "\" or ":"). Elements of other names are passed over.
bool readBackupDefinitions(std::span<const std::uint8_t> bytes,
                           std::vector<BackupDefinition>& definitions);

}  // namespace instlogic
