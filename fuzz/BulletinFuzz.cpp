// The bulletin reader on arbitrary bytes: whatever the document holds, the
// parse must end without a fault, and every entry it keeps must keep the
// promises of the model (versions set, language ids
// ascending and not 0, addresses resolved).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/bulletin/Bulletin.h"

namespace {

void check(bool condition) {
  // Aborting ends the process, which the fuzzer reports as a failing input; unlike assert, it also
  // works in builds with NDEBUG.
  if (!condition) std::abort();
}

void checkVersion(const core::BulletinVersion& version) {
  check(version.ver().partCount() > 0);
  for (unsigned i = 0; i < version.featureCount(); ++i) check(version.feature(i) != nullptr);
  for (unsigned i = 0; i < version.fullInstallerCount(); ++i) {
    check(version.fullInstaller(i).targetPlatformMask() != 0);
  }
  for (unsigned i = 0; i < version.languageIdCount(); ++i) {
    check(version.languageId(i) != 0);
    // Strictly less also rules out duplicates: 7, 9 passes, but 9, 9 aborts.
    if (i > 0) check(version.languageId(i - 1) < version.languageId(i));
  }
  unsigned index = 0;
  bool platformMatched = false;
  const bool found =
      version.findFullInstaller(core::InstallerPlatformController, core::InstallerKindFull,
                                core::PlatformWm6, index, platformMatched);
  // A hit must be a usable index, so index 2 needs at least three full installers. A miss must
  // leave both outputs at 0 and false.
  check(found ? index < version.fullInstallerCount() : index == 0 && !platformMatched);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  core::Bulletin bulletin;
  const bool parsed =
      bulletin.parse(std::span<const std::uint8_t>(data, size), u"http://h/a/bulletin.xml",
                     core::BulletinSortFeatures | core::BulletinAcceptInstallerVer);
  // Checked in one direction only: success requires a latest version, while a failed parse may
  // leave one or not.
  check(!parsed || bulletin.latestVersion() != nullptr);
  // Runs after a failed parse too, so whatever entries remain then must pass the same checks.
  for (unsigned i = 0; i < bulletin.versionCount(); ++i) checkVersion(*bulletin.version(i));
  for (unsigned i = 0; i < bulletin.emptyInstallerCount(); ++i) {
    const auto installer = bulletin.emptyInstaller(i);
    check(installer->size != 0 && !installer->url.isEmpty());
  }
  for (unsigned i = 0; i < bulletin.installerLanguageCount(); ++i)
    check(bulletin.installerLanguage(i)->languageId != 0);
  // The results of these last two calls are dropped; they run only so that a fault while walking
  // the parsed data shows up.
  bulletin.findOlderVersionWithInstaller(core::InstallerPlatformPC, core::InstallerKindWeb,
                                         core::PlatformWin32);
  bulletin.installerVersionText();
  return 0;
}
