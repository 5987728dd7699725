// The install-data document in memory: everything the installer knows about
// the product it carries. It holds the project settings and installer
// variables, the feature tree below its categories, the language templates,
// the custom actions and custom pages with the texts that bind them to hook
// points and page positions, the supported platforms with their own
// settings, the build configurations and the welcome banners.
//
// The feature tree hangs below an unnamed, never shown root whose children
// are the categories:
//
//   (root)
//    +- Feature        the installable features
//    +- ExtraData      payload parts that are not features
//        +- EULA       the licence text
//        +- Redist     the redistributable information
//
// The sequence texts are runs of sections, each a section name in square
// brackets followed by names separated by "," and ended by ";":
//
//   [POST-ENTER]ShowReadme;[POST-EXIT]StartService,Cleanup;
//
// Documents are created on the heap and held by shared pointers; included
// documents are separate documents held by the including one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "core/model/BannerElement.h"
#include "core/model/CustomAction.h"
#include "core/model/CustomPageLayout.h"
#include "core/model/Feature.h"
#include "core/model/InstallerConfiguration.h"
#include "core/settings/InstallerVariable.h"
#include "core/settings/ProjectSettings.h"
#include "core/values/Platforms.h"
#include "zelutils/zeltext/CowString.h"

namespace core {

// The names of the sequence texts' sections, in the order given; "[" + the
// section name + "]" introduces a section, ";" ends it. Clears names first.
// The first mention of the section name (case-sensitive) decides: a mention
// not preceded by "[" (inside another section's names, say) makes the
// section empty; one preceded by "[" but not followed by "]" (a longer
// section name) is passed over. Names are taken literally, without trimming;
// two commas in a row give an empty name; a section without a ";" after it
// is empty, as is the empty section name. Returns the number of names.
int parseSequenceSection(const zelutils::CowString& text, const zelutils::CowString& section,
                         std::vector<zelutils::CowString>& names);

// The installer variables and the project settings of a document. The
// settings have no parent set of their own, so they fall back to the
// process-wide defaults.
class ProjectVariables {
 public:
  ProjectVariables() = default;
  ProjectVariables(const ProjectVariables&) = delete;
  ProjectVariables& operator=(const ProjectVariables&) = delete;
  virtual ~ProjectVariables() = default;

  InstallerVariableList& installerVariables() { return installerVariables_; }
  const InstallerVariableList& installerVariables() const { return installerVariables_; }
  // The document's "Variables".
  ProjectSettings& settings() { return settings_; }
  const ProjectSettings& settings() const { return settings_; }

 private:
  InstallerVariableList installerVariables_;
  ProjectSettings settings_;
};

// The part of a document that applies to one platform ("Platform"): its own
// settings, which fall back to the document's, and the requirements the
// platform asks for. An entry must not be used after its document is gone,
// since its settings read through the document's.
class PlatformSettings : public std::enable_shared_from_this<PlatformSettings> {
 public:
  // documentSettings: the owning document's settings, the parent set.
  PlatformSettings(PlatformId id, const ProjectSettings& documentSettings);
  PlatformSettings(const PlatformSettings&) = delete;
  PlatformSettings& operator=(const PlatformSettings&) = delete;

  PlatformId id() const { return id_; }
  ProjectSettings& settings() { return settings_; }
  const ProjectSettings& settings() const { return settings_; }

  // False for an empty name; otherwise the parameter of that name, replacing
  // an earlier one.
  bool addRequirement(const zelutils::CowString& name, const zelutils::CowString& parameter);
  void clearRequirements() { requirements_.clear(); }
  // Requirement name to parameter text, in code-unit order of the names.
  const std::map<zelutils::CowString, zelutils::CowString>& requirements() const {
    return requirements_;
  }
  // Clear the vector, then append the names, or the parameters, in the
  // requirements' order: the two lists run in parallel.
  void requirementNames(std::vector<zelutils::CowString>& names) const;
  void requirementParameters(std::vector<zelutils::CowString>& parameters) const;

