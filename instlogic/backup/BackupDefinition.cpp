/*
 * Parses the XML of a definition file into BackupDefinition values, and derives from them the two
 * texts that tie an item to its place: its folder in the archive and its folder on the device. The
 * parse is driven by start tags alone: an "Option" appends a definition, and an "ItemDesc" goes to
 * the last one appended, however the elements are nested. Definitions are appended while the
 * document is read, so a refused file can leave those read before the error in the caller's
 * vector.
 */
#include "instlogic/backup/BackupDefinition.h"

#include "core/values/Platforms.h"
#include "zelutils/formats/XmlReader.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {
namespace {

using zelutils::CowString;
using zelutils::XmlAttributes;
using zelutils::XmlRange;

// The fallback counts only for an absent attribute. A present one that is not "Yes" means no, so
// include-subfolders="" turns subfolders off although their fallback is true.
bool isYes(const XmlAttributes& attributes, const char* name, bool fallback) {
  const CowString* value = zelutils::findXmlAttribute(attributes, name);
  if (value == nullptr) return fallback;
  return zelutils::compareNoCase(*value, CowString(u"Yes")) == 0;
}

// A definition's name becomes a folder at the archive's root.
bool isArchiveFolderName(const CowString& name) {
  // The name must stay one path segment: the restore finds an item's target by the text before the
  // first "/", so a name such as "a/b" would be looked up as "a".
  if (name.isEmpty() || name == u"." || name == u"..") return false;
  for (const char16_t c : name.view()) {
    if (c == u'/' || c == u'\\' || c == u':') return false;
  }
  return true;
}

class BackupDefinitionReader final : public zelutils::XmlHandler {
 public:
  explicit BackupDefinitionReader(std::vector<BackupDefinition>& definitions)
      : definitions_(definitions) {}

  bool startElement(const XmlRange& name, const XmlAttributes& attributes,
                    const CowString&) override {
    if (name.equals("Option")) {
      const CowString optionName = zelutils::xmlAttributeOr(attributes, "name");
      if (!isArchiveFolderName(optionName)) return false;
      definitions_.push_back(BackupDefinition{optionName, {}});
      return true;
    }
    if (name.equals("ItemDesc")) {
      // No "Option" has been read in this parse yet, so back() would be a definition of an earlier
      // file, or invalid on an empty vector.
      if (definitions_.size() == firstDefinition_) return false;
      auto item = std::make_shared<BackupItem>();
      item->origin = zelutils::xmlAttributeOr(attributes, "origin");
      item->mobileFolder = zelutils::xmlAttributeOr(attributes, "folder-mobile");
      item->windowsFolder = zelutils::xmlAttributeOr(attributes, "folder-windows");
      item->includeSubfolders = isYes(attributes, "include-subfolders", true) ? 1 : 0;
      item->includeFilter = zelutils::xmlAttributeOr(attributes, "include-filter");
      item->excludeFilter = zelutils::xmlAttributeOr(attributes, "exclude-filter");
      item->includeFolderSameName = isYes(attributes, "include-folder-same-name", false) ? 1 : 0;
      item->actionIfPresent = zelutils::xmlAttributeOr(attributes, "action-if-present");
      definitions_.back().items.push_back(std::move(item));
    }
    return true;
  }

  bool endElement(const XmlRange&) override { return true; }

 private:
  std::vector<BackupDefinition>& definitions_;
  // Definitions read before this parse do not take items of this file.
  const std::size_t firstDefinition_ = definitions_.size();
};

}  // namespace

bool readBackupDefinitions(std::span<const std::uint8_t> bytes,
                           std::vector<BackupDefinition>& definitions) {
  zelutils::XmlReader reader;
  if (!reader.open(bytes.data(), bytes.size())) return false;
  BackupDefinitionReader handler(definitions);
  return reader.parse(handler);
}

CowString archiveFolderName(const BackupDefinition& definition, std::size_t itemIndex) {
  CowString folder = definition.name;
  if (itemIndex > 0) {
    CowString suffix;
    suffix.format(u"-%d", static_cast<int>(itemIndex));
    folder += suffix;
  }
  return folder;
}

CowString itemFolderText(const BackupItem& item, std::int32_t deviceKind, bool withOrigin) {
  CowString folder = core::isPcDeviceKind(deviceKind) ? item.windowsFolder : item.mobileFolder;
  // The origin is put in before the replacements, so it goes through them as well:
  // "[AppData]\Tools" becomes "<AppData>/Tools".
  if (withOrigin && !item.origin.isEmpty()) folder = item.origin;
  folder.replaceChar(u'[', u'<');
  folder.replaceChar(u']', u'>');
  folder.replaceChar(u'\\', u'/');
  return folder;
}

}  // namespace instlogic
