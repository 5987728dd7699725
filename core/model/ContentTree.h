// The content tree: the folders and files that one content element installs.
// An element owns one root folder ("Folders") whose children are its top-level
// folders; "<TARGETDIR>" stands for the installation's target folder, other
// top-level names for other destinations.
//
// Nodes live on the heap and are held by shared pointers; a folder owns its
// children and each child keeps a raw pointer to its folder, which never keeps
// the folder alive. When a folder is destroyed it clears the parent pointer of
// every node that still points at it (its children and the nodes removed from
// it), so a node that outlives its folder reports no parent instead of a freed
// one.
//
// The children operations of a file throw a plain std::exception: callers test
// isFile or childCount first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zelutils/zeltext/CowString.h"

namespace core {

class ContentVisitor;
class FolderNode;
class FileNode;

// The name of the top-level folder that stands for the target folder.
inline constexpr const char16_t* kTargetDirFolder = u"<TARGETDIR>";

// Bits of ContentNode::flags. The tree itself interprets none of them.
enum ContentFlag : std::uint32_t {
  // Propagated from a folder to its direct children by the rollback saver.
  ContentFlagBit0 = 1,
  // The check for missing installed files passes over the file.
  ContentFlagSkipMissingCheck = 2,
  // On a folder: stale files are cleared from the target folder first.
  ContentFlagClearFolder = 4,
  // On a file: registered after installation, an install item of its feature.
  ContentFlagSelfRegister = 8,
  // Everyone is given access to the created folder or file.
  ContentFlagEveryoneAccess = 16,
  // On a recorded folder: it was on the device before the product, so no
  // removal takes it away.
  ContentFlagExistedBefore = 32,
  // On a recorded file: a removal could not take it (a program held it) and
  // the installed log kept it; it belongs to no package any more, and the
  // next run removes it.
  ContentFlagStayed = 64,
};

// The flags of a content node as the documents store them: written signed,
// read in both the signed and the unsigned spelling of a 32-bit value;
// anything else reads as no flags.
std::uint32_t parseContentFlags(const zelutils::CowString& text);

class ContentNode {
 public:
  ContentNode(const ContentNode&) = delete;
  ContentNode& operator=(const ContentNode&) = delete;
  virtual ~ContentNode() = default;

  virtual bool isFile() const = 0;
  // Calls the visitor's operation for this node's kind; does not descend.
  virtual void accept(ContentVisitor& visitor) = 0;
  virtual std::shared_ptr<ContentNode> clone() const = 0;

  // Children operations; on a file they throw std::exception (childCount
  // answers 0 and sortChildren does nothing).
  virtual int findChild(const zelutils::CowString& name) const;
  virtual void addChild(const std::shared_ptr<ContentNode>& node);
  virtual void removeChild(const std::shared_ptr<ContentNode>& node);
  virtual void clearChildren();
  virtual unsigned childCount() const;
  virtual std::shared_ptr<ContentNode> child(unsigned index) const;
  virtual void sortChildren();

  // The folder holding this node; null for a root, a node never added, and a
  // node whose folder was destroyed.
  FolderNode* parent() const { return parent_; }

  const zelutils::CowString& name() const { return name_; }
  void setName(const zelutils::CowString& name) { name_ = name; }

  std::uint32_t flags() const { return flags_; }
  void setFlags(std::uint32_t flags) { flags_ = flags; }
  void setFlagBit0(bool on);

  // Windows FILETIME: 100-ns units since 1601.
  std::uint64_t fileTime() const { return fileTime_; }
  void setFileTime(std::uint64_t fileTime) { fileTime_ = fileTime; }

  // The names from the top-level folder down to this node joined with "/".
  // The root, a top-level folder and a node without parent give their own
  // name.
  zelutils::CowString path() const;

  // The top-level folder this node lies in and the "/"-joined path below it.
  // A node without parent gives "<TARGETDIR>" and an empty rest; a top-level
  // folder its own name and an empty rest.
  void splitTopFolder(zelutils::CowString& top, zelutils::CowString& rest) const;

 protected:
  ContentNode() = default;
  void copyNodeFields(const ContentNode& other);

 private:
  friend class FolderNode;

