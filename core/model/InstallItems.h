// The smaller install items a feature carries besides its files and registry
// entries: feature scripts, shortcuts, file associations with their
// extensions, environment variables, and the Internet Information Services
// part of a desktop installation (application pools, web sites and their
// applications).
//
// Items are held by shared pointers; those that derive from
// enable_shared_from_this hand out their own pointer once the first shared
// pointer exists. Each item knows how it is copied when its feature is cloned.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "zelutils/zeltext/CowString.h"

namespace core {

// FeatureScript::executionTime.
enum FeatureScriptTime : std::int32_t {
  FeatureScriptOnInstall = 0,
  FeatureScriptOnUninstall = 1,
};

// A Lua script that runs when its feature is installed or removed.
class FeatureScript : public std::enable_shared_from_this<FeatureScript> {
 public:
  FeatureScript() = default;
  // Name, script and execution time; the copy's self pointer starts empty.
  FeatureScript(const FeatureScript&) = default;
  FeatureScript& operator=(const FeatureScript&) = delete;
  virtual ~FeatureScript() = default;

  const zelutils::CowString& name() const { return name_; }
  void setName(const zelutils::CowString& name) { name_ = name; }
  // The Lua source.
  const zelutils::CowString& script() const { return script_; }
  void setScript(const zelutils::CowString& script) { script_ = script; }
  // A FeatureScriptTime.
  std::int32_t executionTime() const { return executionTime_; }
  void setExecutionTime(std::int32_t time) { executionTime_ = time; }

 private:
  zelutils::CowString name_;
  zelutils::CowString script_;
  std::int32_t executionTime_ = FeatureScriptOnInstall;
};

// Shortcut::linkPos.
enum ShortcutPosition : std::int32_t {
  ShortcutDesktop = 0,
  ShortcutMenuPrograms = 1,
};

class Shortcut : public std::enable_shared_from_this<Shortcut> {
 public:
  Shortcut() = default;
  Shortcut(const Shortcut&) = delete;
  Shortcut& operator=(const Shortcut&) = delete;
  virtual ~Shortcut() = default;

  // A ShortcutPosition.
  std::int32_t linkPos() const { return linkPos_; }
  void setLinkPos(std::int32_t position) { linkPos_ = position; }

  const zelutils::CowString& name() const { return name_; }
  // False for the empty text. A name that differs from the current one only
  // in case is not stored; true otherwise.
  bool setName(const zelutils::CowString& name);

  // The target path, with installer variables.
  const zelutils::CowString& linkedTo() const { return linkedTo_; }
  void setLinkedTo(const zelutils::CowString& path) { linkedTo_ = path; }
  // A sub-folder of the link position.
  const zelutils::CowString& folderName() const { return folderName_; }
  void setFolderName(const zelutils::CowString& folder) { folderName_ = folder; }
  const zelutils::CowString& iconPath() const { return iconPath_; }
  void setIconPath(const zelutils::CowString& path) { iconPath_ = path; }
  std::int32_t iconIndex() const { return iconIndex_; }
  void setIconIndex(std::int32_t index) { iconIndex_ = index; }

  // A new shortcut with every field, the name through setName.
  std::shared_ptr<Shortcut> clone() const;

 private:
  std::int32_t linkPos_ = ShortcutDesktop;
  zelutils::CowString name_;
  zelutils::CowString linkedTo_;
  zelutils::CowString folderName_;
  zelutils::CowString iconPath_;
  std::int32_t iconIndex_ = 0;
};

// The verbs of a file extension. Verb 0 stands for no verb and is never
// stored.
enum FileVerb : std::int32_t {
  FileVerbNone = 0,
  FileVerbOpen = 1,
  FileVerbEdit = 2,
  FileVerbPlay = 3,
  FileVerbPrint = 4,
  FileVerbPreview = 5,
  FileVerbExplore = 6,
  FileVerbFind = 7,
};

// FileExtension::expAssReset.
enum FileExtensionReset : std::int32_t {
  FileExtensionResetNone = 0,
  FileExtensionResetRemoveAll = 1,
};

// One extension of a file association, with the arguments of its verbs.
class FileExtension {
 public:
  const zelutils::CowString& name() const { return name_; }
  void setName(const zelutils::CowString& name) { name_ = name; }
  const zelutils::CowString& command() const { return command_; }
  void setCommand(const zelutils::CowString& command) { command_ = command; }
  // A FileExtensionReset.
  std::int32_t expAssReset() const { return expAssReset_; }
  void setExpAssReset(std::int32_t reset) { expAssReset_ = reset; }

  // False for verb 0 and for empty arguments, storing nothing; otherwise the
  // arguments replace the verb's earlier ones.
  bool setAction(std::int32_t verb, const zelutils::CowString& arguments);
  // The stored arguments; empty when the verb has none.
  zelutils::CowString actionArguments(std::int32_t verb) const;
  void clearActions() { actions_.clear(); }
  // By verb.
  const std::map<std::int32_t, zelutils::CowString>& actions() const { return actions_; }

