// The file name of the run's custom language (the translation file a user
// brought, language 972), which scripts read through
// KI_GetCustomLanguageFileName.
#include "core/values/LanguageNames.h"
#include "instlogic/wizard/InstallerController.h"
#include "zelutils/fs/FileFunctions.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// The first file of the content tree, depth first; null when there is none.
std::shared_ptr<core::FileNode> firstFile(const core::ContentNode& folder) {
  for (unsigned i = 0; i < folder.childCount(); ++i) {
    const std::shared_ptr<core::ContentNode> node = folder.child(i);
    if (node == nullptr) continue;
    if (node->isFile()) return std::static_pointer_cast<core::FileNode>(node);
    if (auto file = firstFile(*node)) return file;
  }
  return nullptr;
}

}  // namespace

// The path of the custom language's file when the run has one (its file
// node's source path, else its name); otherwise the language name followed
// by "." and the extension of the language template's file name (nothing
// without a template).
void InstallerController::customLanguageFileName(CowString& name) const {
  name = CowString();
  const std::shared_ptr<core::Feature> languages = installData_->languageTemplateFeature();
  if (languages == nullptr) return;
  if (const auto custom = languages->subFeatureByLocale(core::kCustomLanguageId)) {
    if (const auto file = firstFile(*custom->contentRoot())) {
      const CowString path = file->sourcePath().isEmpty() ? file->name() : file->sourcePath();
      if (!path.isEmpty()) {
        name = zelutils::fileNameOf(path);
        return;
      }
    }
  }
  const std::shared_ptr<core::LanguageTemplate> languageTemplate = findExtraFeature(languages);
  if (languageTemplate == nullptr) return;
  CowString top, folder, fileName;
  languageTemplate->splitPattern(top, folder, fileName);
  const CowString extension = zelutils::extensionOf(fileName);
  if (extension.isEmpty()) return;
  name = getLanguageName() + u"." + extension;
}

}  // namespace instlogic
