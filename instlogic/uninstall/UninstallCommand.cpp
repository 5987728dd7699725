/*
 * Gives commands with nothing to report neutral defaults, and picks an executable from a file list
 * in list order; the exact-case match passes over a name such as "Setup.EXE".
 */
#include "instlogic/uninstall/UninstallCommand.h"

namespace instlogic {

using zelutils::CowString;

std::int32_t UninstallCommand::notify(std::int32_t, std::int32_t) { return 0; }

CowString UninstallCommand::getName() const { return {}; }

std::uint32_t UninstallCommand::getProgress() const { return 0; }

CowString firstExecutableOf(const std::vector<CowString>& fileNames) {
  static constexpr std::u16string_view kExtension = u".exe";
  for (const CowString& name : fileNames) {
    if (name.view().ends_with(kExtension)) return name;
  }
  return {};
}

}  // namespace instlogic
