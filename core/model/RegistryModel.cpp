/*
 * Keeps a tree of registry keys and values under a fixed set of roots and converts it to and from
 * XML. Keys own their children through shared pointers, while each child points back to its key
 * with a plain pointer that the key must reset before it dies. Writing walks the tree recursively;
 * reading keeps a stack of open keys in a RegistryReadState, where a new node is added to the key
 * on top. Lookups by path start at a root and go down one name at a time.
 */
#include "core/model/RegistryModel.h"

#include <algorithm>
#include <exception>

#include "core/values/WordTable.h"

namespace core {

using zelutils::CowString;
using zelutils::XmlAttributes;
using zelutils::XmlRange;

namespace {

// The position in this list is the root index used throughout, and the names double as the XML
// element names, so reordering changes what an index means and renaming changes the document
// format.
constexpr const char* kRootNames[kRegistryRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                                        "HKEY_LOCAL_MACHINE", "HKEY_USER_DEP"};

constexpr const char16_t* kDefaultValueName = u"(Default)";

// The platform's registry is at most 512 keys deep; a deeper fragment is
// refused rather than building a tree whose recursive walks could exhaust
// the stack.
constexpr std::size_t kMaxKeyDepth = 512;

constexpr WordValue kFormatWords[] = {
    {RegistryFormatString, u"String"},
    {RegistryFormatDword, u"Dword"},
    {RegistryFormatExpand, u"Expand"},
};

constexpr WordValue kFlagWords[] = {
    {RegistryKeyAutomatic, u"Automatic"},
    {RegistryKeyPersistent, u"Persistent"},
    {RegistryKeySystemReadOnly, u"SystemReadOnly"},
};

// Any kind other than key or value matches both, which is how RegistryKindAny works.
bool kindMatches(const RegistryNode& node, RegistryNodeKind kind) {
  switch (kind) {
    case RegistryKindKey:
      return !node.isValue();
    case RegistryKindValue:
      return node.isValue();
    default:
      return true;
  }
}

// Index of the root the element names, -1 for any other element.
int rootIndexOf(const XmlRange& name) {
  for (int i = 0; i < kRegistryRootCount; ++i) {
    if (name.equals(kRootNames[i])) return i;
  }
  return -1;
}

// The casts rely on isValue telling the two node classes apart. The default value is written as an
// attribute of its key, not as a Value element, because it is kept outside the child list.
void writeNode(zelutils::XmlWriter& writer, const RegistryNode& node) {
  if (node.isValue()) {
    const auto& value = static_cast<const RegistryValue&>(node);
    writer.startElement("Value");
    writer.attribute("Name", value.name());
    writer.attribute("Format", wordForValue(kFormatWords, value.format(), u"Dword"));
    writer.attribute("Data", value.data());
    writer.endElement("Value");
    return;
  }
  const auto& key = static_cast<const RegistryKey&>(node);
  writer.startElement("Key");
  writer.attribute("Name", key.name());
  writer.attribute("Flag", wordForValue(kFlagWords, key.flag(), u"Automatic"));
  if (key.defaultValue()) writer.attribute("DefaultValue", key.defaultValue()->data());
  for (unsigned i = 0; i < key.childCount(); ++i) writeNode(writer, *key.child(i));
  writer.endElement("Key");
}

// Passes parser events on to the static functions of RegistryXmlReader. All progress is kept in
// the state, which must outlive the handler.
class RegistryFragmentHandler : public zelutils::XmlHandler {
 public:
  explicit RegistryFragmentHandler(RegistryReadState& state) : state_(state) {}

  bool startElement(const XmlRange& name, const XmlAttributes& attributes,
                    const CowString&) override {
    return RegistryXmlReader::startElement(state_, name, attributes);
  }
  bool endElement(const XmlRange& name) override {
    return RegistryXmlReader::endElement(state_, name);
  }

