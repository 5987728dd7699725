/*
 * Turns a stream of XML start and end elements into the contents of an InstallData.
 * InstallData::parse opens the bytes, empties the feature tree and hands an InstallDataReader to
 * the XML parser, which calls startElement and endElement in document order. Each start either
 * writes a value at once or opens an object in a slot or on a stack, and later elements go into
 * whatever is open. Associations, extensions, web sites, banners, installer variables and custom
 * pages join their owner at their end element, whereas features, folders and custom actions are
 * attached at their start and filled afterwards. The static group readers keep their progress in
 * state structs, so other readers can drive them with a state of their own.
 */
#include "core/documents/InstallDataReader.h"

#include <cstdint>

#include "core/documents/ElementXml.h"
#include "core/documents/InstallDataWriter.h"
#include "core/documents/InstallItemsXml.h"
#include "core/settings/ProjectSettings.h"
#include "core/values/Platforms.h"
#include "core/values/Themes.h"
#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;
using zelutils::XmlAttributes;
using zelutils::XmlRange;

namespace {

// Keeps the field when the text is no 32-bit number.
void readInt(const CowString& text, std::int32_t& field) {
  // The parse goes into a local, so whatever it leaves there on failure cannot reach the field.
  std::int32_t value = 0;
  if (zelutils::parseInt(text.c_str(), value)) field = value;
}

// The case counts: "yes" and "YES" read as false here, while the installer variables below test
// for the lower-case "yes".
bool isExactlyYes(const CowString& text) { return text == u"Yes"; }

// The folder's options, when "DynFileLk" is present (whatever its value).
void readFolderOptions(const XmlAttributes& attributes, FolderNode& folder) {
  // Without this marker the other Dfl attributes are passed over and no options are requested for
  // the folder.
  if (zelutils::findXmlAttribute(attributes, "DynFileLk") == nullptr) return;
  FolderOptions& options = *folder.options(true);
  for (const auto& [key, value] : attributes) {
    if (key.equals("DflSourceFolder")) {
      options.sourceFolder = value;
    } else if (key.equals("DflIncludeSubFolders")) {
      // Text other than "Yes" writes 0, but an absent attribute leaves the field as options(true)
      // delivered it, so absence and "No" are not the same thing here.
      options.includeSubFolders = isExactlyYes(value) ? 1 : 0;
    } else if (key.equals("DflSelfRegister")) {
      options.selfRegister = isExactlyYes(value) ? 1 : 0;
    } else if (key.equals("DflIncludeAllFiles")) {
      options.includeAllFiles = isExactlyYes(value) ? 1 : 0;
    } else if (key.equals("DflFilterInclude")) {
      options.filterInclude = value;
    } else if (key.equals("DflFilterExclude")) {
      options.filterExclude = value;
    }
  }
}

// Attributes take effect in document order, so of "installMode" and
// "installall" the later one decides.
void readLanguageTemplateAttributes(const XmlAttributes& attributes,
                                    LanguageTemplate& languageTemplate) {
  for (const auto& [key, value] : attributes) {
    if (key.equals("feature")) {
      languageTemplate.setFeature(value);
    } else if (key.equals("pattern")) {
      languageTemplate.setPattern(value);
    } else if (key.equals("inigen")) {
      languageTemplate.setIniGen(kLanguageIniGenWords.value(value));
    } else if (key.equals("ismain")) {
      languageTemplate.setMain(isExactlyYes(value));
    } else if (key.equals("installMode")) {
      languageTemplate.setMode(kLanguageInstallModeWords.value(value));
    } else if (key.equals("installall")) {
      // Acts on "Yes" alone. With installall="No" after an installMode, the mode already set
      // stands; with installall="Yes" after it, the mode becomes LanguageInstallAll.
      if (isExactlyYes(value)) languageTemplate.setMode(LanguageInstallAll);
    } else if (key.equals("instscript")) {
      languageTemplate.setInstallScript(value);
    } else if (key.equals("uninstscript")) {
      languageTemplate.setUninstallScript(value);
    }
  }
}

// False, with the page partly filled, when the name is absent or empty.
bool readCustomPageAttributes(const XmlAttributes& attributes, CustomPage& page) {
  for (const auto& [key, value] : attributes) {
    if (key.equals("Name")) {
      page.setName(value);
    } else if (key.equals("Title")) {
      page.setTitle(value);
    } else if (key.equals("TargetPlatMask")) {
      page.setTargetPlatMask(platformMaskFromText(value));
    } else if (key.equals("SupportedModes")) {
      // Starts from the page's present value, so text that is no number writes the same modes
      // back.
      std::int32_t modes = page.supportedModes();
      readInt(value, modes);
      page.setSupportedModes(modes);
    } else if (key.equals("OnActivationScript")) {
      page.setOnActivationScript(value);
    } else if (key.equals("OnBackScript")) {
      page.setOnBackScript(value);
    } else if (key.equals("OnNextScript")) {
      page.setOnNextScript(value);
    }
  }
  // Tested after the loop because "Name" may stand anywhere among the attributes.
  return !page.name().isEmpty();
}

// Shared path of the items that are complete in a single element. The reader fills a fresh Item
// and the adder, a pointer to a member function of Feature, attaches it only once the reader has
// accepted the attributes, so a refused item never shows up in the feature.
template <class Item, class Reader, class Adder>
bool readFeatureItem(const std::shared_ptr<Feature>& feature, const XmlAttributes& attributes,
                     Reader reader, Adder adder) {
  if (!feature) return false;
  auto item = std::make_shared<Item>();
  if (!reader(attributes, *item)) return false;
  ((*feature).*adder)(item);
  return true;
}

}  // namespace

