// Elements: everything the installer can install, check or run is a named
// element (a feature, a redistributable, a requirement, a custom action).
// Element holds what they share: the name, the display text, the target
// platforms, the sizes, digest, time and version of the packed content, and
// the names of the element's package. ContentElement adds the tree of folders
// and files the element installs and the redistributables it needs.
//
// Elements live on the heap and are held by shared pointers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/model/ContentTree.h"
#include "zelutils/zeltext/CowString.h"
#include "zelutils/zeltext/TimeValue.h"

namespace core {

enum ElementKind : std::int32_t {
  ElementKindFeature = 0,
  ElementKindRedistributable = 1,
  ElementKindRequirement = 2,
  ElementKindCustomAction = 3,
};

// Joins a folder and a name with exactly one separator between them. The
// model cannot reach the file-system helpers of the platform layer, so the
// caller hands their join function in (platform::joinPath).
using PathJoinFunction = zelutils::CowString (*)(const zelutils::CowString& folder,
                                                 const zelutils::CowString& name);

class Element {
 public:
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  virtual ~Element() = default;

  virtual ElementKind kind() const = 0;
  // Stores any name, the empty one included; true.
  virtual bool setName(const zelutils::CowString& name);
  // The name.
  virtual zelutils::CowString fullName() const;

  const zelutils::CowString& name() const { return name_; }
  // The prompt when it is not empty, else the name.
  const zelutils::CowString& displayName() const;

  // The display name; requirements and redistributables keep their full
  // name here.
  const zelutils::CowString& prompt() const { return prompt_; }
  void setPrompt(const zelutils::CowString& prompt) { prompt_ = prompt; }
  bool fullInst() const { return fullInst_; }
  void setFullInst(bool fullInst) { fullInst_ = fullInst; }
  // A platform mask; -1 for every platform.
  std::int32_t platforms() const { return platforms_; }
  void setPlatforms(std::int32_t mask) { platforms_ = mask; }
  // Bytes the installed content needs.
  std::int64_t reqSpace() const { return reqSpace_; }
  void setReqSpace(std::int64_t bytes) { reqSpace_ = bytes; }
  // Bytes of the packed content.
  std::int64_t compressedSize() const { return compressedSize_; }
  void setCompressedSize(std::int64_t bytes) { compressedSize_ = bytes; }
  // The download address of the packed content.
  const zelutils::CowString& url() const { return url_; }
  void setUrl(const zelutils::CowString& url) { url_ = url; }
  const zelutils::CowString& digest() const { return digest_; }
  void setDigest(const zelutils::CowString& digest) { digest_ = digest; }
  const zelutils::TimeValue& timestamp() const { return timestamp_; }
  void setTimestamp(const zelutils::TimeValue& time) { timestamp_ = time; }
  const zelutils::CowString& version() const { return version_; }
  void setVersion(const zelutils::CowString& version) { version_ = version; }

  // The name through setName, then the prompt, platforms, FullInst, both
  // sizes, url, digest, timestamp and version.
  void copyFrom(const Element& other);

  // The name of the element's package in package caches and downloads:
  // base + "_" + version + "_" + digest + ".lzma", where base is
  // "ExtraData/Redist/" + name for a redistributable, the full name for a
  // feature when asPath is set, and the name otherwise. Every "/", "\" and
  // ":" becomes "_", so the name is always one path segment, whatever a
  // downloaded document put into the name, version or digest.
  //   Feature/Program/Tools, 1.2, D gives "Feature_Program_Tools_1.2_D.lzma"
  zelutils::CowString archiveEntryName(bool asPath) const;
  // The folder joined with archiveEntryName. The empty text when the result
  // has a ".." segment, so a package path never leaves its folder.
  zelutils::CowString archiveEntryPath(const zelutils::CowString& folder, bool asPath,
                                       PathJoinFunction join) const;

 protected:
  Element() = default;

 private:
  zelutils::CowString name_;
  zelutils::CowString prompt_;
  bool fullInst_ = true;
  std::int32_t platforms_ = -1;
  std::int64_t reqSpace_ = 0;
  std::int64_t compressedSize_ = 0;
  zelutils::CowString url_;
  zelutils::CowString digest_;
  zelutils::TimeValue timestamp_;
  zelutils::CowString version_;
};

class ContentElement : public Element {
 public:
  // True when the content tree installs something: a top-level folder other
  // than the target folder ("TARGETDIR", "INSTALLDIR", "<TARGETDIR>",
  // "<INSTALLDIR>", any case), even an empty one, or a target folder with
  // children.
  virtual bool hasContent() const;

  // The root folder "Folders"; its children are the top-level folders. A new
  // element has one, "<TARGETDIR>".
  const std::shared_ptr<FolderNode>& contentRoot() const { return root_; }

  unsigned folderCount() const { return root_->childCount(); }
  // Throws std::exception for an index at or beyond folderCount.
  std::shared_ptr<ContentNode> folder(unsigned index) const { return root_->child(index); }
  void addFolder(const std::shared_ptr<FolderNode>& folder) { root_->addChild(folder); }
  void clearFolders() { root_->clearChildren(); }
  // Index of the first top-level folder with exactly this name (with case);
  // -1 when there is none.
  int findFolder(const zelutils::CowString& name) const { return root_->findChild(name); }
  // File nodes in the whole tree.
  unsigned fileCount() const;

  // Makes the content the folder chain of the pattern and, when fileName is
  // not empty, one file in its deepest folder (resetContentToPath).
  bool resetToPath(const zelutils::CowString& pattern, const zelutils::CowString& fileName,
                   std::shared_ptr<FileNode>& file) {
    return resetContentToPath(*root_, pattern, fileName, file);
  }

  // The names of the redistributables the element needs.
  unsigned requiredRedistCount() const { return static_cast<unsigned>(requiredRedists_.size()); }
  // Throws std::out_of_range for an index at or beyond the count.
  const zelutils::CowString& requiredRedist(unsigned index) const {
    return requiredRedists_.at(index);
  }
  // False for the empty name. A name already listed (exact comparison) is
  // not added again; true.
  bool addRequiredRedist(const zelutils::CowString& name);

  // Element::copyFrom, then the top-level folders replaced by clones of the
  // other's and the required redistributables by the other's.
  void copyFrom(const ContentElement& other);

 protected:
  ContentElement();

 private:
  std::shared_ptr<FolderNode> root_;
  std::vector<zelutils::CowString> requiredRedists_;
};

}  // namespace core
