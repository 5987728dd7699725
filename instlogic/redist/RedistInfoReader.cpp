/*
 * Turns packaged folders and files into catalogue entries in two steps: a folder creates an entry,
 * and the document later fills in its texts, platforms and relations. File bytes gather in one
 * buffer between beginFile and endFile, which then parses them as XML or stores them as the
 * current entry's script. current_ links the steps: createFolder or a Redistributable start tag
 * sets it, and the end tag clears it. A folder must therefore arrive before both its script and
 * its description.
 */
#include "instlogic/redist/RedistInfoReader.h"

#include "core/values/Platforms.h"
#include "instlogic/package/FeaturePackageFormat.h"
#include "instlogic/script/ScriptText.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

constexpr const char16_t* kSwitchFolder = u"Redistributables";
constexpr const char16_t* kDocumentName = u"RedistInfo.xml";
constexpr const char16_t* kCheckScriptName = u"Check.lua";

}  // namespace

bool RedistInfoReader::createFolder(core::FolderNode& node, const CowString&) {
  const CowString& name = node.name();
  if (!switchedOn_) {
    switchedOn_ = name == kSwitchFolder;
    return true;
  }
  if (!isPlainPackageName(name)) return false;
  auto entry = std::make_shared<core::Redistributable>();
  entry->setName(name);
  // A repeated folder name replaces the earlier entry with a fresh one, dropping any script it
  // had.
  catalogue_[name] = entry;
  folders_.insert(name);
  current_ = entry;
  return true;
}

bool RedistInfoReader::beginFile(core::FileNode& node, const CowString&) {
  if (collecting_ != Collecting::Nothing) return false;
  const CowString& name = node.name();
  if (name == kDocumentName) {
    collecting_ = Collecting::Document;
  } else if (zelutils::compareNoCase(name, CowString(kCheckScriptName)) == 0) {
    // No entry is current before the first folder, nor after the document has closed a
    // Redistributable, so a script there is refused.
    if (!current_) return false;
    collecting_ = Collecting::CheckScript;
  } else {
    return false;
  }
  bytes_.clear();
  return true;
}

bool RedistInfoReader::writeFile(std::uint32_t count, const std::uint8_t* bytes) {
  if (collecting_ == Collecting::Nothing) return false;
  // The buffer never exceeds the limit, so the subtraction cannot wrap: with 4194000 bytes held,
  // 304 more fit and 305 are refused.
  if (count > kMaxCollectedBytes - bytes_.size()) return false;
  bytes_.insert(bytes_.end(), bytes, bytes + count);
  return true;
}

bool RedistInfoReader::endFile() {
  const Collecting collected = collecting_;
  collecting_ = Collecting::Nothing;
  if (bytes_.empty()) return false;
  bool accepted = true;
  if (collected == Collecting::Document) {
    accepted = readDocument();
  } else if (collected == Collecting::CheckScript) {
    current_->setScript(scriptFileText(bytes_));
  } else {
    accepted = false;
  }
  bytes_.clear();
  return accepted;
}

bool RedistInfoReader::readDocument() {
  zelutils::XmlReader reader;
  return reader.open(bytes_.data(), bytes_.size()) && reader.parse(*this);
}

bool RedistInfoReader::startElement(const zelutils::XmlRange& name,
                                    const zelutils::XmlAttributes& attributes,
                                    const CowString& text) {
  if (name.equals("Redistributable")) {
    if (attributes.size() < 2) return false;
    const CowString entryName = zelutils::xmlAttributeOr(attributes, "Name");
    if (entryName.isEmpty() || folders_.count(entryName) == 0) return false;
    const auto found = catalogue_.find(entryName);
    if (found == catalogue_.end()) return false;
    current_ = found->second;
    current_->setPrompt(zelutils::xmlAttributeOr(attributes, "FullName"));
    current_->setShortName(zelutils::xmlAttributeOr(attributes, "ShortName"));
    const CowString* web = zelutils::findXmlAttribute(attributes, "IsWebInstaller");
    // A missing attribute means false; a value other than No, compared without case, means true,
    // even an empty one.
    current_->setIsWebInstaller(web != nullptr &&
                                zelutils::compareNoCase(*web, CowString(u"No")) != 0);
    current_->setPlatforms(
        core::platformMaskFromText(zelutils::xmlAttributeOr(attributes, "TargetPlatforms")));
    return true;
  }
  if (name.equals("Dependency")) {
    if (!current_) return false;
    current_->addDependency(text);
    return true;
  }
  if (name.equals("Supersede")) {
    if (!current_) return false;
    current_->addSupersede(text);
    return true;
  }
  return true;
}

// An entry without a FullName is refused here; clearing current_ makes a later Dependency or
// Supersede outside an element fail.
bool RedistInfoReader::endElement(const zelutils::XmlRange& name) {
  if (!name.equals("Redistributable")) return true;
  if (!current_ || current_->prompt().isEmpty()) return false;
  current_.reset();
  return true;
}

}  // namespace instlogic