// ---- IIS items

bool readIisElement(IisReadState& state, const XmlRange& name, const XmlAttributes& attributes) {
  if (name.equals("AppPool")) {
    if (!state.feature) return false;
    auto pool = std::make_shared<AppPool>();
    if (!readAppPool(attributes, *pool)) return false;
    // A pool is finished by its start element and leaves state.site alone, so it may also stand
    // inside an open site.
    state.feature->iisContent().addAppPool(pool);
    return true;
  }
  if (name.equals("WebSite")) {
    // A second site would overwrite the pending one, which is not yet attached to the feature and
    // would be lost.
    if (!state.feature || state.site) return false;
    auto site = std::make_shared<WebSite>();
    if (!readWebSite(attributes, *site)) return false;
    state.site = std::move(site);
    return true;
  }
  if (name.equals("Application")) {
    if (!state.feature || !state.site) return false;
    auto application = std::make_shared<Application>();
    if (!readApplication(attributes, *application)) return false;
    // The site itself joins the feature only in finishWebSite, so its applications are collected
    // here first.
    state.site->addApplication(application);
    return true;
  }
  return true;
}

// Both slots are emptied even when the end is refused. The feature goes too, so a caller has to
// set it again before the next IIS element; FeatureItemXmlReader::startElement does that whenever
// no site is open.
bool finishWebSite(IisReadState& state) {
  const bool complete = state.feature && state.site;
  if (complete) state.feature->iisContent().addWebSite(state.site);
  state.feature.reset();
  state.site.reset();
  return complete;
}

// ---- feature items

