// Elements that carry a Lua script of their own instead of files:
// requirements (a named prerequisite check whose script decides whether the
// machine suits the product) and redistributables (additional runtime
// packages that are checked and installed before the features).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/model/Element.h"
#include "zelutils/zeltext/CowString.h"

namespace core {

class Scriptable : public Element {
 public:
  // The Lua source.
  const zelutils::CowString& script() const { return script_; }
  void setScript(const zelutils::CowString& script) { script_ = script; }

  // The names of the elements this one needs; none here.
  virtual unsigned dependencyCount() const { return 0; }
  // The name at the index; here, and for an index outside the list, a
  // DBGCHK report and the empty text.
  virtual const zelutils::CowString& dependency(unsigned index) const;

 protected:
  // The platform mask starts as Win32 and Win64.
  Scriptable();

  // The empty text that dependency answers when there is nothing to give.
  static const zelutils::CowString& noDependency();

 private:
  zelutils::CowString script_;
};

class Requirement final : public Scriptable {
 public:
  Requirement() = default;
  explicit Requirement(const zelutils::CowString& name) { setName(name); }

  ElementKind kind() const override { return ElementKindRequirement; }

  // The parameters of the definition, in the order read.
  unsigned parameterCount() const { return static_cast<unsigned>(parameters_.size()); }
  // Throws std::out_of_range for an index at or beyond the count.
  const zelutils::CowString& parameter(unsigned index) const { return parameters_.at(index); }
  void addParameter(const zelutils::CowString& parameter) { parameters_.push_back(parameter); }

 private:
  std::vector<zelutils::CowString> parameters_;
};

class Redistributable final : public Scriptable {
 public:
  Redistributable() = default;

  ElementKind kind() const override { return ElementKindRedistributable; }

  // The names of the redistributables this one needs. addDependency appends
  // a non-empty name, even one already listed, and returns the count
  // afterwards.
  unsigned dependencyCount() const override { return static_cast<unsigned>(dependencies_.size()); }
  const zelutils::CowString& dependency(unsigned index) const override;
  unsigned addDependency(const zelutils::CowString& name);

  // The names of the redistributables this one replaces, kept like the
  // dependencies.
  unsigned supersedeCount() const { return static_cast<unsigned>(supersedes_.size()); }
  // A DBGCHK report and the empty text for an index outside the list.
  const zelutils::CowString& supersede(unsigned index) const;
  unsigned addSupersede(const zelutils::CowString& name);

  const zelutils::CowString& shortName() const { return shortName_; }
  void setShortName(const zelutils::CowString& name) { shortName_ = name; }
  bool isWebInstaller() const { return isWebInstaller_; }
  void setIsWebInstaller(bool web) { isWebInstaller_ = web; }

  // The short name when it is not empty, else the display name.
  const zelutils::CowString& shortDisplayName() const;

 private:
  std::vector<zelutils::CowString> dependencies_;
  std::vector<zelutils::CowString> supersedes_;
  zelutils::CowString shortName_;
  bool isWebInstaller_ = false;
};

// Reads a requirement's definition into the requirement, whose name its owner
// has set:
//
//   <Requirement Name="NetCF" FullName=".NET Compact Framework" Platforms="Wm6">
//    <Parameter>3.5</Parameter>
//   </Requirement>
//
// "Requirement" gives the display name ("FullName", required) and the
// platforms ("Platforms", all when absent); "Name" is passed over. Every
// non-empty "Parameter" text is appended to the parameters; other elements
// are passed over. False for empty or malformed bytes, for a "Requirement"
// without "FullName", and for a definition without "Requirement".
bool parseRequirementXml(Requirement& requirement, std::span<const std::uint8_t> bytes);

}  // namespace core
