/*
 * Gathers a file's bytes between beginFile and endFile, then makes them the check script or the
 * description of the requirement named by the last createFolder.
 */
#include "instlogic/wizard/RequirementTableReader.h"

#include "core/model/Scriptable.h"
#include "instlogic/script/ScriptText.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

constexpr const char16_t* kCheckScriptName = u"Check.lua";

}  // namespace

bool RequirementTableReader::createFolder(core::FolderNode& node, const CowString&) {
  folderName_ = node.name();
  // Without this the new folder's files would go into the previous requirement.
  current_.reset();
  return true;
}

bool RequirementTableReader::beginFile(core::FileNode& node, const CowString&) {
  checkScript_ = zelutils::compareNoCase(node.name(), CowString(kCheckScriptName)) == 0;
  bytes_.clear();
  return true;
}

bool RequirementTableReader::writeFile(std::uint32_t count, const std::uint8_t* bytes) {
  // The held size never passes the bound, so the subtraction cannot wrap: with 4194300 bytes held,
  // 4 more fit and 5 are refused.
  if (count > kMaxFileBytes - bytes_.size()) return false;
  bytes_.insert(bytes_.end(), bytes, bytes + count);
  return true;
}

bool RequirementTableReader::endFile() {
  std::vector<std::uint8_t> bytes;
  bytes.swap(bytes_);
  if (folderName_.isEmpty()) return true;
  if (!current_) {
    current_ = std::make_shared<core::Requirement>(folderName_);
    table_[folderName_] = current_;
  }
  if (checkScript_) {
    current_->setScript(zelutils::stripBom(scriptFileText(bytes)));
    return true;
  }
  return core::parseRequirementXml(*current_, bytes);
}

}  // namespace instlogic