bool FeatureItemXmlReader::startElement(FeatureItemReadState& state, const XmlRange& name,
                                        const XmlAttributes& attributes) {
  if (name.equals("Shortcut")) {
    return readFeatureItem<Shortcut>(state.feature, attributes, readShortcut,
                                     &Feature::addShortcut);
  }
  if (name.equals("EnvironmentVar")) {
    return readFeatureItem<EnvironmentVar>(state.feature, attributes, readEnvironmentVar,
                                           &Feature::addEnvironmentVar);
  }
  if (name.equals("FeatureScript")) {
    return readFeatureItem<FeatureScript>(state.feature, attributes, readFeatureScript,
                                          &Feature::addFeatureScript);
  }
  if (name.equals("FileAssociation")) {
    // One slot holds the open association, so a nested one is refused instead of replacing it.
    if (!state.feature || state.association) return false;
    auto association = std::make_shared<FileAssociation>();
    if (!readFileAssociation(attributes, *association)) return false;
    state.association = std::move(association);
    return true;
  }
  if (name.equals("FileExtension")) {
    if (!state.association || state.extension) return false;
    auto extension = std::make_shared<FileExtension>();
    if (!readFileExtension(attributes, *extension)) return false;
    state.extension = std::move(extension);
    return true;
  }
  if (name.equals("FileAction")) {
    // An action goes straight into the open extension and opens nothing, which is why endElement
    // has no case for it.
    return state.extension && readFileAction(attributes, *state.extension);
  }
  if (name.equals("AppPool") || name.equals("WebSite") || name.equals("Application")) {
    if (!state.feature) return false;
    // An open site keeps the feature it was opened for.
    if (!state.iis.site) state.iis.feature = state.feature;
    // Uses the feature in state.iis, not state.feature. If a site was opened under feature A and
    // feature B is now the innermost, an "AppPool" met before the site ends still goes to A.
    return readIisElement(state.iis, name, attributes);
  }
  return true;
}

bool FeatureItemXmlReader::endElement(FeatureItemReadState& state, const XmlRange& name) {
  if (name.equals("FileAssociation")) {
    // An extension that is still open has not been added to its association yet, so closing the
    // association now would leave it without an owner.
    if (!state.association || !state.feature || state.extension) return false;
    state.feature->addFileAssociation(state.association);
    state.association.reset();
    return true;
  }
  if (name.equals("FileExtension")) {
    // The association has to be open still, because it receives the finished extension.
    if (!state.extension || !state.association) return false;
    state.association->addExtension(state.extension);
    state.extension.reset();
    return true;
  }
  if (name.equals("WebSite")) return finishWebSite(state.iis);
  return true;
}

// ---- installer variables

bool InstallDataReader::readInstallerVariable(InstallerVariableReadState& state,
                                              const XmlAttributes& attributes) {
  if (state.open || attributes.empty()) return false;
  const CowString name = zelutils::xmlAttributeOr(attributes, "name");
  if (name.isEmpty()) return false;
  auto variable = std::make_shared<InstallerVariable>(name);
  // Any other text, "Yes" included, leaves the variable not persistent, as does an absent
  // attribute.
  variable->setPersistent(zelutils::xmlAttributeOr(attributes, "persistent") == u"yes");
  state.open = std::move(variable);
  return true;
}

bool InstallDataReader::readDefinition(InstallerVariableReadState& state,
                                       const XmlAttributes& attributes, const CowString& text) {
  if (!state.open || attributes.empty()) return false;
  const CowString* platformName = zelutils::findXmlAttribute(attributes, "platform");
  if (platformName == nullptr) return false;
  const PlatformId platform = platformFromName(*platformName);
  if (platform == PlatformUnknown) return false;
  // 1 selects the current user's value; an absent "user" or any other word gives 0.
  const std::int32_t user = zelutils::xmlAttributeOr(attributes, "user") == u"current" ? 1 : 0;
  state.open->setDefinition(platform, user, text);
  return true;
}

bool InstallDataReader::finishVariable(InstallerVariableReadState& state) {
  if (!state.open || state.target == nullptr) return false;
  state.target->add(std::move(state.open));
  // Empties the slot whether or not add took the pointer over; a slot left filled would make
  // readInstallerVariable refuse the next variable.
  state.open.reset();
  return true;
}

// ---- the document

InstallDataReader::InstallDataReader(InstallData& document)
    : document_(document), settings_(&document.settings()) {
  // Points into the document, as settings_ does, so the document must outlive the reader.
  variables_.target = &document.installerVariables();
}