 private:
  RegistryReadState& state_;
};

}  // namespace

const char* registryRootName(std::int32_t index) {
  return index >= 0 && index < kRegistryRootCount ? kRootNames[index] : nullptr;
}

// ---- RegistryNode

std::shared_ptr<RegistryNode> RegistryNode::findChild(const CowString&, RegistryNodeKind) const {
  throw std::exception();
}
bool RegistryNode::addChild(const std::shared_ptr<RegistryNode>&) { throw std::exception(); }
void RegistryNode::removeChild(const std::shared_ptr<RegistryNode>&) { throw std::exception(); }
void RegistryNode::clearChildren() { throw std::exception(); }
// Zero instead of an exception, so a loop over the children of a childless node just does not run.
unsigned RegistryNode::childCount() const { return 0; }
std::shared_ptr<RegistryNode> RegistryNode::child(unsigned) const { throw std::exception(); }

// ---- RegistryValue

RegistryValue::RegistryValue(const CowString& name, std::int32_t format, const CowString& data)
    : format_(format), data_(data) {
  setName(name);
}

// The depth flag has no effect here, as a value has nothing below it.
std::shared_ptr<RegistryNode> RegistryValue::clone(bool) const {
  return std::make_shared<RegistryValue>(name(), format_, data_);
}

// ---- RegistryKey

RegistryKey::RegistryKey(const CowString& name, std::int32_t flag) : flag_(flag) { setName(name); }

// Nodes are shared and may outlive their key, so each back pointer to this key is reset, or
// parent() would dangle. A node that has since been added to another key points there and is left
// alone.
RegistryKey::~RegistryKey() {
  for (const auto& node : children_) {
    if (node->parent_ == this) node->parent_ = nullptr;
  }
  for (const auto& weak : detached_) {
    if (auto node = weak.lock(); node && node->parent_ == this) node->parent_ = nullptr;
  }
  if (defaultValue_ && defaultValue_->parent_ == this) defaultValue_->parent_ = nullptr;
}

// Gives the first match in insertion order. The kind matters because a key and a value may carry
// the same name. The default value is not among the children and is not found here.
std::shared_ptr<RegistryNode> RegistryKey::findChild(const CowString& name,
                                                     RegistryNodeKind kind) const {
  for (const auto& node : children_) {
    if (node->name() == name && kindMatches(*node, kind)) return node;
  }
  return nullptr;
}

bool RegistryKey::addChild(const std::shared_ptr<RegistryNode>& node) {
  if (!node) return false;
  // Such a key still takes sub-keys; only values are refused.
  if (flag_ == RegistryKeySystemReadOnly && node->isValue()) return false;
  children_.push_back(node);
  node->parent_ = this;
  return true;
}

// A removed node keeps its parent pointer, so the key has to remember it in order to reset that
// pointer in the destructor. The reference is weak so that it does not keep the node alive, and
// expired entries are dropped first so that the list does not grow with every removal.
void RegistryKey::keepDetached(const std::shared_ptr<RegistryNode>& node) {
  if (node->parent_ != this) return;
  std::erase_if(detached_, [](const std::weak_ptr<RegistryNode>& weak) { return weak.expired(); });
  detached_.push_back(node);
}

void RegistryKey::removeChild(const std::shared_ptr<RegistryNode>& node) {
  const auto it = std::find(children_.begin(), children_.end(), node);
  if (it == children_.end()) return;
  // Must precede the erase, which invalidates the iterator and may release the last pointer to the
  // node.
  keepDetached(*it);
  children_.erase(it);
}

void RegistryKey::clearChildren() {
  std::vector<std::shared_ptr<RegistryNode>> removed;
  removed.swap(children_);
  // A node held nowhere else dies with `removed` and needs no tracking.
  for (const auto& node : removed) {
    if (node.use_count() > 1) keepDetached(node);
  }
}

std::shared_ptr<RegistryNode> RegistryKey::child(unsigned index) const {
  // Throws past the end instead of returning null, so callers check childCount first.
  if (index >= children_.size()) throw std::exception();
  return children_[index];
}

// A shallow copy has the name, flag and default value but no children; a deep one also clones the
// whole subtree.
std::shared_ptr<RegistryNode> RegistryKey::clone(bool deep) const {
  auto copy = std::make_shared<RegistryKey>(name(), flag_);
  if (defaultValue_) copy->setDefaultValue(defaultValue_->data());
  if (deep) {
    for (const auto& node : children_) copy->addChild(node->clone(true));
  }
  return copy;
}

// The node is created on first use and then reused, so a pointer to it obtained earlier sees later
// changes. It bypasses addChild, so the SystemReadOnly rule does not apply to it.
void RegistryKey::setDefaultValue(const CowString& data) {
  if (!defaultValue_) {
    defaultValue_ =
        std::make_shared<RegistryValue>(kDefaultValueName, RegistryFormatString, CowString());
    defaultValue_->parent_ = this;
  }
  defaultValue_->setData(data);
}

void RegistryKey::clearDefaultValue() {
  if (!defaultValue_) return;
  // A count of 1 means that only this key holds the node, which then dies on the reset and needs
  // no tracking.
  if (defaultValue_.use_count() > 1) keepDetached(defaultValue_);
  defaultValue_.reset();
}

// Climbs to the topmost key and leaves that one's name out, then joins the names in reverse. For
// Zed under Software under a root the result is Software\Zed; for the root itself it is empty.
CowString RegistryKey::path() const {
  std::vector<const RegistryKey*> chain;
  for (const RegistryKey* key = this; key->parent() != nullptr; key = key->parent()) {
    chain.push_back(key);
  }
  CowString joined;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) joined += u"\\";
    joined += (*it)->name();
  }
  return joined;
}

