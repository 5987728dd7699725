// The registry keys and values that a feature installs: a small tree under
// four fixed roots, and the XML fragment "Registry" in which the install-data
// document and the installed log store it.
//
// Nodes live on the heap and are held by shared pointers; a key owns its
// children (sub-keys and values mixed, in insertion order) and each child
// keeps a raw pointer to its key. When a key is destroyed it clears the parent
// pointer of every node that still points at it (children, removed children
// and its default value), so a node that outlives its key reports no parent.
//
// The children operations of a value throw a plain std::exception: callers
// test isValue first.
//
// The fragment:
//
//   <Registry>
//    <HKEY_LOCAL_MACHINE>
//     <Key Name="Software" Flag="Automatic">
//      <Key Name="App" Flag="Persistent" DefaultValue="x">
//       <Value Name="Path" Format="String" Data="\Program Files\App"/>
//
// A key's default value with empty data is written as DefaultValue="" and
// read back as no default value; stored installed logs have that shape, so
// the reader keeps reading it that way.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "zelutils/formats/XmlReader.h"
#include "zelutils/formats/XmlWriter.h"
#include "zelutils/zeltext/CowString.h"

namespace core {

class RegistryKey;
class RegistryValue;

// What RegistryNode::findChild looks for.
enum RegistryNodeKind : std::int32_t {
  RegistryKindKey = 0,
  RegistryKindValue = 1,
  RegistryKindAny = 2,
};

// RegistryKey::flag. The rules for each belong to the installation engine.
enum RegistryKeyFlag : std::int32_t {
  RegistryKeyAutomatic = 0,
  RegistryKeyPersistent = 1,
  // The four roots: no value can be added directly under such a key.
  RegistryKeySystemReadOnly = 2,
};

// RegistryValue::format.
enum RegistryValueFormat : std::int32_t {
  RegistryFormatString = 0,
  RegistryFormatDword = 1,
  RegistryFormatExpand = 2,
};

class RegistryNode {
 public:
  RegistryNode(const RegistryNode&) = delete;
  RegistryNode& operator=(const RegistryNode&) = delete;
  virtual ~RegistryNode() = default;

  virtual bool isValue() const = 0;
  // Children operations; on a value they throw std::exception (childCount
  // answers 0).
  virtual std::shared_ptr<RegistryNode> findChild(const zelutils::CowString& name,
                                                  RegistryNodeKind kind) const;
  virtual bool addChild(const std::shared_ptr<RegistryNode>& node);
  virtual void removeChild(const std::shared_ptr<RegistryNode>& node);
  virtual void clearChildren();
  virtual unsigned childCount() const;
  virtual std::shared_ptr<RegistryNode> child(unsigned index) const;
  virtual std::shared_ptr<RegistryNode> clone(bool deep) const = 0;

  // The key holding this node; null for a root, a node never added, and a
  // node whose key was destroyed.
  RegistryKey* parent() const { return parent_; }

  const zelutils::CowString& name() const { return name_; }
  void setName(const zelutils::CowString& name) { name_ = name; }

 protected:
  RegistryNode() = default;

 private:
  friend class RegistryKey;

  RegistryKey* parent_ = nullptr;
  zelutils::CowString name_;
};

class RegistryValue final : public RegistryNode {
 public:
  RegistryValue() = default;
  RegistryValue(const zelutils::CowString& name, std::int32_t format,
                const zelutils::CowString& data);

  bool isValue() const override { return true; }
  // A new value with the same name, format and data.
  std::shared_ptr<RegistryNode> clone(bool deep) const override;

  // A RegistryValueFormat; a new value is a Dword.
  std::int32_t format() const { return format_; }
  void setFormat(std::int32_t format) { format_ = format; }

  // The data as text (a Dword holds its number as text).
  const zelutils::CowString& data() const { return data_; }
  void setData(const zelutils::CowString& data) { data_ = data; }

 private:
  std::int32_t format_ = RegistryFormatDword;
  zelutils::CowString data_;
};

class RegistryKey final : public RegistryNode {
 public:
  RegistryKey() = default;
  RegistryKey(const zelutils::CowString& name, std::int32_t flag);
  ~RegistryKey() override;