  FolderNode* parent_ = nullptr;
  zelutils::CowString name_;
  std::uint32_t flags_ = 0;
  std::uint64_t fileTime_ = 0;
};

// A dynamic file link: the folder's files are taken from a folder on the
// authoring side by these rules.
struct FolderOptions {
  zelutils::CowString sourceFolder;
  std::uint8_t includeSubFolders = 1;
  std::uint8_t selfRegister = 0;
  std::uint8_t includeAllFiles = 1;
  zelutils::CowString filterInclude;
  zelutils::CowString filterExclude;
};

class FolderNode final : public ContentNode {
 public:
  FolderNode() = default;
  explicit FolderNode(const zelutils::CowString& name) { setName(name); }
  ~FolderNode() override;

  bool isFile() const override { return false; }
  void accept(ContentVisitor& visitor) override;
  // A deep copy: name, flags, file time, a copy of the options, and every
  // child cloned in order (the copies' parent is the new folder).
  std::shared_ptr<ContentNode> clone() const override;

  // Index of the first child with exactly this name (case-sensitive), -1 when
  // there is none.
  int findChild(const zelutils::CowString& name) const override;
  // Appends the node (duplicate names are allowed) and makes this folder its
  // parent. A null node is ignored.
  void addChild(const std::shared_ptr<ContentNode>& node) override;
  // Removes the child that is this very object; nothing when absent. The
  // removed node keeps its parent pointer while this folder lives.
  void removeChild(const std::shared_ptr<ContentNode>& node) override;
  void clearChildren() override;
  unsigned childCount() const override { return static_cast<unsigned>(children_.size()); }
  // Throws std::exception for an index at or beyond childCount.
  std::shared_ptr<ContentNode> child(unsigned index) const override;
  // Folders first, then by name without regard to case; equal names keep
  // their order. Then every child sorts its own children.
  void sortChildren() override;

  // With create: the options, created with their defaults when absent.
  // Without: deletes the options and returns null.
  FolderOptions* options(bool create);
  // The options when the folder has them, else null.
  const FolderOptions* existingOptions() const { return options_.get(); }

 private:
  void keepDetached(const std::shared_ptr<ContentNode>& node);

  std::vector<std::shared_ptr<ContentNode>> children_;
  std::unique_ptr<FolderOptions> options_;
  // Nodes removed from this folder whose parent pointer still names it.
  std::vector<std::weak_ptr<ContentNode>> detached_;
};

class FileNode final : public ContentNode {
 public:
  FileNode() = default;
  explicit FileNode(const zelutils::CowString& name) { setName(name); }

  bool isFile() const override { return true; }
  void accept(ContentVisitor& visitor) override;
  std::shared_ptr<ContentNode> clone() const override;

  // The file's path on the authoring side.
  const zelutils::CowString& sourcePath() const { return sourcePath_; }
  void setSourcePath(const zelutils::CowString& path) { sourcePath_ = path; }

  // Major, minor, build and revision as four 16-bit parts from the high word
  // down; 0 when the file has no version.
  std::uint64_t fileVersion() const { return fileVersion_; }
  void setFileVersion(std::uint64_t version) { fileVersion_ = version; }

 private:
  zelutils::CowString sourcePath_;
  std::uint64_t fileVersion_ = 0;
};

// Walks a tree one node at a time; both operations do nothing unless
// overridden.
class ContentVisitor {
 public:
  virtual ~ContentVisitor() = default;
  virtual void visitFile(FileNode& file);
  virtual void visitFolder(FolderNode& folder);
};

// Finds whether a top-level folder has content: a file, or a folder with
// children. Cleared before use, applied to each folder in turn, read after.
class ContentPresenceVisitor : public ContentVisitor {
 public:
  void clear() { found_ = false; }
  bool found() const { return found_; }

  void visitFile(FileNode& file) override;
  void visitFolder(FolderNode& folder) override;

 private:
  bool found_ = false;
};

// Splits a path at its first "\" or "/" into the text before it and the text
// after it. Without a separator first is the whole path; an empty path gives
// "<TARGETDIR>". In both of these cases rest is left unchanged.
void splitFirstSegment(const zelutils::CowString& path, zelutils::CowString& first,
                       zelutils::CowString& rest);

// Rebuilds a content element's tree (its root "Folders") from a pattern: the
// top-level folders are removed, then the folder chain of the pattern's
// folder part ("\" or "/" separated; its last segment is dropped) is created,
// empty segments giving empty names. Without any folder the result is false
// and the root stays empty. Otherwise, when fileName is not empty, a file
// named after fileName's last segment is added to the deepest folder and
// handed back through file (null otherwise).
bool resetContentToPath(FolderNode& root, const zelutils::CowString& pattern,
                        const zelutils::CowString& fileName, std::shared_ptr<FileNode>& file);

}  // namespace core
