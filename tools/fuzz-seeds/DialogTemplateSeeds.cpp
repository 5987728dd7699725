// Writes the seeds of the dialog_template fuzz target that come from the
// program's own templates: every dialog template of the program's module and
// of the keyboard's module, in the fuzz target's byte form, as
// "<folder>/app-<id>" and "<folder>/keyboard-<id>".
//
// Usage: dialog-template-seeds <folder>  (fuzz/corpus/dialog_template)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "fuzz/DialogTemplateFormat.h"
#include "installer/resources/AppResources.h"
#include "installer/resources/KeyboardResources.h"

namespace {

bool writeAll(const std::filesystem::path& folder, const char* prefix,
              std::span<const shim::DialogTemplate> templates) {
  for (const shim::DialogTemplate& t : templates) {
    const std::vector<std::uint8_t> bytes = fuzz::encodeTemplate(t);
    const std::filesystem::path file = folder / (prefix + std::to_string(t.id));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot be written\n", file.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !std::filesystem::is_directory(argv[1])) {
    std::fprintf(stderr, "usage: dialog-template-seeds <existing folder>\n");
    return 2;
  }
  const bool written =
      writeAll(argv[1], "app-", installer::resources::appResourceSet().dialogs) &&
      writeAll(argv[1], "keyboard-", installer::resources::keyboardDialogTemplates());
  return written ? 0 : 1;
}