// ---- RegistryRoots

RegistryRoots::RegistryRoots() {
  for (int i = 0; i < kRegistryRootCount; ++i) {
    // The flag keeps values from being placed directly under a root.
    roots_[i] =
        std::make_shared<RegistryKey>(CowString(kRootNames[i], CP_ACP), RegistryKeySystemReadOnly);
  }
}

std::shared_ptr<RegistryKey> RegistryRoots::root(std::int32_t index) const {
  return index >= 0 && index < kRegistryRootCount ? roots_[index] : nullptr;
}

bool RegistryRoots::rootHasContent(std::int32_t index) const {
  const auto key = root(index);
  return key && key->childCount() != 0;
}

bool RegistryRoots::hasContent() const {
  for (int i = 0; i < kRegistryRootCount; ++i) {
    if (rootHasContent(i)) return true;
  }
  return false;
}

void RegistryRoots::assign(const RegistryRoots& other) {
  // Without this check, clearing the roots below would destroy the source before it is copied. The
  // root objects themselves are kept, so pointers handed out by root() stay valid.
  if (&other == this) return;
  for (const auto& key : roots_) key->clearChildren();
  for (int i = 0; i < kRegistryRootCount; ++i) {
    const RegistryKey& source = *other.roots_[i];
    for (unsigned c = 0; c < source.childCount(); ++c) {
      roots_[i]->addChild(source.child(c)->clone(true));
    }
  }
}

// Cuts the path at each backslash. For Software\Zed, of length 12, the first piece is 8 characters
// from 0 and the second 3 characters from 9; the end then equals the length and that node is
// returned. The last piece may name a key or a value.
std::shared_ptr<RegistryNode> RegistryRoots::findKey(std::int32_t rootIndex,
                                                     const CowString& path) const {
  std::shared_ptr<RegistryNode> node = root(rootIndex);
  if (!node || path.isEmpty()) return nullptr;
  int start = 0;
  while (true) {
    // A value cannot have anything below it, so a path that continues past one finds nothing.
    if (node->isValue()) return nullptr;
    int end = start;
    while (end < path.length() && path[end] != u'\\') ++end;
    node = node->findChild(path.mid(start, end - start), RegistryKindAny);
    if (!node) return nullptr;
    if (end == path.length()) return node;
    start = end + 1;
  }
}

