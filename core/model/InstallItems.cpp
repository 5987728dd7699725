/*
 * Implements the items an installation can carry: shortcuts, file associations with their
 * extensions and verbs, environment variables, and IIS sites and pools. Setters filter what gets
 * in, while clone() builds a new object field by field. Cloning an association clones its
 * extensions too, so the two trees share no extension objects. The list accessors hand their work
 * to the shared helpers appendItem and itemAt.
 */
#include "core/model/InstallItems.h"

#include "core/model/ItemLists.h"
#include "zelutils/zeltext/TextUtils.h"

namespace core {

using zelutils::CowString;

// ---- Shortcut

bool Shortcut::setName(const CowString& name) {
  if (name.isEmpty()) return false;
  // A name differing only in case counts as the same: with "Readme" stored, setting "README"
  // returns true and keeps "Readme".
  if (zelutils::compareNoCase(name, name_) != 0) name_ = name;
  return true;
}

std::shared_ptr<Shortcut> Shortcut::clone() const {
  auto copy = std::make_shared<Shortcut>();
  copy->linkPos_ = linkPos_;
  // setName refuses an empty name, so cloning a nameless shortcut leaves the copy's initial name
  // in place.
  copy->setName(name_);
  copy->linkedTo_ = linkedTo_;
  copy->folderName_ = folderName_;
  copy->iconPath_ = iconPath_;
  copy->iconIndex_ = iconIndex_;
  return copy;
}

// ---- FileExtension

bool FileExtension::setAction(std::int32_t verb, const CowString& arguments) {
  // Empty arguments are refused here, so this call cannot remove a verb; storeAction does that.
  if (verb == 0 || arguments.isEmpty()) return false;
  storeAction(verb, arguments);
  return true;
}

CowString FileExtension::actionArguments(std::int32_t verb) const {
  const auto found = actions_.find(verb);
  // An empty result means the verb has no action, since storeAction never stores empty arguments.
  return found != actions_.end() ? found->second : CowString();
}

void FileExtension::storeAction(std::int32_t verb, const CowString& arguments) {
  if (arguments.isEmpty()) {
    actions_.erase(verb);
  } else {
    actions_[verb] = arguments;
  }
}

std::shared_ptr<FileExtension> FileExtension::clone() const {
  auto copy = std::make_shared<FileExtension>();
  copy->name_ = name_;
  copy->command_ = command_;
  copy->expAssReset_ = expAssReset_;
  // Going through storeAction skips setAction's check, so an entry under verb 0 would be copied as
  // well.
  for (const auto& [verb, arguments] : actions_) copy->storeAction(verb, arguments);
  return copy;
}

// ---- FileAssociation

bool FileAssociation::addExtension(const std::shared_ptr<FileExtension>& extension) {
  return appendItem(extensions_, extension);
}

std::shared_ptr<FileExtension> FileAssociation::extension(unsigned index) const {
  return itemAt(extensions_, index);
}

std::shared_ptr<FileAssociation> FileAssociation::clone() const {
  auto copy = std::make_shared<FileAssociation>();
  copy->progId_ = progId_;
  copy->description_ = description_;
  copy->iconPath_ = iconPath_;
  copy->iconIndex_ = iconIndex_;
  // Each extension is dereferenced unchecked, so the list must hold no null.
  for (const auto& extension : extensions_) copy->extensions_.push_back(extension->clone());
  return copy;
}

// ---- EnvironmentVar

std::shared_ptr<EnvironmentVar> EnvironmentVar::clone() const {
  auto copy = std::make_shared<EnvironmentVar>();
  copy->name_ = name_;
  copy->value_ = value_;
  copy->type_ = type_;
  copy->addMode_ = addMode_;
  copy->placement_ = placement_;
  copy->removeOnUninstall_ = removeOnUninstall_;
  copy->wasPresent_ = wasPresent_;
  copy->removeTrailingSlash_ = removeTrailingSlash_;
  return copy;
}

// ---- WebSite and IisContent

bool WebSite::addApplication(const std::shared_ptr<Application>& application) {
  return appendItem(applications_, application);
}

std::shared_ptr<Application> WebSite::application(unsigned index) const {
  return itemAt(applications_, index);
}

bool IisContent::addAppPool(const std::shared_ptr<AppPool>& pool) {
  return appendItem(appPools_, pool);
}

bool IisContent::addWebSite(const std::shared_ptr<WebSite>& site) {
  return appendItem(webSites_, site);
}

std::shared_ptr<AppPool> IisContent::appPool(unsigned index) const {
  return itemAt(appPools_, index);
}

std::shared_ptr<WebSite> IisContent::webSite(unsigned index) const {
  return itemAt(webSites_, index);
}

}  // namespace core
