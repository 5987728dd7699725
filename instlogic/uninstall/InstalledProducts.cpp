/*
 * Keeps a table of products in which a handle is the position plus one. Entries are not removed
 * before the table is destroyed, so a handle stays valid once given out. load turns an id into a
 * handle, and the other calls resolve that handle through recordLocked under the shared lock.
 * Reading the queued actions does not remove them, so each new ActionIterator begins at the first.
 */
#include "instlogic/uninstall/InstalledProducts.h"

#include "instlogic/wizard/InstallerController.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "zelutils/formats/NameFilters.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// The longest name a device folder takes.
constexpr int kMaxProductIdLength = 255;

}  // namespace

InstalledProducts::InstalledProducts(InstallerController& controller) : controller_(controller) {}

InstalledProducts::~InstalledProducts() {
  std::lock_guard guard(lock_);
  handleById_.clear();
  products_.clear();
}

bool InstalledProducts::isValidProductId(const CowString& id) {
  // Both are valid path parts but name the installer folder itself or its parent, not a folder
  // below it.
  if (id == u"." || id == u"..") return false;
  if (!zelutils::isValidName(id, kMaxProductIdLength, zelutils::kNameKindFileName)) return false;
  // Control characters such as a tab (0x09) are refused here as well.
  for (const char16_t c : id.view()) {
    if (c < 0x20) return false;
  }
  return true;
}

std::uint32_t InstalledProducts::load(const CowString& id) {
  if (!isValidProductId(id)) return 0;
  {
    std::lock_guard guard(lock_);
    const auto found = handleById_.find(id);
    if (found != handleById_.end()) return found->second;
  }

  // The file is read and parsed without the lock.
  std::shared_ptr<InstalledLog> log;
  const std::shared_ptr<platform::PlatformAccess> target = controller_.getHalOut();
  const CowString folder = buildInstallerDataFolder(*target, false, id);
  std::vector<std::uint8_t> bytes;
  // A log that cannot be read leaves `log` null and the product still gets a handle. One that is
  // read but does not parse adds nothing, so a later load tries it again.
  if (!folder.isEmpty() &&
      platform::readWholeFile(*target, bytes, platform::joinPath(folder, kInstalledLogFileName))) {
    log = std::make_shared<InstalledLog>();
    if (!log->parse(bytes)) return 0;
  }

  std::lock_guard guard(lock_);
  // Another thread may have loaded the same product meanwhile: its record
  // stays the only one.
  const auto found = handleById_.find(id);
  if (found != handleById_.end()) return found->second;
  auto record = std::make_shared<InstalledProductRecord>();
  record->log = std::move(log);
  record->id = id;
  products_.push_back(std::move(record));
  // Taken after the append, so the first product gets 1 and 0 stays free to mean failure.
  const auto handle = static_cast<std::uint32_t>(products_.size());
  handleById_[id] = handle;
  return handle;
}

std::shared_ptr<InstalledProductRecord> InstalledProducts::recordLocked(
    std::uint32_t handle) const {
  // With three products the handles 1 to 3 pass, and 3 gives index 2. The lock is not taken here
  // because std::mutex must not be locked twice by one thread.
  if (handle == 0 || handle > products_.size()) return nullptr;
  return products_[handle - 1];
}

std::shared_ptr<InstalledLog> InstalledProducts::getLog(std::uint32_t handle) const {
  std::lock_guard guard(lock_);
  const auto record = recordLocked(handle);
  return record ? record->log : nullptr;
}

CowString InstalledProducts::getId(std::uint32_t handle) const {
  std::lock_guard guard(lock_);
  const auto record = recordLocked(handle);
  return record ? record->id : CowString();
}

void InstalledProducts::queueAction(std::uint32_t handle, std::uint32_t kind,
                                    const CowString& argument) {
  std::lock_guard guard(lock_);
  const auto record = recordLocked(handle);
  if (record) record->actions.push_back({kind, argument});
}

bool InstalledProducts::handlesWithActions(std::vector<std::uint32_t>& handles) const {
  // Earlier contents of the caller's list are dropped even when no product has actions.
  handles.clear();
  std::lock_guard guard(lock_);
  for (std::size_t i = 0; i < products_.size(); ++i) {
    if (!products_[i]->actions.empty()) handles.push_back(static_cast<std::uint32_t>(i + 1));
  }
  return !handles.empty();
}

InstalledProducts::ActionIterator::ActionIterator(const InstalledProducts& table,
                                                  std::uint32_t handle)
    : table_(table) {
  // The lock is released after the lookup and taken again by each next, so the table must outlive
  // the iterator.
  std::lock_guard guard(table_.lock_);
  record_ = table_.recordLocked(handle);
}

bool InstalledProducts::ActionIterator::next(std::uint32_t& kind, CowString& argument) {
  if (!record_) return false;
  // The size is read anew on each call, so actions queued during the iteration are still
  // delivered. The values are copied out under the lock because a concurrent queueAction may move
  // the vector's elements.
  std::lock_guard guard(table_.lock_);
  if (nextIndex_ >= record_->actions.size()) return false;
  const QueuedAction& action = record_->actions[nextIndex_++];
  kind = action.kind;
  argument = action.argument;
  return true;
}

}  // namespace instlogic