 private:
  PlatformId id_;
  ProjectSettings settings_;
  std::map<zelutils::CowString, zelutils::CowString> requirements_;
};

// LanguageTemplate::iniGen: whether the installation writes a "lng.ini"
// marker for the template's languages.
enum LanguageIniGen : std::int32_t {
  LanguageIniGenNone = 0,
  LanguageIniGenLikeKorvan = 1,
};

// LanguageTemplate::mode: which languages of the template are installed.
enum LanguageInstallMode : std::int32_t {
  LanguageSelLanguageOnly = 0,
  LanguageUserSelectOthers = 1,
  LanguageInstallAll = 2,
};

// How one feature is split into per-language sub-features
// ("LanguageTemplate"). The pattern names where the language files lie and
// how their names carry the language:
//
//   <TARGETDIR>/Help/help_%5.chm    "%5" a language name: help_german.chm
//   <TARGETDIR>/lang%d.lng          "%d" a decimal LCID:  lang1049.lng
//   *                               any run of characters
class LanguageTemplate : public std::enable_shared_from_this<LanguageTemplate> {
 public:
  LanguageTemplate() = default;
  LanguageTemplate(const LanguageTemplate&) = delete;
  LanguageTemplate& operator=(const LanguageTemplate&) = delete;

  // A path below the "Feature" category: the feature split into languages.
  const zelutils::CowString& feature() const { return feature_; }
  void setFeature(const zelutils::CowString& feature) { feature_ = feature; }
  // "<TARGETDIR>" in a new template.
  const zelutils::CowString& pattern() const { return pattern_; }
  void setPattern(const zelutils::CowString& pattern) { pattern_ = pattern; }
  // A LanguageIniGen; every value but None means LikeKorvan.
  std::int32_t iniGen() const { return iniGen_; }
  void setIniGen(std::int32_t iniGen) { iniGen_ = iniGen; }
  // The main template of a document ("ismain").
  bool isMain() const { return isMain_; }
  void setMain(bool isMain) { isMain_ = isMain; }
  // A LanguageInstallMode.
  std::int32_t mode() const { return mode_; }
  void setMode(std::int32_t mode) { mode_ = mode; }
  // Scripts run when a language is installed and uninstalled ("instscript",
  // "uninstscript").
  const zelutils::CowString& installScript() const { return installScript_; }
  void setInstallScript(const zelutils::CowString& script) { installScript_ = script; }
  const zelutils::CowString& uninstallScript() const { return uninstallScript_; }
  void setUninstallScript(const zelutils::CowString& script) { uninstallScript_ = script; }

  // Matches the file-name part of the name (after its last "\" or "/")
  // against the file-name part of the pattern. Characters compare without
  // regard to case. "%5" takes a language name of the culture table: the
  // first row in table order whose English language name stands at that
  // place decides the name; of the rows with that name, the one whose LCID
  // is the language's default (sub-language 1; Spanish is 3082) gives the id,
  // else the first. "%d" takes a run of decimal digits (none gives 0; a value
  // above 65535 fails). "*" skips up to the first occurrence (exact case) of
  // the next pattern character, to the end of the name when it does not
  // occur or "*" ends the pattern. "%" followed by anything else, or ending
  // the pattern, fails. On success languageId is the id of the last "%5" or
  // "%d" (0 when the pattern has none); on failure it is left as it was.
  bool matchFileName(const zelutils::CowString& name, std::uint16_t& languageId) const;

  // Splits the pattern for the installation: topFolder is its first segment
  // ("<TARGETDIR>" for an empty pattern); of the rest, folder is the text
  // before its last "\" or "/" and fileName the text after it (folder empty
  // when the rest has no separator).
  void splitPattern(zelutils::CowString& topFolder, zelutils::CowString& folder,
                    zelutils::CowString& fileName) const;

