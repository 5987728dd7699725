// The reader of the install-data document (InstallData::parse) and the
// element readers that other documents holding the same elements reuse (the
// installed log, the feature packages' item blocks, the administrative
// settings).
//
// Elements are recognised by their name alone, wherever they stand; the
// grouping elements ("Features", "SubFeatures", "Content", "Shortcuts" ...)
// carry nothing and are accepted anywhere. What nests (features, folders,
// platforms, custom actions, banners, file associations and extensions, web
// sites, installer variables, registry keys, custom pages and layouts) is
// kept in stacks and "open" slots, and every element that goes into an open
// object is refused when that object is not open: odd or hostile nesting
// fails the document, it never reaches a missing object. The first refused
// element stops the parse; what was read before it stays in the document.
//
// The group readers below follow the registry reader's pattern: static
// start and end handlers over a state that the calling reader owns, false
// only for a refused element, and every name they do not know accepted
// without effect, so a reader chains them one after the other.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/model/ContentTree.h"
#include "core/model/CustomPageLayout.h"
#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "core/model/InstallItems.h"
#include "core/model/RegistryModel.h"
#include "core/settings/InstallerVariable.h"
#include "zelutils/formats/XmlReader.h"
#include "zelutils/zeltext/CowString.h"

namespace core {

// ---- installer variables: "InstallerVariable" with its "Definition"s

struct InstallerVariableReadState {
  // The list a finished variable is appended to; null refuses the end.
  InstallerVariableList* target = nullptr;
  // The variable between its start and its end; null outside.
  std::shared_ptr<InstallerVariable> open;
};

// ---- IIS items of a feature: "AppPool", "WebSite", "Application"

struct IisReadState {
  // The feature the items go to: set by the caller (the feature open at the
  // element's start); null refuses every IIS element.
  std::shared_ptr<Feature> feature;
  // The "WebSite" between its start and its end; null outside.
  std::shared_ptr<WebSite> site;
};

// "AppPool" is added to the feature at once; "WebSite" becomes the open site
// (refused while one is open); "Application" is added to the open site
// (refused without one). Refused as well without a feature and when the
// item's attributes are refused. Other names are accepted without effect.
bool readIisElement(IisReadState& state, const zelutils::XmlRange& name,
                    const zelutils::XmlAttributes& attributes);
// The end of "WebSite": the open site is added to the feature; refused
// without a feature or an open site. Clears both.
bool finishWebSite(IisReadState& state);

// ---- the install items of one feature

struct FeatureItemReadState {
  // The feature the items go to; null refuses every item element.
  std::shared_ptr<Feature> feature;
  std::shared_ptr<FileAssociation> association;
  std::shared_ptr<FileExtension> extension;
  IisReadState iis;
};

// "Shortcut", "EnvironmentVar", "FeatureScript" (added to the feature at
// once), "FileAssociation" > "FileExtension" > "FileAction" (an association
// is added to the feature and an extension to its association when the
// element ends) and the IIS elements (readIisElement with the state's
// feature). An association inside an open association, an extension outside
// an association or inside an open extension, and an action outside an
// extension are refused.
class FeatureItemXmlReader {
 public:
  FeatureItemXmlReader() = delete;

  static bool startElement(FeatureItemReadState& state, const zelutils::XmlRange& name,
                           const zelutils::XmlAttributes& attributes);
  static bool endElement(FeatureItemReadState& state, const zelutils::XmlRange& name);
};

// ---- the document

// One reading of one document into an InstallData; InstallData::parse
// creates it and drives the XML reader. The "Feature" category must have
// been emptied before (parse does so).
//
// Placement of "Feature": the outermost one stands for a category ("ExtraData"
// when it is named exactly so, else "Feature"; its own attributes are
// dropped). Directly under the "ExtraData" category an existing child of the
// name ("EULA", "Redist") is reused; everywhere else the feature is added as a
// new sub-feature, refused when its parent has one of that name (without
// regard to case). Folders and files go to the open custom action, else to
// the innermost open feature; a top-level folder whose name does not start
// with "<" is read with angle brackets around it ("Windows" as "<Windows>").
// Registry elements go to the innermost open feature and are refused outside
// one; custom-page layouts go to the open "CustomPage".
//
// The outermost element must be "data"; a document without elements is
// refused too. Features, folders and layouts nested deeper than the model's
// recursive walks can follow are refused.
class InstallDataReader final : public zelutils::XmlHandler {
 public:
  // Nesting limits of the recursive trees.
  static constexpr std::size_t kMaxFeatureDepth = 64;
  static constexpr std::size_t kMaxFolderDepth = 512;