void RegistryRoots::writeXml(zelutils::XmlWriter& writer) const {
  if (!hasContent()) return;
  writer.startElement("Registry");
  for (int i = 0; i < kRegistryRootCount; ++i) {
    if (!rootHasContent(i)) continue;
    writer.startElement(kRootNames[i]);
    for (unsigned c = 0; c < roots_[i]->childCount(); ++c) writeNode(writer, *roots_[i]->child(c));
    writer.endElement(kRootNames[i]);
  }
  writer.endElement("Registry");
}

bool RegistryRoots::readXml(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return false;
  zelutils::XmlReader reader;
  if (!reader.open(bytes.data(), bytes.size())) return false;
  // The old content is dropped only once the reader has opened the bytes. A parse that fails later
  // leaves the nodes read up to that point.
  for (const auto& key : roots_) key->clearChildren();

  RegistryReadState state;
  // Not owning: the state lives only for this parse.
  state.roots = std::shared_ptr<RegistryRoots>(std::shared_ptr<RegistryRoots>(), this);
  RegistryFragmentHandler handler(state);
  return reader.parse(handler);
}

// ---- RegistryXmlReader

bool RegistryXmlReader::startElement(RegistryReadState& state, const XmlRange& name,
                                     const XmlAttributes& attributes) {
  if (const int rootIndex = rootIndexOf(name); rootIndex >= 0) {
    // Roots do not nest: one that starts while another root or key is open is refused.
    if (!state.keys.empty() || !state.roots) return false;
    // The root is the bottom of the stack of open keys.
    state.keys.push_back(state.roots->root(rootIndex));
    return true;
  }

  if (name.equals("Key")) {
    if (attributes.size() < 2 || state.keys.empty()) return false;
    // With the root and 511 keys open the size is 512 and one more key is accepted; at 513 the
    // next is refused.
    if (state.keys.size() > kMaxKeyDepth) return false;  // the root and 512 keys are open
    auto key = std::make_shared<RegistryKey>(
        zelutils::xmlAttributeOr(attributes, "Name"),
        valueForWord(kFlagWords, zelutils::xmlAttributeOr(attributes, "Flag"),
                     RegistryKeyAutomatic));
    if (const CowString* data = zelutils::findXmlAttribute(attributes, "DefaultValue");
        data != nullptr && !data->isEmpty()) {
      key->setDefaultValue(*data);
    }
    // The result needs no check, since addChild refuses only null nodes and values.
    state.keys.back()->addChild(key);
    state.keys.push_back(std::move(key));
    return true;
  }

  if (name.equals("Value")) {
    // The count must be exact, yet the names are not checked: a missing Format reads as Dword.
    if (attributes.size() != 3 || state.keys.empty()) return false;
    const CowString* format = zelutils::findXmlAttribute(attributes, "Format");
    auto value = std::make_shared<RegistryValue>(
        zelutils::xmlAttributeOr(attributes, "Name"),
        format != nullptr ? valueForWord(kFormatWords, *format, RegistryFormatDword)
                          : RegistryFormatDword,
        zelutils::xmlAttributeOr(attributes, "Data"));
    // Refused under a SystemReadOnly key (directly under a root): dropped.
    state.keys.back()->addChild(value);
    // Values are not pushed on the stack, so their end tag has nothing to pop.
    return true;
  }
  // Other elements, such as the enclosing Registry, are passed over, while the elements inside
  // them are still read.
  return true;
}

bool RegistryXmlReader::endElement(RegistryReadState& state, const XmlRange& name) {
  if (rootIndexOf(name) >= 0) {
    if (state.keys.empty()) return false;
    state.keys.clear();
    return true;
  }
  if (name.equals("Key")) {
    // Guards the pop, which is undefined on an empty vector.
    if (state.keys.empty()) return false;
    state.keys.pop_back();
    return true;
  }
  return true;
}

}  // namespace core