bool InstallDataReader::startElement(const XmlRange& name, const XmlAttributes& attributes,
                                     const CowString& text) {
  // Depth 0 means no element is open, so this tests the outermost element alone. Once "data" has
  // closed, rootClosed_ refuses a second root even if it has the right name.
  if (depth_ == 0 && (rootClosed_ || !name.equals("data"))) return false;
  // Counted before the dispatch, so that names without a case of their own are balanced by their
  // end element too.
  ++depth_;

  if (name.equals("Version")) {
    std::int32_t version = 0;
    // Text that is no number is refused just like a number other than 3, and the refusal ends the
    // parse.
    return zelutils::parseInt(text.c_str(), version) && version == 3;
  }
  // True means that the name was one of these settings and has been dealt with, not that its value
  // was accepted.
  if (setLegacySetting(name, text)) return true;
  if (name.equals("IncludeFile")) {
    includes_.push_back(text);
    return true;
  }
  if (name.equals("Platform")) return startPlatform(attributes);
  if (name.equals("Requirement")) {
    if (!platform_) return false;
    // An empty name is dropped.
    platform_->addRequirement(zelutils::xmlAttributeOr(attributes, "name"),
                              zelutils::xmlAttributeOr(attributes, "param"));
    return true;
  }
  if (name.equals("Variable")) return readVariable(attributes);
  if (name.equals("Feature")) return startFeature(attributes);
  if (name.equals("ComponentFeature")) {
    // The name goes to the innermost open feature, the top of the stack.
    if (features_.empty()) return false;
    features_.back()->addComponentFeature(text);
    return true;
  }
  if (name.equals("CustomAction")) return startCustomAction(attributes);
  if (name.equals("Folder")) return startFolder(attributes);
  if (name.equals("File")) return readFile(attributes);
  if (name.equals("LanguageTemplate")) return readLanguageTemplate(attributes);
  if (name.equals("UserFolder")) return readUserFolder(attributes);
  if (name.equals("InstallerVariable")) return readInstallerVariable(variables_, attributes);
  if (name.equals("Definition")) return readDefinition(variables_, attributes, text);
  if (name.equals("Redistributables")) {
    // Changes how startCustomAction treats the actions read until the matching end: they are
    // opened but not added to the document.
    inRedistributables_ = true;
    return true;
  }
  if (name.equals("Banners")) {
    // Only a first attribute named "Interval" counts.
    if (!attributes.empty() && attributes.front().name.equals("Interval")) {
      std::int32_t interval = document_.bannerInterval();
      readInt(attributes.front().value, interval);
      document_.setBannerInterval(interval);
    }
    return true;
  }
  if (name.equals("Redist")) {
    // Refused without an open feature or custom action, for empty text, and when addRequiredRedist
    // itself returns false.
    return contentElement_ && !text.isEmpty() && contentElement_->addRequiredRedist(text);
  }
  if (name.equals("BannerElement")) return startBanner(attributes);
  if (name.equals("BannerScreenElement")) {
    return banner_ && readBannerScreen(attributes, *banner_);
  }
  if (name.equals("BuildConfiguration")) return readBuildConfiguration(attributes);
  if (name.equals("AvailablePlatforms")) {
    readAvailablePlatforms(text);
    return true;
  }
  if (name.equals("CustomActionsSequence")) {
    document_.setCustomActionsSequence(text);
    return true;
  }
  if (name.equals("CustomPagesSequence")) {
    document_.setCustomPagesSequence(text);
    return true;
  }
  if (name.equals("CustomPage")) return startCustomPage(attributes);

  // The chain: the install items, the registry fragment, the page layouts.
  return FeatureItemXmlReader::startElement(items_, name, attributes) &&
         RegistryXmlReader::startElement(registry_, name, attributes) &&
         layoutReader_.startElement(name, attributes);
}

