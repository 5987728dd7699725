/*
 * Builds package names, copies elements and inspects their content. Name, version and digest are
 * joined into one flat package name, which archiveEntryPath places under a folder and tests for
 * parent segments. A content element keeps its files in a tree below a single root, and the
 * questions about content walk that tree. Copying assigns the name through the virtual setName and
 * ignores its result, so a derived class that refuses the name keeps its own while the other
 * fields are taken over.
 */
#include "core/model/Element.h"

#include "core/settings/VariableExpansion.h"
#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;

namespace {

unsigned countFiles(const ContentNode& node) {
  if (node.isFile()) return 1;
  unsigned count = 0;
  for (unsigned i = 0; i < node.childCount(); ++i) count += countFiles(*node.child(i));
  return count;
}

bool isSeparator(char16_t ch) { return ch == u'/' || ch == u'\\'; }

// The loop runs one step past the end, so the last segment is closed like one with a separator
// behind it. In "a/../b" the segment from 2 to 4 matches, while "a..b" is a single segment of four
// characters and does not.
bool hasParentSegment(const CowString& path) {
  int segmentStart = 0;
  for (int i = 0; i <= path.length(); ++i) {
    if (i < path.length() && !isSeparator(path[i])) continue;
    if (i - segmentStart == 2 && path[segmentStart] == u'.' && path[segmentStart + 1] == u'.') {
      return true;
    }
    segmentStart = i + 1;
  }
  return false;
}

}  // namespace

// ---- Element

bool Element::setName(const CowString& name) {
  name_ = name;
  return true;
}

CowString Element::fullName() const { return name_; }

const CowString& Element::displayName() const { return prompt_.isEmpty() ? name_ : prompt_; }

void Element::copyFrom(const Element& other) {
  setName(other.name_);
  prompt_ = other.prompt_;
  platforms_ = other.platforms_;
  fullInst_ = other.fullInst_;
  reqSpace_ = other.reqSpace_;
  compressedSize_ = other.compressedSize_;
  url_ = other.url_;
  digest_ = other.digest_;
  timestamp_ = other.timestamp_;
  version_ = other.version_;
}

CowString Element::archiveEntryName(bool asPath) const {
  CowString base;
  if (kind() == ElementKindRedistributable) {
    base = u"ExtraData/Redist/" + name_;
  } else if (kind() == ElementKindFeature && asPath) {
    base = fullName();
  } else {
    base = name_;
  }
  CowString entry = base + u"_" + version_ + u"_" + digest_ + u".lzma";
  // The replacements run over the finished text, prefix included: a redistributable "vc" with
  // version 1 and digest D becomes "ExtraData_Redist_vc_1_D.lzma".
  entry.replaceChar(u'/', u'_');
  entry.replaceChar(u'\\', u'_');
  entry.replaceChar(u':', u'_');
  return entry;
}

CowString Element::archiveEntryPath(const CowString& folder, bool asPath,
                                    PathJoinFunction join) const {
  const CowString path = join(folder, archiveEntryName(asPath));
  // The joined path is tested, so a ".." in the caller's folder gives the empty text too.
  return hasParentSegment(path) ? CowString() : path;
}

// ---- ContentElement

ContentElement::ContentElement() : root_(std::make_shared<FolderNode>(u"Folders")) {
  root_->addChild(std::make_shared<FolderNode>(kTargetDirFolder));
}

bool ContentElement::hasContent() const {
  ContentPresenceVisitor presence;
  for (unsigned i = 0; i < root_->childCount(); ++i) {
    const std::shared_ptr<ContentNode> top = root_->child(i);
    if (!isTargetFolderName(top->name())) return true;
    presence.clear();
    top->accept(presence);
    if (presence.found()) return true;
  }
  return false;
}

unsigned ContentElement::fileCount() const { return countFiles(*root_); }

bool ContentElement::addRequiredRedist(const CowString& name) {
  if (name.isEmpty()) return false;
  for (const CowString& listed : requiredRedists_) {
    if (listed == name) return true;
  }
  requiredRedists_.push_back(name);
  return true;
}

void ContentElement::copyFrom(const ContentElement& other) {
  // Copying onto itself must stop here, since clearing the children would empty the source before
  // it is cloned.
  if (&other == this) return;
  Element::copyFrom(other);
  root_->clearChildren();
  for (unsigned i = 0; i < other.root_->childCount(); ++i) {
    root_->addChild(other.root_->child(i)->clone());
  }
  requiredRedists_.clear();
  for (const CowString& name : other.requiredRedists_) addRequiredRedist(name);
}

}  // namespace core
