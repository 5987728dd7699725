/*
 * Serves names from bounds-checked lists and fills a Requirement from its XML definition.
 * parseRequirementXml opens the bytes, then the reader drives RequirementHandler, which writes
 * into the caller's object as elements arrive. The list accessors of Redistributable share one
 * fallback text with the base class, so a lookup can return a reference on both paths.
 */
#include "core/model/Scriptable.h"

#include "core/documents/InstallItemsXml.h"
#include "core/values/Platforms.h"
#include "zelutils/DbgChk.h"
#include "zelutils/formats/XmlReader.h"

namespace core {

using zelutils::CowString;

namespace {

// An empty name is dropped and the count comes back unchanged: with two names listed, appending an
// empty one still returns 2.
unsigned appendName(std::vector<CowString>& names, const CowString& name) {
  if (!name.isEmpty()) names.push_back(name);
  return static_cast<unsigned>(names.size());
}

// The result may refer to missing, which must therefore outlive the call; a reference into names
// may dangle after the next append.
const CowString& nameAt(const std::vector<CowString>& names, unsigned index,
                        const CowString& missing) {
  if (index >= names.size()) {
    DBGCHK("");
    return missing;
  }
  return names[index];
}

class RequirementHandler : public zelutils::XmlHandler {
 public:
  explicit RequirementHandler(Requirement& requirement) : requirement_(requirement) {}

  bool startElement(const zelutils::XmlRange& name, const zelutils::XmlAttributes& attributes,
                    const CowString& text) override {
    if (name.equals("Requirement")) {
      if (!readScriptableAttributes(attributes, requirement_, false)) return false;
      if (requirement_.prompt().isEmpty()) return false;
      sawRequirement_ = true;
    } else if (name.equals("Parameter")) {
      // Taken at any depth and appended at once, so parameters read before a later failure stay in
      // the requirement.
      if (!text.isEmpty()) requirement_.addParameter(text);
    }
    return true;
  }
  bool endElement(const zelutils::XmlRange&) override { return true; }

  bool sawRequirement() const { return sawRequirement_; }

 private:
  Requirement& requirement_;
  bool sawRequirement_ = false;
};

}  // namespace

// ---- Scriptable

Scriptable::Scriptable() {
  setPlatforms(platformMask(PlatformWin32) | platformMask(PlatformWin64));
}

const CowString& Scriptable::noDependency() {
  // Static, because callers hold a reference to it after the call.
  static const CowString empty;
  return empty;
}

const CowString& Scriptable::dependency(unsigned) const {
  DBGCHK("");
  return noDependency();
}

// ---- Redistributable

const CowString& Redistributable::dependency(unsigned index) const {
  return nameAt(dependencies_, index, noDependency());
}

unsigned Redistributable::addDependency(const CowString& name) {
  return appendName(dependencies_, name);
}

const CowString& Redistributable::supersede(unsigned index) const {
  return nameAt(supersedes_, index, noDependency());
}

unsigned Redistributable::addSupersede(const CowString& name) {
  return appendName(supersedes_, name);
}

const CowString& Redistributable::shortDisplayName() const {
  return shortName_.isEmpty() ? displayName() : shortName_;
}

// ---- requirement definitions

bool parseRequirementXml(Requirement& requirement, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return false;
  zelutils::XmlReader reader;
  if (!reader.open(bytes.data(), bytes.size())) return false;
  RequirementHandler handler(requirement);
  // A well-formed document without a Requirement element still parses, so the flag is checked too.
  return reader.parse(handler) && handler.sawRequirement();
}

}  // namespace core