 private:
  zelutils::CowString feature_;
  zelutils::CowString pattern_ = u"<TARGETDIR>";
  std::int32_t iniGen_ = LanguageIniGenNone;
  bool isMain_ = false;
  std::int32_t mode_ = LanguageSelLanguageOnly;
  zelutils::CowString installScript_;
  zelutils::CowString uninstallScript_;
};

class InstallData;

// The document without its reader: lookups, lists and the copy of settings
// between documents. Indexed accessors give null for an index outside their
// list (and report it), the adders refuse null.
class InstallDataBase : public ProjectVariables,
                        public std::enable_shared_from_this<InstallDataBase> {
 public:
  // The time between two banners when the document names none.
  static constexpr std::int32_t kDefaultBannerInterval = 15000;

  // An empty document: the categories and nothing else.
  InstallDataBase();
  ~InstallDataBase() override = default;

  // Copies the other document's project path, banner interval, platform
  // entries (own settings and requirements into the entry of the same id
  // here, created when absent), its settings' own values (over this
  // document's) and its installer variables (copies, replacing this
  // document's). Features, custom actions, custom pages, templates, banners,
  // build configurations and includes stay as they are. Returns the number
  // of installer variables copied.
  virtual int assign(const InstallDataBase& other);
  // A full document also lists its platforms, banners and build
  // configurations when it is written.
  virtual bool isFullDocument() const = 0;

  // ---- the document's own file and the documents it includes
  // The path of the document's project file.
  const zelutils::CowString& projectPath() const { return projectPath_; }
  void setProjectPath(const zelutils::CowString& path) { projectPath_ = path; }
  // The text of projectPath before its last "\" or "/"; empty without one.
  // Relative include paths start here.
  zelutils::CowString projectFolder() const;
  int includeCount() const { return static_cast<int>(includes_.size()); }
  std::shared_ptr<InstallData> include(int index) const;
  bool addInclude(const std::shared_ptr<InstallData>& document);

  // ---- features
  // The unnamed root; its sub-features are the categories.
  const std::shared_ptr<Feature>& root() const { return root_; }
  // The categories "Feature" and "ExtraData" and ExtraData's "EULA"; null
  // when removed.
  std::shared_ptr<Feature> featureRoot() const;
  std::shared_ptr<Feature> extraDataRoot() const;
  std::shared_ptr<Feature> eulaFeature() const;
  // The feature at a "/"-separated path of names from a category down, each
  // compared without regard to case: "Feature/Program/Help",
  // "extradata/redist". Null for the empty path and when a step is missing;
  // an empty step (two "/" in a row, a trailing "/") is missing.
  std::shared_ptr<Feature> findElement(const zelutils::CowString& path) const;

  // ---- language templates
  int languageTemplateCount() const { return static_cast<int>(languageTemplates_.size()); }
  std::shared_ptr<LanguageTemplate> languageTemplate(int index) const;
  bool addLanguageTemplate(const std::shared_ptr<LanguageTemplate>& languageTemplate);
  // The feature of the main template: the templates of this document, then
  // those of each include in order, skipping any whose feature name equals
  // an earlier one without regard to case; of these the first marked main,
  // else the first. Its feature is looked up below this document's
  // "Feature" category. Null without templates or when the feature is
  // missing.
  std::shared_ptr<Feature> languageTemplateFeature() const;

  // ---- custom actions and their sequence
  int customActionCount() const { return static_cast<int>(customActions_.size()); }
  std::shared_ptr<CustomAction> customAction(int index) const;
  bool addCustomAction(const std::shared_ptr<CustomAction>& action);
  // The first action whose name equals the text without regard to case.
  std::shared_ptr<CustomAction> findCustomAction(const zelutils::CowString& name) const;
  const zelutils::CowString& customActionsSequence() const { return customActionsSequence_; }
  void setCustomActionsSequence(const zelutils::CowString& text) { customActionsSequence_ = text; }
  // The names bound to one hook point ("PREREQ-EXIT", "FEATSEL-EXIT",
  // "INSTALL-EXIT", "POST-ENTER", "POST-EXIT"), by parseSequenceSection;
  // true when there is at least one.
  bool customActionSequence(const zelutils::CowString& section,
                            std::vector<zelutils::CowString>& names) const;
  // Appends (without clearing) the names of every section of the
  // custom-actions text: from the start, the names between each "]" and the
  // next ";", until either is missing. True when names is not empty.
  bool allSequencedCustomActions(std::vector<zelutils::CowString>& names) const;

  // ---- custom pages and their sequence
  int customPageCount() const { return static_cast<int>(customPages_.size()); }
  std::shared_ptr<CustomPage> customPage(int index) const;
  bool addCustomPage(const std::shared_ptr<CustomPage>& page);
  // The first page whose name equals the text without regard to case.
  std::shared_ptr<CustomPage> findCustomPage(const zelutils::CowString& name) const;
  const zelutils::CowString& customPagesSequence() const { return customPagesSequence_; }
  void setCustomPagesSequence(const zelutils::CowString& text) { customPagesSequence_ = text; }
  // The custom pages shown at one page position ("Welcome page", "License
  // page" ...), by parseSequenceSection; the number of names.
  int customPageSequence(const zelutils::CowString& section,
                         std::vector<zelutils::CowString>& names) const;

  // ---- supported platforms, at most one entry per id
  int platformCount() const { return static_cast<int>(platforms_.size()); }
  std::shared_ptr<PlatformSettings> platform(int index) const;
  // The index of the entry with the id; -1 when there is none.
  int findPlatform(PlatformId id) const;
  // The entry with the id, appended (empty, its settings falling back to the
  // document's) when there is none.
  std::shared_ptr<PlatformSettings> platformSettings(PlatformId id);

  // ---- build configurations
  int buildConfigurationCount() const { return static_cast<int>(buildConfigurations_.size()); }
  std::shared_ptr<BuildConfiguration> buildConfiguration(int index) const;
  bool addBuildConfiguration(const std::shared_ptr<BuildConfiguration>& configuration);

  // ---- welcome banners, in display order
  int bannerCount() const { return static_cast<int>(banners_.size()); }
  std::shared_ptr<BannerElement> banner(int index) const;
  bool addBanner(const std::shared_ptr<BannerElement>& banner);
  // Milliseconds between two banners.
  std::int32_t bannerInterval() const { return bannerInterval_; }
  void setBannerInterval(std::int32_t milliseconds) { bannerInterval_ = milliseconds; }

 private:
  zelutils::CowString projectPath_;
  std::vector<std::shared_ptr<InstallData>> includes_;
  std::shared_ptr<Feature> root_;
  std::vector<std::shared_ptr<LanguageTemplate>> languageTemplates_;
  std::vector<std::shared_ptr<CustomAction>> customActions_;
  std::vector<std::shared_ptr<CustomPage>> customPages_;
  zelutils::CowString customActionsSequence_;
  zelutils::CowString customPagesSequence_;
  std::vector<std::shared_ptr<PlatformSettings>> platforms_;
  std::vector<std::shared_ptr<BuildConfiguration>> buildConfigurations_;
  std::vector<std::shared_ptr<BannerElement>> banners_;
  std::int32_t bannerInterval_ = kDefaultBannerInterval;
};

class InstallData final : public InstallDataBase {
 public:
  InstallData() = default;

  bool isFullDocument() const override { return true; }

  // Reads one install-data document (UTF-8 XML) into this document. The
  // "Feature" category is emptied first; everything else read is appended
  // to what the document holds. False for an empty or refused document;
  // what was read before the failure stays. includePaths, when given,
  // receives the texts of the document's "IncludeFile" elements on success.
  // Defined with the document's XML reader (InstallDataReader.cpp).
  bool parse(std::span<const std::uint8_t> bytes,
             std::vector<zelutils::CowString>* includePaths = nullptr);
};

}  // namespace core