bool InstallDataReader::endElement(const XmlRange& name) {
  if (depth_ == 0) return false;
  // The end of the outermost element brings the count back to 0. With "data" holding one
  // "Feature", the depth runs 1, 2, 1, 0, and only that last step marks the document complete,
  // without going through the cases below.
  if (--depth_ == 0) {
    rootClosed_ = true;
    return true;
  }

  if (name.equals("Platform")) {
    platform_.reset();
    // Moves back together with platform_, since settings_ pointed into the platform's settings; a
    // "Variable" after this goes to the document again.
    settings_ = &document_.settings();
    return true;
  }
  if (name.equals("Feature")) return endFeature();
  if (name.equals("CustomAction")) {
    if (!customAction_) return false;
    customAction_.reset();
    contentElement_.reset();
    return true;
  }
  if (name.equals("Folder")) {
    if (folders_.empty()) return false;
    folders_.pop_back();
    return true;
  }
  if (name.equals("Redistributables")) {
    if (!inRedistributables_) return false;
    inRedistributables_ = false;
    return true;
  }
  if (name.equals("BannerElement")) {
    if (!banner_) return false;
    // Added at its end, when the "BannerScreenElement" children have already been read into it.
    document_.addBanner(banner_);
    banner_.reset();
    return true;
  }
  if (name.equals("InstallerVariable")) return finishVariable(variables_);
  if (name.equals("CustomPage")) {
    // This copy of the pointer keeps the page in hand while the layout reader's slot is cleared
    // below.
    const std::shared_ptr<CustomPage> page = layoutReader_.currentPage();
    if (!page) return false;
    document_.addCustomPage(page);
    layoutReader_.setCurrentPage(nullptr);
    return true;
  }

  // The item reader answers true for names it does not know, so the name travels on along the
  // chain, and a false from one reader skips the rest and fails the document.
  return FeatureItemXmlReader::endElement(items_, name) &&
         RegistryXmlReader::endElement(registry_, name) && layoutReader_.endElement(name);
}

// Sets the document's own settings, never a platform's; a refused value is
// dropped. False for every other element name.
bool InstallDataReader::setLegacySetting(const XmlRange& name, const CowString& text) {
  ProjectSettings& settings = document_.settings();
  if (name.equals("ProgramName")) {
    settings.setProgramName(text);
  } else if (name.equals("ProgramVersion")) {
    settings.setProgramVersion(text);
  } else if (name.equals("Author")) {
    settings.setAuthor(text);
  } else if (name.equals("PackageUuid")) {
    settings.setProgramUuid(text);
  } else if (name.equals("LiveUpdate")) {
    settings.setLiveUpdateUrl(text);
  } else if (name.equals("Theme")) {
    settings.setBkGndTheme(themeFromName(text));
  } else {
    return false;
  }
  return true;
}

// A platform mask, -1 standing for the nine platforms; an entry is created
// for each platform in it. Text that is no number changes nothing.
void InstallDataReader::readAvailablePlatforms(const CowString& text) {
  std::int32_t mask = 0;
  if (!zelutils::parseInt(text.c_str(), mask)) return;
  // Replaces -1 by explicit bits: with nine platforms, (1 << 9) - 1 = 511. The settings therefore
  // receive 511, not -1.
  if (mask == -1) mask = (1 << kPlatformCount) - 1;
  for (std::int32_t id = 0; id < kPlatformCount; ++id) {
    if ((mask & platformMask(id)) != 0) document_.platformSettings(static_cast<PlatformId>(id));
  }
  document_.settings().setAvailablePlatforms(mask);
}

bool InstallDataReader::startPlatform(const XmlAttributes& attributes) {
  // Exactly one attribute is required; its value is taken as the platform name whatever the
  // attribute is called.
  if (attributes.size() != 1) return false;
  const PlatformId id = platformFromName(attributes.front().value);
  if (id == PlatformUnknown) return false;
  platform_ = document_.platformSettings(id);
  // A raw pointer into the object that platform_ holds, so the two have to be set and cleared
  // together.
  settings_ = &platform_->settings();
  return true;
}

bool InstallDataReader::readVariable(const XmlAttributes& attributes) {
  // Exactly two attributes are required, yet they are found by name, so their order does not
  // matter.
  if (settings_ == nullptr || attributes.size() != 2) return false;
  const ProjectProperty key = propertyKind(zelutils::xmlAttributeOr(attributes, "Type"));
  // Unknown keys are passed over; a refused value is dropped.
  if (key != PropertyUnknown) settings_->set(key, zelutils::xmlAttributeOr(attributes, "Value"));
  return true;
}