  std::shared_ptr<FileExtension> clone() const;

 private:
  // Stores the arguments, or removes the verb's entry for empty arguments.
  void storeAction(std::int32_t verb, const zelutils::CowString& arguments);

  zelutils::CowString name_;
  zelutils::CowString command_;
  std::int32_t expAssReset_ = FileExtensionResetRemoveAll;
  std::map<std::int32_t, zelutils::CowString> actions_;
};

class FileAssociation : public std::enable_shared_from_this<FileAssociation> {
 public:
  FileAssociation() = default;
  FileAssociation(const FileAssociation&) = delete;
  FileAssociation& operator=(const FileAssociation&) = delete;
  virtual ~FileAssociation() = default;

  const zelutils::CowString& progId() const { return progId_; }
  void setProgId(const zelutils::CowString& progId) { progId_ = progId; }
  const zelutils::CowString& description() const { return description_; }
  void setDescription(const zelutils::CowString& description) { description_ = description; }
  const zelutils::CowString& iconPath() const { return iconPath_; }
  void setIconPath(const zelutils::CowString& path) { iconPath_ = path; }
  // -1: no icon.
  std::int32_t iconIndex() const { return iconIndex_; }
  void setIconIndex(std::int32_t index) { iconIndex_ = index; }

  // False for a null pointer, else appended.
  bool addExtension(const std::shared_ptr<FileExtension>& extension);
  unsigned extensionCount() const { return static_cast<unsigned>(extensions_.size()); }
  // Null outside the list.
  std::shared_ptr<FileExtension> extension(unsigned index) const;

  // A new association with every field and a clone of every extension.
  std::shared_ptr<FileAssociation> clone() const;

 private:
  zelutils::CowString progId_;
  zelutils::CowString description_;
  zelutils::CowString iconPath_;
  std::int32_t iconIndex_ = -1;
  std::vector<std::shared_ptr<FileExtension>> extensions_;
};

enum EnvironmentVarType : std::int32_t {
  EnvironmentVarAuto = 0,
  EnvironmentVarSystem = 1,
  EnvironmentVarUser = 2,
};

enum EnvironmentVarAddMode : std::int32_t {
  EnvironmentVarCreate = 0,
  EnvironmentVarSet = 1,
  EnvironmentVarRemove = 2,
};

enum EnvironmentVarPlacement : std::int32_t {
  EnvironmentVarAppend = 0,
  EnvironmentVarPrefix = 1,
  EnvironmentVarReplace = 2,
};

// EnvironmentVar::wasPresent: whether the variable existed before the
// installation set it.
enum EnvironmentVarWasPresent : std::int32_t {
  EnvironmentVarPresenceUnknown = 0,
  EnvironmentVarWasPresentYes = 1,
  EnvironmentVarWasPresentNo = 2,
};

class EnvironmentVar : public std::enable_shared_from_this<EnvironmentVar> {
 public:
  EnvironmentVar() = default;
  EnvironmentVar(const EnvironmentVar&) = delete;
  EnvironmentVar& operator=(const EnvironmentVar&) = delete;
  virtual ~EnvironmentVar() = default;

  const zelutils::CowString& name() const { return name_; }
  void setName(const zelutils::CowString& name) { name_ = name; }
  const zelutils::CowString& value() const { return value_; }
  void setValue(const zelutils::CowString& value) { value_ = value; }
  // An EnvironmentVarType.
  std::int32_t type() const { return type_; }
  void setType(std::int32_t type) { type_ = type; }
  // An EnvironmentVarAddMode.
  std::int32_t addMode() const { return addMode_; }
  void setAddMode(std::int32_t mode) { addMode_ = mode; }
  // An EnvironmentVarPlacement.
  std::int32_t placement() const { return placement_; }
  void setPlacement(std::int32_t placement) { placement_ = placement; }
  // Kept in documents as "RemoveOnUninst"; true in a new variable.
  bool removeOnUninstall() const { return removeOnUninstall_; }
  void setRemoveOnUninstall(bool remove) { removeOnUninstall_ = remove; }
  // An EnvironmentVarWasPresent.
  std::int32_t wasPresent() const { return wasPresent_; }
  void setWasPresent(std::int32_t present) { wasPresent_ = present; }
  bool removeTrailingSlash() const { return removeTrailingSlash_; }
  void setRemoveTrailingSlash(bool remove) { removeTrailingSlash_ = remove; }

  std::shared_ptr<EnvironmentVar> clone() const;

 private:
  zelutils::CowString name_;
  zelutils::CowString value_;
  std::int32_t type_ = EnvironmentVarAuto;
  std::int32_t addMode_ = EnvironmentVarSet;
  std::int32_t placement_ = EnvironmentVarReplace;
  bool removeOnUninstall_ = true;
  std::int32_t wasPresent_ = EnvironmentVarPresenceUnknown;
  bool removeTrailingSlash_ = false;
};

enum AppPoolManagedMode : std::int32_t {
  AppPoolIntegrated = 0,
  AppPoolClassic = 1,
};

enum AppPoolIdentity : std::int32_t {
  AppPoolNetworkService = 0,
  AppPoolLocalService = 1,
  AppPoolLocalSystem = 2,
  AppPoolApplicationPoolIdentity = 3,
};

class AppPool : public std::enable_shared_from_this<AppPool> {
 public:
  AppPool() = default;
  AppPool(const AppPool&) = delete;
  AppPool& operator=(const AppPool&) = delete;
  virtual ~AppPool() = default;

