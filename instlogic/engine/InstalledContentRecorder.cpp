/*
 * Builds one record per feature and fills it as the run reports what it has done. beginFeature
 * picks the record that the add, set and mark calls then write to, so it has to come first; while
 * no record is current, those calls change nothing. Folder and file paths both go through resolve,
 * which grows the tree and its path index together. At the end, commit or collectFeatures walks
 * all records, current or not.
 */
#include "instlogic/engine/InstalledContentRecorder.h"

#include <limits>
#include <string>

namespace instlogic {

using zelutils::CowString;

namespace {

// "\" turned into "/" and one trailing "/" removed.
std::u16string normalisedPath(const CowString& path) {
  std::u16string text(path.view());
  for (char16_t& c : text) {
    if (c == u'\\') c = u'/';
  }
  // A lone separator becomes empty and "X/" becomes "X"; neither has a "/" left, so resolve turns
  // both away.
  if (!text.empty() && text.back() == u'/') text.pop_back();
  return text;
}

}  // namespace

// A null feature leaves no record current, so later calls can't land in the previous feature's
// record. Beginning a feature again continues its old record, with tree, bytes and failed mark
// kept.
void InstalledContentRecorder::beginFeature(const std::shared_ptr<core::Feature>& feature) {
  current_ = nullptr;
  if (!feature) return;
  const CowString name = feature->fullName();
  auto found = records_.find(name);
  if (found == records_.end()) {
    std::shared_ptr<core::Feature> copy = feature->clone(false);
    copy->setName(name);
    copy->clearFolders();
    copy->clearShortcuts();
    copy->clearEnvironmentVars();
    copy->clearFileAssociations();
    copy->clearFeatureScripts();
    found = records_.emplace(name, Record{copy, 0, {}}).first;
  }
  // The pointer stays valid as more features begin, because a std::map never moves its elements on
  // insertion.
  current_ = &found->second;
}

// Walks the path one "/" at a time, looking up each prefix in the index and creating what is new.
// After "/X/a.dll", the path "/X/b.dll" finds "" and "/X" and adds only the file. A known node
// keeps the flags it was first given.
std::shared_ptr<core::ContentNode> InstalledContentRecorder::resolve(const CowString& path,
                                                                     bool isFile,
                                                                     std::uint32_t flags) {
  if (current_ == nullptr) return nullptr;
  const std::u16string text = normalisedPath(path);
  if (text.find(u'/') == std::u16string::npos) return nullptr;
  core::ContentNode* folder = current_->feature->contentRoot().get();
  std::shared_ptr<core::ContentNode> node;
  std::size_t end = text.find(u'/');
  while (true) {
    const bool last = end == std::u16string::npos;
    const std::u16string_view whole(text.data(), last ? text.size() : end);
    const bool wantFile = last && isFile;
    auto [known, added] = current_->nodes.try_emplace(std::u16string(whole));
    // Nodes are indexed parents first, so a known node's parents are known too, and this refusal
    // leaves the tree unchanged. With "/X/a.dll" recorded as a file, "/X/a.dll/b" stops here.
    if (!added) {
      // A node of the other kind stands in the way.
      if (known->second->isFile() != wantFile) return nullptr;
      node = known->second;
    } else {
      const CowString name(whole.data(), static_cast<int>(whole.size()));
      if (wantFile) {
        node = std::make_shared<core::FileNode>(name);
      } else {
        node = std::make_shared<core::FolderNode>(name);
      }
      std::uint32_t nodeFlags = flags;
      if (!wantFile) {
        // Only the device's own state says whether a folder was there.
        nodeFlags &= ~std::uint32_t{core::ContentFlagExistedBefore};
        // The probe is asked once per new folder in a record, including the top-level "" of a path
        // that begins with a separator.
        if (existingFolder_ && existingFolder_(name)) nodeFlags |= core::ContentFlagExistedBefore;
      }
      node->setFlags(nodeFlags);
      folder->addChild(node);
      known->second = node;
    }
    if (last) return node;
    folder = node.get();
    end = text.find(u'/', end + 1);
  }
}

void InstalledContentRecorder::addFolder(const core::FolderNode& node, const CowString& path) {
  resolve(path, false, node.flags());
}

void InstalledContentRecorder::addFile(const CowString& path, std::uint32_t flags) {
  resolve(path, true, flags);
}

void InstalledContentRecorder::addBytes(std::uint64_t bytes) {
  if (current_ != nullptr) current_->bytes += bytes;
}

// The tree and items stay, and commit still logs the feature. Bytes added afterwards count again
// from 0.
void InstalledContentRecorder::markFailed() {
  if (current_ == nullptr) return;
  current_->feature->setFailed(true);
  current_->bytes = 0;
}

void InstalledContentRecorder::setRegistry(const core::RegistryRoots& registry) {
  if (current_ != nullptr) current_->feature->registry()->assign(registry);
}

void InstalledContentRecorder::addShortcut(const core::Shortcut& shortcut,
                                           const CowString& target) {
  if (current_ == nullptr) return;
  std::shared_ptr<core::Shortcut> copy = shortcut.clone();
  copy->setLinkedTo(target);
  current_->feature->addShortcut(copy);
}

void InstalledContentRecorder::addFileAssociation(const core::FileAssociation& association) {
  if (current_ != nullptr) current_->feature->addFileAssociation(association.clone());
}

void InstalledContentRecorder::addFeatureScript(const core::FeatureScript& script) {
  if (current_ != nullptr) {
    current_->feature->addFeatureScript(std::make_shared<core::FeatureScript>(script));
  }
}

void InstalledContentRecorder::commit() {
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (auto& [name, record] : records_) {
    // The cap keeps the signed value from turning negative: 2^63 bytes are stored as 2^63 - 1.
    record.feature->setReqSpace(static_cast<std::int64_t>(std::min(record.bytes, kLargest)));
    log_.addFeature(record.feature);
  }
}

// Hands out the recorder's own feature objects, failed ones included, and keeps what the set
// already holds.
void InstalledContentRecorder::collectFeatures(
    std::set<std::shared_ptr<core::Feature>>& features) const {
  for (const auto& [name, record] : records_) features.insert(record.feature);
}

std::shared_ptr<core::Feature> InstalledContentRecorder::currentFeature() const {
  return current_ != nullptr ? current_->feature : nullptr;
}

std::uint64_t InstalledContentRecorder::currentBytes() const {
  return current_ != nullptr ? current_->bytes : 0;
}

}  // namespace instlogic
