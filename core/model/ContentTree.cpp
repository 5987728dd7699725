/*
 * Builds, copies, sorts and edits the content tree and derives paths from it. Adding a node sets
 * its parent pointer; removing it leaves the pointer and records the node in a weak list, from
 * which the folder's destructor later clears it. Paths are computed on demand by climbing parent
 * pointers, so a rename shows at once. The free functions at the end turn path and flag text into
 * segments, folder chains and bits.
 */
#include "core/model/ContentTree.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;

namespace {

// The ancestor of node that is a child of the root (a node without parent's
// parent), or null when node is the root, a top-level folder or has no parent.
const ContentNode* topLevelAncestor(const ContentNode& node) {
  // The loop below reads the parent's parent, so both levels must exist first. For tool.exe in bin
  // in "<TARGETDIR>" it climbs to bin, then to "<TARGETDIR>", and stops because the root above has
  // no parent.
  if (node.parent() == nullptr || node.parent()->parent() == nullptr) return nullptr;
  const ContentNode* current = &node;
  while (current->parent()->parent() != nullptr) current = current->parent();
  return current;
}

// The names from below `top` down to node joined with "/".
CowString namesBelow(const ContentNode* top, const ContentNode& node) {
  // Climbing gives the deepest name first, so the chain is collected and then read backwards. top
  // must be an ancestor of node, or the climb would run past the root.
  std::vector<const ContentNode*> chain;
  for (const ContentNode* current = &node; current != top; current = current->parent()) {
    chain.push_back(current);
  }
  CowString joined;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) joined += u"/";
    joined += (*it)->name();
  }
  return joined;
}

bool isSeparator(char16_t ch) { return ch == u'\\' || ch == u'/'; }

}  // namespace

// ---- ContentNode

int ContentNode::findChild(const CowString&) const { throw std::exception(); }
void ContentNode::addChild(const std::shared_ptr<ContentNode>&) { throw std::exception(); }
void ContentNode::removeChild(const std::shared_ptr<ContentNode>&) { throw std::exception(); }
void ContentNode::clearChildren() { throw std::exception(); }
unsigned ContentNode::childCount() const { return 0; }
std::shared_ptr<ContentNode> ContentNode::child(unsigned) const { throw std::exception(); }
// Does nothing instead of throwing, so a folder can call it on every child without asking for its
// kind.
void ContentNode::sortChildren() {}

void ContentNode::setFlagBit0(bool on) {
  if (on) {
    flags_ |= ContentFlagBit0;
  } else {
    flags_ &= ~static_cast<std::uint32_t>(ContentFlagBit0);
  }
}

// The parent is left out on purpose: a copy has no folder until addChild gives it one.
void ContentNode::copyNodeFields(const ContentNode& other) {
  name_ = other.name_;
  flags_ = other.flags_;
  fileTime_ = other.fileTime_;
}

CowString ContentNode::path() const {
  const ContentNode* top = topLevelAncestor(*this);
  if (top == nullptr) return name_;
  return top->name() + u"/" + namesBelow(top, *this);
}

void ContentNode::splitTopFolder(CowString& top, CowString& rest) const {
  rest.clear();
  if (parent_ == nullptr) {
    top = kTargetDirFolder;
    return;
  }
  const ContentNode* ancestor = topLevelAncestor(*this);
  // The node has a parent here, so no ancestor means that it is itself a top-level folder.
  if (ancestor == nullptr) {
    top = name_;
    return;
  }
  top = ancestor->name();
  rest = namesBelow(ancestor, *this);
}

// ---- FolderNode

FolderNode::~FolderNode() {
  for (const auto& node : children_) {
    // A node since added to another folder points there, and that pointer must stay.
    if (node->parent_ == this) node->parent_ = nullptr;
  }
  for (const auto& weak : detached_) {
    if (auto node = weak.lock(); node && node->parent_ == this) node->parent_ = nullptr;
  }
}

void FolderNode::accept(ContentVisitor& visitor) { visitor.visitFolder(*this); }

std::shared_ptr<ContentNode> FolderNode::clone() const {
  auto copy = std::make_shared<FolderNode>();
  copy->copyNodeFields(*this);
  if (options_) copy->options_ = std::make_unique<FolderOptions>(*options_);
  // addChild sets each copy's parent to the new folder; the virtual clone carries the recursion
  // into subfolders.
  for (const auto& node : children_) copy->addChild(node->clone());
  return copy;
}

int FolderNode::findChild(const CowString& name) const {
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (children_[i]->name() == name) return static_cast<int>(i);
  }
  return -1;
}

void FolderNode::addChild(const std::shared_ptr<ContentNode>& node) {
  if (!node) return;
  children_.push_back(node);
  node->parent_ = this;
}

void FolderNode::keepDetached(const std::shared_ptr<ContentNode>& node) {
  if (node->parent_ != this) return;
  // Dropping expired entries on each call keeps the list from growing with nodes that no longer
  // exist.
  std::erase_if(detached_, [](const std::weak_ptr<ContentNode>& weak) { return weak.expired(); });
  detached_.push_back(node);
}

