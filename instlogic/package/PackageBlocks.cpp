/*
 * Parses the buffered XML blocks of a package into its feature. readPackageBlock picks the reader
 * for a kind; the registry block goes to the registry's own parser, the others through
 * readItemBlock, which runs one ItemBlockHandler over the document. The handler filters elements
 * by name and passes its own family to FeatureItemXmlReader, with state_ carrying the context from
 * element to element.
 */
#include "instlogic/package/PackageBlocks.h"

#include <initializer_list>

#include "core/documents/InstallDataReader.h"
#include "instlogic/package/FeaturePackageFormat.h"
#include "zelutils/formats/XmlReader.h"

namespace instlogic {

namespace {

// Hands the elements of one family to the install-data document's item
// reader and accepts every other element without effect.
class ItemBlockHandler final : public zelutils::XmlHandler {
 public:
  // Each block gets a new handler, so no reading state carries over from one block to the next.
  ItemBlockHandler(const std::shared_ptr<core::Feature>& feature,
                   std::initializer_list<const char*> names)
      : names_(names) {
    state_.feature = feature;
  }

  bool startElement(const zelutils::XmlRange& name, const zelutils::XmlAttributes& attributes,
                    const zelutils::CowString&) override {
    return !handles(name) || core::FeatureItemXmlReader::startElement(state_, name, attributes);
  }
  // Filters by the same names as startElement, so the item reader sees matching starts and ends.
  bool endElement(const zelutils::XmlRange& name) override {
    return !handles(name) || core::FeatureItemXmlReader::endElement(state_, name);
  }

 private:
  bool handles(const zelutils::XmlRange& name) const {
    for (const char* own : names_) {
      if (name.equals(own)) return true;
    }
    return false;
  }

  // Copying an initializer_list does not copy its strings' array. The array lives until the
  // caller's full expression ends, which covers the whole parse; a handler kept any longer would
  // read a dead array.
  std::initializer_list<const char*> names_;
  core::FeatureItemReadState state_;
};

bool readItemBlock(const std::shared_ptr<core::Feature>& feature, PackageBlock block,
                   std::initializer_list<const char*> names) {
  if (!feature || block.empty()) return false;
  zelutils::XmlReader reader;
  if (!reader.open(block.data(), block.size())) return false;
  ItemBlockHandler handler(feature, names);
  return reader.parse(handler);
}

}  // namespace

bool readRegistryBlock(const std::shared_ptr<core::Feature>& feature, PackageBlock block) {
  return feature && !block.empty() && feature->registry()->readXml(block);
}

bool readEnvironmentVarBlock(const std::shared_ptr<core::Feature>& feature, PackageBlock block) {
  return readItemBlock(feature, block, {"EnvironmentVar"});
}

// Nested elements are filtered by name as well, so all three levels must be listed; a level left
// out would be passed over silently.
bool readFileAssociationBlock(const std::shared_ptr<core::Feature>& feature, PackageBlock block) {
  return readItemBlock(feature, block, {"FileAssociation", "FileExtension", "FileAction"});
}

bool readFeatureScriptBlock(const std::shared_ptr<core::Feature>& feature, PackageBlock block) {
  return readItemBlock(feature, block, {"FeatureScript"});
}

bool readShortcutBlock(const std::shared_ptr<core::Feature>& feature, PackageBlock block) {
  return readItemBlock(feature, block, {"Shortcut"});
}

bool readIisBlock(const std::shared_ptr<core::Feature>& feature, PackageBlock block) {
  // The item reader's IIS elements go through readIisElement and, at the end
  // of a "WebSite", finishWebSite.
  return readItemBlock(feature, block, {"AppPool", "WebSite", "Application"});
}

// False makes the package reader fail the whole pass, not just this block.
bool readPackageBlock(std::uint32_t kind, const std::shared_ptr<core::Feature>& feature,
                      PackageBlock block) {
  switch (kind) {
    case PackageItemRegistry:
      return readRegistryBlock(feature, block);
    case PackageItemEnvironmentVars:
      return readEnvironmentVarBlock(feature, block);
    case PackageItemFileAssociations:
      return readFileAssociationBlock(feature, block);
    case PackageItemFeatureScripts:
      return readFeatureScriptBlock(feature, block);
    case PackageItemShortcuts:
      return readShortcutBlock(feature, block);
    case PackageItemIis:
      return readIisBlock(feature, block);
    // A kind without a reader counts as success, so it does not fail the package.
    default:
      return true;
  }
}

}  // namespace instlogic
