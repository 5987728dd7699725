// Installer variables: named texts with one value per target platform or
// platform group, which paths and texts of the install data name in angle
// brackets ("<DATADIR>"). The install-data document holds a list of them, the
// update bulletin one per version, and a run's kept settings the persistent
// ones.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "zelutils/zeltext/CowString.h"

namespace core {

// Where a definition applies: a platform id 0 to 8 or a group (1000 All,
// 1100 Windows, 1200 Controllers), and 1 for a value that applies to the
// current user only.
struct DefinitionKey {
  std::int32_t platform = 0;
  std::int32_t userFlag = 0;

  friend auto operator<=>(const DefinitionKey&, const DefinitionKey&) = default;
};

// Held by shared pointers; shared_from_this gives the variable's own pointer.
class InstallerVariable : public std::enable_shared_from_this<InstallerVariable> {
 public:
  InstallerVariable() = default;
  explicit InstallerVariable(const zelutils::CowString& name) : name_(name) {}
  virtual ~InstallerVariable() = default;

  const zelutils::CowString& name() const { return name_; }
  void setName(const zelutils::CowString& name) { name_ = name; }
  // Persistent variables are kept in the settings of a run.
  bool isPersistent() const { return persistent_; }
  void setPersistent(bool persistent) { persistent_ = persistent; }

  // Replaces an earlier text under the same key.
  void setDefinition(std::int32_t platform, std::int32_t userFlag, const zelutils::CowString& text);
  void clearDefinitions() { definitions_.clear(); }
  // In key order: by platform, then by the user flag.
  const std::map<DefinitionKey, zelutils::CowString>& definitions() const { return definitions_; }

  // The text under exactly that key; empty when there is none.
  zelutils::CowString exactValue(std::int32_t platform, std::int32_t userFlag) const;

  // The text of the key definitionKeyFor finds; empty when it finds none.
  zelutils::CowString value(std::int32_t platform, std::int32_t userFlag) const;

  // The key that answers for the platform, the first held of: (1100, 1) for
  // Win32 and Win64 with the user flag; (platform, 0); its group (1100 for
  // Win32 and Win64, else 1200) for ids below 9; (1000, 0) unless the
  // platform is 1000. A current-user value is found only under (1100, 1).
  // false, 1201 and 0 when none is held.
  bool definitionKeyFor(std::int32_t platform, std::int32_t userFlag, std::int32_t& foundPlatform,
                        std::int32_t& foundFlag) const;

  // A new variable with the name, the persistent flag and the definitions.
  std::shared_ptr<InstallerVariable> clone() const;

 private:
  zelutils::CowString name_;
  bool persistent_ = false;
  std::map<DefinitionKey, zelutils::CowString> definitions_;
};

// Variables in insertion order; names need not be unique.
class InstallerVariableList {
 public:
  InstallerVariableList() = default;
  virtual ~InstallerVariableList() = default;

  int count() const { return static_cast<int>(variables_.size()); }
  // Null for an index outside the list.
  std::shared_ptr<InstallerVariable> variable(int index) const;

  void add(std::shared_ptr<InstallerVariable> variable);
  // The first variable whose name equals the text without regard to case;
  // null when there is none.
  std::shared_ptr<InstallerVariable> findByName(const zelutils::CowString& name) const;
  // Removes the entry holding that very object; false when it is not listed.
  bool remove(const std::shared_ptr<InstallerVariable>& variable);
  // Removes the first variable of the same name (without regard to case) and
  // appends this one.
  void replace(std::shared_ptr<InstallerVariable> variable);
  void clear() { variables_.clear(); }

  // Puts every persistent variable into the other list with replace; both
  // lists then share those objects, so a change shows in both.
  void copyPersistentTo(InstallerVariableList& other) const;

 private:
  std::vector<std::shared_ptr<InstallerVariable>> variables_;
};

}  // namespace core
