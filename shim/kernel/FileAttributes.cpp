#include "shim/kernel/FileAttributes.h"

#include <map>
#include <mutex>
#include <string>

#include "shim/kernel/Device.h"

namespace shim {
namespace {

// True when `path` is `root` or lies below it.
bool within(std::u16string_view path, std::u16string_view root) {
  if (path.substr(0, root.size()) != root) return false;
  return path.size() == root.size() || root == u"\\" || path[root.size()] == u'\\';
}

// Entries in memory, one map per device folder so that each test's fresh
// device starts empty.
class MemoryAttributeStore : public AttributeStore {
 public:
  DWORD get(std::u16string_view devicePath) override {
    std::lock_guard lock(mutex_);
    const auto& entries = current();
    auto it = entries.find(std::u16string(devicePath));
    return it == entries.end() ? 0 : it->second;
  }

  void set(std::u16string_view devicePath, DWORD attributes) override {
    std::lock_guard lock(mutex_);
    attributes &= kStoredAttributes;
    if (attributes == 0) {
      current().erase(std::u16string(devicePath));
    } else {
      current()[std::u16string(devicePath)] = attributes;
    }
  }

  void move(std::u16string_view fromPath, std::u16string_view toPath) override {
    std::lock_guard lock(mutex_);
    auto& entries = current();
    std::map<std::u16string, DWORD> moved;
    for (auto it = entries.begin(); it != entries.end();) {
      if (within(it->first, fromPath)) {
        moved[std::u16string(toPath) + it->first.substr(fromPath.size())] = it->second;
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [path, bits] : moved) entries[path] = bits;
  }

  void remove(std::u16string_view devicePath) override {
    std::lock_guard lock(mutex_);
    std::erase_if(current(),
                  [devicePath](const auto& entry) { return within(entry.first, devicePath); });
  }

 private:
  std::map<std::u16string, DWORD>& current() { return devices_[deviceFolder().string()]; }

  std::mutex mutex_;
  std::map<std::string, std::map<std::u16string, DWORD>> devices_;
};

std::mutex gStoreMutex;
std::shared_ptr<AttributeStore> gStore;

}  // namespace

std::shared_ptr<AttributeStore> attributeStore() {
  std::lock_guard lock(gStoreMutex);
  if (gStore == nullptr) gStore = std::make_shared<MemoryAttributeStore>();
  return gStore;
}

void setAttributeStore(std::shared_ptr<AttributeStore> store) {
  std::lock_guard lock(gStoreMutex);
  gStore = std::move(store);
}

}  // namespace shim