// Has to run after each push to or pop from features_. It redirects three targets at once:
// "Redist" names, install items and registry keys. With an empty stack all three become null, and
// the readers then refuse such elements.
void InstallDataReader::followTopFeature() {
  const std::shared_ptr<Feature> top = features_.empty() ? nullptr : features_.back();
  contentElement_ = top;
  items_.feature = top;
  registry_.roots = top ? top->registry() : nullptr;
}

bool InstallDataReader::startFeature(const XmlAttributes& attributes) {
  // Folders still open belong to the surrounding element, and the new feature's own folders must
  // start at top level. The end of a folder wrapped around a feature then finds an empty stack and
  // is refused.
  folders_.clear();
  // Registry keys stay open inside their root element: a feature there would
  // take the keys of another one.
  if (attributes.size() < 6 || features_.size() >= kMaxFeatureDepth || !registry_.keys.empty()) {
    // The category counts towards the depth: with 64 entries open, the category and 63 nested
    // features, a further one is refused.
    return false;
  }
  // A scratch object at first. Its name decides the placement, and it becomes part of the tree
  // only when no existing feature is used in its place.
  auto feature = std::make_shared<Feature>();
  if (!readFeatureAttributes(attributes, *feature)) return false;

  std::shared_ptr<Feature> used;
  if (features_.empty()) {
    // A category; the attributes read stand for nothing.
    used = feature->name() == u"ExtraData" ? document_.extraDataRoot() : document_.featureRoot();
    if (!used) return false;
    // readFeatureAttributes cleared the folders of the scratch feature only, so the category's own
    // must be emptied here.
    used->clearFolders();
  } else {
    const std::shared_ptr<Feature>& parent = features_.back();
    // The parent is compared by identity, so only direct children of the extra-data root are
    // looked up for reuse.
    if (parent == document_.extraDataRoot()) used = parent->findSubFeature(feature->name());
    if (used) {
      // The existing child keeps its own attributes, as those just read are dropped with the
      // scratch feature; its folders are emptied so that the document's content replaces them.
      used->clearFolders();
    } else {
      // Attached before its children are read, so a failure further on leaves it in the tree.
      if (!parent->addSubFeature(feature)) return false;
      used = std::move(feature);
    }
  }
  features_.push_back(std::move(used));
  followTopFeature();
  return true;
}

bool InstallDataReader::endFeature() {
  if (features_.empty()) return false;
  features_.pop_back();
  // Hands the targets back to the parent: once B inside A has ended, a following "Shortcut" goes
  // to A again.
  followTopFeature();
  return true;
}

bool InstallDataReader::startCustomAction(const XmlAttributes& attributes) {
  auto action = std::make_shared<CustomAction>();
  // Its "Content" alone makes its tree.
  action->clearFolders();
  if (!readCustomAction(attributes, *action)) return false;
  // "Redist" names now go to the action instead of a feature.
  contentElement_ = action;
  // An action inside "Redistributables" stays out of the document's list but is opened all the
  // same, so that its folders and "Redist" names have somewhere to go.
  if (!inRedistributables_) document_.addCustomAction(action);
  customAction_ = std::move(action);
  return true;
}

bool InstallDataReader::startFolder(const XmlAttributes& attributes) {
  if (attributes.empty() || (features_.empty() && !customAction_) ||
      folders_.size() >= kMaxFolderDepth) {
    return false;
  }
  CowString name = zelutils::xmlAttributeOr(attributes, "Name");
  // Applies to top-level folders alone; nested names stay as written. An empty name becomes "<>",
  // and testing for it first keeps name[0] from being read on empty text.
  if (folders_.empty() && (name.isEmpty() || name[0] != u'<')) name = u"<" + name + u">";
  auto folder = std::make_shared<FolderNode>(name);
  folder->setFlags(parseContentFlags(zelutils::xmlAttributeOr(attributes, "Flags")));
  readFolderOptions(attributes, *folder);

  if (!folders_.empty()) {
    folders_.back()->addChild(folder);
  } else if (customAction_) {
    customAction_->addFolder(folder);
  } else {
    features_.back()->addFolder(folder);
  }
  // Comes last because the pointer is moved away; the folder is already attached, and its children
  // reach it through the stack.
  folders_.push_back(std::move(folder));
  return true;
}