  const zelutils::CowString& name() const { return name_; }
  void setName(const zelutils::CowString& name) { name_ = name; }
  // Not kept in documents; true in a new pool.
  bool flag() const { return flag_; }
  void setFlag(bool flag) { flag_ = flag; }
  const zelutils::CowString& dotNetVersion() const { return dotNetVersion_; }
  void setDotNetVersion(const zelutils::CowString& version) { dotNetVersion_ = version; }
  std::int32_t queueLength() const { return queueLength_; }
  void setQueueLength(std::int32_t length) { queueLength_ = length; }
  // An AppPoolManagedMode.
  std::int32_t managedMode() const { return managedMode_; }
  void setManagedMode(std::int32_t mode) { managedMode_ = mode; }
  bool enable32() const { return enable32_; }
  void setEnable32(bool enable) { enable32_ = enable; }
  // An AppPoolIdentity.
  std::int32_t identity() const { return identity_; }
  void setIdentity(std::int32_t identity) { identity_ = identity; }
  std::int32_t idleTimeout() const { return idleTimeout_; }
  void setIdleTimeout(std::int32_t minutes) { idleTimeout_ = minutes; }
  std::int32_t maxProcesses() const { return maxProcesses_; }
  void setMaxProcesses(std::int32_t count) { maxProcesses_ = count; }

 private:
  zelutils::CowString name_;
  bool flag_ = true;
  zelutils::CowString dotNetVersion_ = u"v4.0";
  std::int32_t queueLength_ = 4000;
  std::int32_t managedMode_ = AppPoolIntegrated;
  bool enable32_ = true;
  std::int32_t identity_ = AppPoolApplicationPoolIdentity;
  std::int32_t idleTimeout_ = 20;
  std::int32_t maxProcesses_ = 1;
};

// An application of a web site.
class Application {
 public:
  Application() = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  virtual ~Application() = default;

  const zelutils::CowString& name() const { return name_; }
  void setName(const zelutils::CowString& name) { name_ = name; }
  const zelutils::CowString& sourcePath() const { return sourcePath_; }
  void setSourcePath(const zelutils::CowString& path) { sourcePath_ = path; }
  // The name of its application pool.
  const zelutils::CowString& appPool() const { return appPool_; }
  void setAppPool(const zelutils::CowString& pool) { appPool_ = pool; }

 private:
  zelutils::CowString name_;
  zelutils::CowString sourcePath_ = u"<TARGETDIR>";
  zelutils::CowString appPool_;
};

class WebSite : public std::enable_shared_from_this<WebSite> {
 public:
  WebSite() = default;
  WebSite(const WebSite&) = delete;
  WebSite& operator=(const WebSite&) = delete;
  virtual ~WebSite() = default;

  const zelutils::CowString& name() const { return name_; }
  void setName(const zelutils::CowString& name) { name_ = name; }
  std::int32_t port() const { return port_; }
  void setPort(std::int32_t port) { port_ = port; }
  std::int32_t siteNumber() const { return siteNumber_; }
  void setSiteNumber(std::int32_t number) { siteNumber_ = number; }

  // False for a null pointer, else appended.
  bool addApplication(const std::shared_ptr<Application>& application);
  unsigned applicationCount() const { return static_cast<unsigned>(applications_.size()); }
  // Null outside the list.
  std::shared_ptr<Application> application(unsigned index) const;

 private:
  zelutils::CowString name_;
  std::int32_t port_ = 80;
  std::int32_t siteNumber_ = 0;
  std::vector<std::shared_ptr<Application>> applications_;
};

// A feature's IIS part. Copies share the pools and sites with their source.
class IisContent {
 public:
  IisContent() = default;
  IisContent(const IisContent&) = default;
  IisContent& operator=(const IisContent&) = default;
  virtual ~IisContent() = default;

  // False for a null pointer, else appended.
  bool addAppPool(const std::shared_ptr<AppPool>& pool);
  bool addWebSite(const std::shared_ptr<WebSite>& site);
  unsigned appPoolCount() const { return static_cast<unsigned>(appPools_.size()); }
  unsigned webSiteCount() const { return static_cast<unsigned>(webSites_.size()); }
  // Null outside the lists.
  std::shared_ptr<AppPool> appPool(unsigned index) const;
  std::shared_ptr<WebSite> webSite(unsigned index) const;

  bool hasIisContent() const { return !appPools_.empty() || !webSites_.empty(); }

 private:
  std::vector<std::shared_ptr<AppPool>> appPools_;
  std::vector<std::shared_ptr<WebSite>> webSites_;
};

}  // namespace core