  explicit InstallDataReader(InstallData& document);
  InstallDataReader(const InstallDataReader&) = delete;
  InstallDataReader& operator=(const InstallDataReader&) = delete;

  bool startElement(const zelutils::XmlRange& name, const zelutils::XmlAttributes& attributes,
                    const zelutils::CowString& text) override;
  bool endElement(const zelutils::XmlRange& name) override;

  // True once the outermost element, "data", has been read to its end.
  bool isComplete() const { return rootClosed_; }
  // The texts of the "IncludeFile" elements, in document order.
  const std::vector<zelutils::CowString>& includes() const { return includes_; }

  // "InstallerVariable": refused while a variable is open, without
  // attributes and without a non-empty "name"; "persistent" exactly "yes"
  // makes it persistent. It becomes the open variable.
  static bool readInstallerVariable(InstallerVariableReadState& state,
                                    const zelutils::XmlAttributes& attributes);
  // "Definition": the text becomes the open variable's value for the
  // platform or group named by "platform" (without regard to case), for the
  // current user when "user" is exactly "current". Refused without an open
  // variable, without attributes, and when "platform" is absent or names no
  // platform or group.
  static bool readDefinition(InstallerVariableReadState& state,
                             const zelutils::XmlAttributes& attributes,
                             const zelutils::CowString& text);
  // The end of "InstallerVariable": appends the open variable to the target.
  // Refused without either.
  static bool finishVariable(InstallerVariableReadState& state);

 private:
  bool startFeature(const zelutils::XmlAttributes& attributes);
  bool endFeature();
  bool startCustomAction(const zelutils::XmlAttributes& attributes);
  bool startFolder(const zelutils::XmlAttributes& attributes);
  bool readFile(const zelutils::XmlAttributes& attributes);
  bool startPlatform(const zelutils::XmlAttributes& attributes);
  bool readVariable(const zelutils::XmlAttributes& attributes);
  bool readUserFolder(const zelutils::XmlAttributes& attributes);
  bool readLanguageTemplate(const zelutils::XmlAttributes& attributes);
  bool startBanner(const zelutils::XmlAttributes& attributes);
  bool readBuildConfiguration(const zelutils::XmlAttributes& attributes);
  bool startCustomPage(const zelutils::XmlAttributes& attributes);
  bool setLegacySetting(const zelutils::XmlRange& name, const zelutils::CowString& text);
  void readAvailablePlatforms(const zelutils::CowString& text);
  // The feature on top of the stack, or null; the item readers, the
  // registry reader and "Redist" follow it.
  void followTopFeature();

  InstallData& document_;
  RegistryReadState registry_;
  std::vector<std::shared_ptr<Feature>> features_;
  std::vector<std::shared_ptr<FolderNode>> folders_;
  std::shared_ptr<PlatformSettings> platform_;
  std::shared_ptr<CustomAction> customAction_;
  // Where "Redist" names go: the open feature or custom action.
  std::shared_ptr<ContentElement> contentElement_;
  std::shared_ptr<BannerElement> banner_;
  FeatureItemReadState items_;
  bool inRedistributables_ = false;
  InstallerVariableReadState variables_;
  // Where "Variable" goes: the document's settings, or the open platform's.
  ProjectSettings* settings_;
  std::vector<zelutils::CowString> includes_;
  CustomPageLayoutReader layoutReader_;
  // Open elements, to tell the outermost one.
  std::size_t depth_ = 0;
  bool rootClosed_ = false;
};

}  // namespace core
