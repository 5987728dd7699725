// The two walks over the redistributables' catalogue: which redistributables
// a set of names needs (dependencies first, each name once), and the order in
// which pending redistributables are installed.
//
// Catalogues come from packages and downloads, so neither walk trusts them:
// dependencies may form cycles or chains of any length. The walks keep their
// own lists instead of recursing, so neither can hang or exhaust the stack.
#pragma once

#include <functional>
#include <set>
#include <vector>

#include "core/model/Scriptable.h"
#include "instlogic/redist/RedistInfoReader.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// The required redistributables in the order found, dependencies before the
// redistributables that need them, without duplicates.
class RequiredRedistributables {
 public:
  const std::vector<zelutils::CowString>& names() const { return names_; }
  bool contains(const zelutils::CowString& name) const { return members_.count(name) != 0; }
  void clear();

  // Adds the name: a redistributable of the catalogue that `applies` accepts
  // (the device's platform is one of its platforms) has its dependencies
  // added first, then itself, unless it is listed already. One that does not
  // apply is not added, nor are its dependencies. A name the catalogue does
  // not know is passed over with the line "Redistributable <name> is not in
  // the catalogue"; a dependency cycle writes one error line
  // "Redistributable dependency cycle: A -> B -> A" and its names are still
  // added, dependencies first as far as the cycle allows.
  void add(const RedistributableCatalogue& catalogue, const zelutils::CowString& name,
           const std::function<bool(const core::Redistributable&)>& applies);

 private:
  void append(const zelutils::CowString& name);

  std::vector<zelutils::CowString> names_;
  std::set<zelutils::CowString> members_;
};

// The installation order of the pending names (required and not installed,
// in required order): names that a pending redistributable supersedes are
// dropped; then scans from the front move every name none of whose
// dependencies is still pending to the end of the order (the scan goes on
// behind it), and a scan that moves nothing moves the first pending name,
// which breaks a cycle.
std::vector<zelutils::CowString> orderForInstallation(
    const RedistributableCatalogue& catalogue, const std::vector<zelutils::CowString>& pending);

}  // namespace instlogic