  bool isValue() const override { return false; }
  // The first child with exactly this name (case-sensitive) of the kind;
  // null when there is none.
  std::shared_ptr<RegistryNode> findChild(const zelutils::CowString& name,
                                          RegistryNodeKind kind) const override;
  // Appends the node and makes this key its parent; duplicate names are
  // allowed. Refused (false) for a value under a SystemReadOnly key, and for
  // a null node.
  bool addChild(const std::shared_ptr<RegistryNode>& node) override;
  // Removes the child that is this very object; nothing when absent. The
  // removed node keeps its parent pointer while this key lives.
  void removeChild(const std::shared_ptr<RegistryNode>& node) override;
  // Removes every child; the default value stays.
  void clearChildren() override;
  unsigned childCount() const override { return static_cast<unsigned>(children_.size()); }
  // Throws std::exception for an index at or beyond childCount.
  std::shared_ptr<RegistryNode> child(unsigned index) const override;
  // A new key with the same name, flag and default value's data; with deep,
  // every child cloned deeply and added in order.
  std::shared_ptr<RegistryNode> clone(bool deep) const override;

  // A RegistryKeyFlag; a key read without the attribute is Automatic.
  std::int32_t flag() const { return flag_; }
  void setFlag(std::int32_t flag) { flag_ = flag; }

  // The default value ("(Default)", a String, parent this key) is not one of
  // the children. Null when the key has none.
  const std::shared_ptr<RegistryValue>& defaultValue() const { return defaultValue_; }
  bool isDefaultValue(const RegistryNode* value) const {
    return value != nullptr && value == defaultValue_.get();
  }
  // Creates the default value when the key has none, then sets its data.
  void setDefaultValue(const zelutils::CowString& data);
  void clearDefaultValue();

  // The names from the key below the root down to this key joined with "\";
  // empty for a root.
  zelutils::CowString path() const;

 private:
  void keepDetached(const std::shared_ptr<RegistryNode>& node);

  std::vector<std::shared_ptr<RegistryNode>> children_;
  std::shared_ptr<RegistryValue> defaultValue_;
  std::int32_t flag_ = RegistryKeyAutomatic;
  // Nodes removed from this key whose parent pointer still names it.
  std::vector<std::weak_ptr<RegistryNode>> detached_;
};

// The four roots, in index order; index 3 depends on the user choice and is
// mapped to the machine or the current user when the keys are written.
enum RegistryRootIndex : std::int32_t {
  RegistryRootClassesRoot = 0,
  RegistryRootCurrentUser = 1,
  RegistryRootLocalMachine = 2,
  RegistryRootUserDependent = 3,
};
inline constexpr int kRegistryRootCount = 4;

// "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
// "HKEY_USER_DEP"; null outside 0 to 3.
const char* registryRootName(std::int32_t index);

// One feature's registry content.
class RegistryRoots : public std::enable_shared_from_this<RegistryRoots> {
 public:
  // Each root is created with its name and the SystemReadOnly flag and never
  // replaced.
  RegistryRoots();
  RegistryRoots(const RegistryRoots&) = delete;
  RegistryRoots& operator=(const RegistryRoots&) = delete;
  virtual ~RegistryRoots() = default;

  // Root 0 to 3; null for any other index.
  std::shared_ptr<RegistryKey> root(std::int32_t index) const;
  bool rootHasContent(std::int32_t index) const;
  bool hasContent() const;

  // Replaces the content by deep copies of other's, root by root; values
  // directly under a root are dropped.
  void assign(const RegistryRoots& other);

  // The node (key or value) at the "\"-separated path below the root; null
  // when a segment is missing, when the walk passes through a value, for an
  // empty path and for an unknown root.
  std::shared_ptr<RegistryNode> findKey(std::int32_t rootIndex,
                                        const zelutils::CowString& path) const;

  // Writes the fragment; nothing when no root has children.
  void writeXml(zelutils::XmlWriter& writer) const;
  // Replaces the content by the fragment in bytes (a whole document whose
  // elements the fragment's rules accept). False for empty bytes and for a
  // refused or malformed document; what was read until then stays.
  bool readXml(std::span<const std::uint8_t> bytes);

 private:
  std::array<std::shared_ptr<RegistryKey>, kRegistryRootCount> roots_;
};

// The state of the fragment's reader: the roots being filled (may be null,
// and then every root element is refused) and the keys that are open.
struct RegistryReadState {
  std::shared_ptr<RegistryRoots> roots;
  std::vector<std::shared_ptr<RegistryKey>> keys;
};

// The event handlers of the fragment. Readers of documents that embed it
// (the install-data document, packages, the installed log) call them with
// their own state for every element they do not handle themselves. Unknown
// elements (the "Registry" element too) are accepted without effect. Keys
// nested deeper than the platform's 512 levels are refused.
class RegistryXmlReader {
 public:
  RegistryXmlReader() = delete;

  static bool startElement(RegistryReadState& state, const zelutils::XmlRange& name,
                           const zelutils::XmlAttributes& attributes);
  static bool endElement(RegistryReadState& state, const zelutils::XmlRange& name);
};

}  // namespace core
