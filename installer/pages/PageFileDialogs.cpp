/*
 * Builds three file dialogs on one toolkit class and runs each through runFileDialog, which turns
 * the outcome into a bool and a path. The choose functions differ in their filter, caption, start
 * folder and proposed file name.
 */
#include "installer/pages/PageFileDialogs.h"

#include "kfUiUtils/filedialog/OpenFileDlgBase.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {

using zelutils::CowString;
using zelutils::translateText;

namespace {

constexpr int kChosen = 1;
constexpr int kFileMode = 0;

// Null for an empty text: the dialog's own default.
const char16_t* orNull(const CowString& text) { return text.isEmpty() ? nullptr : text.c_str(); }

bool runFileDialog(kfUiUtils::COpenFileDlgBase& dialog, CowString& path) {
  // On cancel the caller's path stays untouched. Past this line it is overwritten, even by an
  // empty selection, which also counts as no choice.
  if (dialog.run() != kChosen) return false;
  path = dialog.getSelectedPath();
  return !path.isEmpty();
}

}  // namespace

bool chooseLanguageFile(const CowString& extension, CowString& path) {
  // The extension brings its own dot: ".lng" gives "Language files (*.lng)|" when the text is
  // untranslated.
  const CowString filter = translateText("Language files") + u" (*" + extension + u")|";
  kfUiUtils::COpenFileDlgBase dialog(true, nullptr, filter.c_str(), 0, nullptr, nullptr, nullptr,
                                     false, nullptr, kFileMode);
  return runFileDialog(dialog, path);
}

bool chooseFullBackup(const CowString& initialFolder, CowString& path) {
  const CowString caption = translateText("Select a full backup");
  const CowString filter = translateText("Full backup files") + u" (*.7z)|";
  kfUiUtils::COpenFileDlgBase dialog(true, caption.c_str(), filter.c_str(), 0,
                                     orNull(initialFolder), orNull(initialFolder), nullptr, false,
                                     nullptr, kFileMode);
  return runFileDialog(dialog, path);
}

bool chooseInstallerTarget(const CowString& folder, const CowString& fileName, CowString& path) {
  // The pattern and the closing bar are inside the translated text here, not appended as above, so
  // a translation has to carry both.
  const CowString filter = translateText("Executable files (*.exe)|");
  kfUiUtils::COpenFileDlgBase dialog(false, nullptr, filter.c_str(), 0, orNull(folder),
                                     orNull(folder), orNull(fileName), false, nullptr, kFileMode);
  return runFileDialog(dialog, path);
}

}  // namespace installer