void FolderNode::removeChild(const std::shared_ptr<ContentNode>& node) {
  const auto it = std::find(children_.begin(), children_.end(), node);
  if (it == children_.end()) return;
  // Must come before the erase, which invalidates the iterator and may release the last owner of
  // the node.
  keepDetached(*it);
  children_.erase(it);
}

void FolderNode::clearChildren() {
  std::vector<std::shared_ptr<ContentNode>> removed;
  // The swap empties the folder at once but keeps the nodes alive to the end of the function, so
  // their use counts can still be read.
  removed.swap(children_);
  // A node held nowhere else dies with `removed` and needs no tracking.
  for (const auto& node : removed) {
    if (node.use_count() > 1) keepDetached(node);
  }
}

std::shared_ptr<ContentNode> FolderNode::child(unsigned index) const {
  if (index >= children_.size()) throw std::exception();
  return children_[index];
}

void FolderNode::sortChildren() {
  std::stable_sort(
      children_.begin(), children_.end(),
      [](const std::shared_ptr<ContentNode>& a, const std::shared_ptr<ContentNode>& b) {
        // Of a folder and a file, only the folder counts as less, whichever side it is on, which
        // keeps the ordering consistent for the sort.
        if (a->isFile() != b->isFile()) return !a->isFile();
        return zelutils::compareNoCase(a->name(), b->name()) < 0;
      });
  for (const auto& node : children_) node->sortChildren();
}

FolderOptions* FolderNode::options(bool create) {
  if (!create) {
    // Pointers returned by earlier calls dangle after this; existingOptions is the way to look
    // without deleting.
    options_.reset();
    return nullptr;
  }
  if (!options_) options_ = std::make_unique<FolderOptions>();
  return options_.get();
}

// ---- FileNode

void FileNode::accept(ContentVisitor& visitor) { visitor.visitFile(*this); }

std::shared_ptr<ContentNode> FileNode::clone() const {
  auto copy = std::make_shared<FileNode>();
  copy->copyNodeFields(*this);
  copy->sourcePath_ = sourcePath_;
  copy->fileVersion_ = fileVersion_;
  return copy;
}

// ---- visitors

void ContentVisitor::visitFile(FileNode&) {}
void ContentVisitor::visitFolder(FolderNode&) {}

void ContentPresenceVisitor::visitFile(FileNode&) { found_ = true; }

void ContentPresenceVisitor::visitFolder(FolderNode& folder) {
  // A subfolder counts even when it is empty itself. The flag is only ever set here, so results
  // add up over several folders until clear.
  if (folder.childCount() != 0) found_ = true;
}

// ---- paths

void splitFirstSegment(const CowString& path, CowString& first, CowString& rest) {
  if (path.isEmpty()) {
    first = kTargetDirFolder;
    return;
  }
  for (int i = 0; i < path.length(); ++i) {
    if (isSeparator(path[i])) {
      // first is written before path is read again, so the two must not be the same object.
      // "bin\tool.exe" gives "bin" and "tool.exe"; a leading separator gives an empty first.
      first = path.left(i);
      rest = path.midFrom(i + 1);
      return;
    }
  }
  first = path;
}

bool resetContentToPath(FolderNode& root, const CowString& pattern, const CowString& fileName,
                        std::shared_ptr<FileNode>& file) {
  file.reset();

  CowString folders = pattern;
  folders.replaceChar(u'\\', u'/');
  // Everything from the last separator on is dropped: "<TARGETDIR>\bin\*.dll" leaves
  // "<TARGETDIR>/bin", and a pattern without a separator leaves no folders.
  int lastSeparator = -1;
  for (int i = 0; i < folders.length(); ++i) {
    if (folders[i] == u'/') lastSeparator = i;
  }
  folders = lastSeparator < 0 ? CowString() : folders.left(lastSeparator);

  // Clearing comes before the test for folders, so the old tree is gone even when the result is
  // false.
  root.clearChildren();

  std::shared_ptr<FolderNode> deepest;
  // Each round cuts off the first segment and hangs it below the previous folder: "a/b" puts a
  // under the root and b under a.
  while (!folders.isEmpty()) {
    const int separator = folders.find(u'/');
    auto folder = std::make_shared<FolderNode>(separator < 0 ? folders : folders.left(separator));
    folders = separator < 0 ? CowString() : folders.midFrom(separator + 1);
    if (deepest) {
      deepest->addChild(folder);
    } else {
      root.addChild(folder);
    }
    deepest = folder;
  }
  if (!deepest) return false;

  if (!fileName.isEmpty()) {
    // Stays 0 without a separator, taking the whole name; for "C:\src\tool.exe" it ends at 7, the
    // start of "tool.exe".
    int nameStart = 0;
    for (int i = 0; i < fileName.length(); ++i) {
      if (isSeparator(fileName[i])) nameStart = i + 1;
    }
    file = std::make_shared<FileNode>(fileName.midFrom(nameStart));
    deepest->addChild(file);
  }
  return true;
}

std::uint32_t parseContentFlags(const CowString& text) {
  std::int64_t value = 0;
  if (!zelutils::parseInt64(text.c_str(), value)) return 0;
  // Parsing in 64 bits leaves room for both spellings: "-1" and "4294967295" pass and the cast
  // gives the same 32 set bits, while "4294967296" is refused instead of wrapping to 0.
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::uint32_t>::max()) {
    return 0;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace core
