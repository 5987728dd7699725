#include "installer/pages/PageFileDialogs.h"

#include "zelutils/zeltext/TranslationTable.h"

namespace installer {

using zelutils::CowString;

// The toolkit's file dialog is not part of this build yet: every choice ends
// as a cancel.
bool chooseLanguageFile(CWnd& /*owner*/, const CowString& /*extension*/, CowString& /*path*/) {
  return false;
}

bool chooseFullBackup(CWnd& /*owner*/, const CowString& /*initialFolder*/, CowString& /*path*/) {
  return false;
}

bool chooseInstallerTarget(CWnd& /*owner*/, const CowString& /*folder*/,
                           const CowString& /*fileName*/, CowString& /*path*/) {
  return false;
}

}  // namespace installer