bool InstallDataReader::readFile(const XmlAttributes& attributes) {
  // Counts the attributes without checking which they are. A file needs an open folder, as neither
  // features nor actions take one directly here.
  if (attributes.size() < 2 || folders_.empty()) return false;
  auto file = std::make_shared<FileNode>(zelutils::xmlAttributeOr(attributes, "Name"));
  file->setFlags(parseContentFlags(zelutils::xmlAttributeOr(attributes, "Flags")));
  file->setSourcePath(zelutils::xmlAttributeOr(attributes, "OrigPath"));
  // A file is not pushed on the stack, so its end element has nothing to undo.
  folders_.back()->addChild(file);
  return true;
}

bool InstallDataReader::readLanguageTemplate(const XmlAttributes& attributes) {
  if (attributes.size() < 4) return false;
  auto languageTemplate = std::make_shared<LanguageTemplate>();
  readLanguageTemplateAttributes(attributes, *languageTemplate);
  document_.addLanguageTemplate(languageTemplate);
  return true;
}

// The older form of an installer variable with one value for the Windows
// platforms and one for the controllers; added at once.
bool InstallDataReader::readUserFolder(const XmlAttributes& attributes) {
  if (attributes.size() != 3) return false;
  const CowString name = zelutils::xmlAttributeOr(attributes, "name");
  if (name.isEmpty()) return false;
  auto variable = std::make_shared<InstallerVariable>(name);
  // User 0 is what readDefinition stores when "user" is not "current".
  variable->setDefinition(PlatformWindows, 0, zelutils::xmlAttributeOr(attributes, "windef"));
  variable->setDefinition(PlatformControllers, 0, zelutils::xmlAttributeOr(attributes, "cntrldef"));
  // Bypasses variables_.open, so no end element is needed and an open variable is not disturbed.
  document_.installerVariables().add(std::move(variable));
  return true;
}

bool InstallDataReader::startBanner(const XmlAttributes& attributes) {
  auto banner = std::make_shared<BannerElement>();
  if (!readBanner(attributes, *banner)) return false;
  banner_ = std::move(banner);
  return true;
}

bool InstallDataReader::readBuildConfiguration(const XmlAttributes& attributes) {
  auto configuration = std::make_shared<BuildConfiguration>();
  // The qualification is needed: inside the class the plain name finds this member, which hides
  // the namespace function taking two arguments.
  if (!core::readBuildConfiguration(attributes, *configuration)) return false;
  document_.addBuildConfiguration(configuration);
  return true;
}

bool InstallDataReader::startCustomPage(const XmlAttributes& attributes) {
  // The layout reader's current page doubles as the mark that a page is open, and endElement takes
  // the page from there.
  if (layoutReader_.currentPage()) return false;
  auto page = std::make_shared<CustomPage>();
  if (!readCustomPageAttributes(attributes, *page)) return false;
  layoutReader_.setCurrentPage(page);
  return true;
}

// ---- InstallData::parse

bool InstallData::parse(std::span<const std::uint8_t> bytes, std::vector<CowString>* includePaths) {
  if (bytes.empty()) return false;
  zelutils::XmlReader xml;
  if (!xml.open(bytes.data(), bytes.size())) return false;
  // Runs after the input has been opened, so bytes that cannot be opened leave the document
  // unchanged. Old features have to go because addSubFeature would refuse a feature of the same
  // name. The extra-data root is not emptied, since startFeature reuses its children.
  if (const auto features = featureRoot()) features->clearSubFeatures();

  InstallDataReader reader(*this);
  // Both tests count: input without any element never closes a root, and isComplete is what
  // catches it.
  if (!xml.parse(reader) || !reader.isComplete()) return false;
  // Written on success only; after a failure the caller's list is as it was.
  if (includePaths != nullptr) *includePaths = reader.includes();
  return true;
}

}  // namespace core
