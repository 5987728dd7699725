// The other products a script looks at: each product's installed log, loaded
// once by its id (the name of its installer data folder), a small handle per
// product starting at 1, and the actions scripts queue for it until the
// controller turns them into uninstall work.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "instlogic/installed/InstalledLog.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class InstallerController;

// One action queued for a product.
struct QueuedAction {
  // The kinds of queued actions.
  static constexpr std::uint32_t kRemove = 1;

  std::uint32_t kind = 0;
  zelutils::CowString argument;
};

struct InstalledProductRecord {
  std::shared_ptr<InstalledLog> log;  // null when the product has no readable log
  zelutils::CowString id;
  std::vector<QueuedAction> actions;  // in the order queued
};

// Reached from scripts on whatever thread runs them and from the controller:
// one mutex guards the table; files are read and parsed outside it.
class InstalledProducts {
 public:
  explicit InstalledProducts(InstallerController& controller);
  ~InstalledProducts();
  InstalledProducts(const InstalledProducts&) = delete;
  InstalledProducts& operator=(const InstalledProducts&) = delete;

  // The handle of the product whose installer data folder on the target side
  // is named `id`. The first load reads its "InstalledLog.xml"; a product
  // without one is added without a log. 0 (nothing added) when the log does
  // not parse, and for an id that cannot be one folder name (empty, ".", "..",
  // or holding a separator, ":" or another character no file name holds).
  std::uint32_t load(const zelutils::CowString& id);
  // Empty for handle 0, a handle above the count, and a product without log.
  std::shared_ptr<InstalledLog> getLog(std::uint32_t handle) const;
  // Empty text for handle 0 and a handle above the count.
  zelutils::CowString getId(std::uint32_t handle) const;
  // Nothing for an invalid handle.
  void queueAction(std::uint32_t handle, std::uint32_t kind, const zelutils::CowString& argument);
  // The handles of the products with queued actions, in table order; true
  // when there is any.
  bool handlesWithActions(std::vector<std::uint32_t>& handles) const;

  // The queued actions of one product, in queue order. Keeps the product's
  // record alive while other products are loaded.
  class ActionIterator {
   public:
    ActionIterator(const InstalledProducts& table, std::uint32_t handle);
    // False at the end and for an invalid handle.
    bool next(std::uint32_t& kind, zelutils::CowString& argument);

   private:
    const InstalledProducts& table_;
    std::shared_ptr<InstalledProductRecord> record_;
    std::size_t nextIndex_ = 0;
  };

  // True when the id can name one folder below the installer folder.
  static bool isValidProductId(const zelutils::CowString& id);

 private:
  // The record of a handle, or null. Called with the lock held.
  std::shared_ptr<InstalledProductRecord> recordLocked(std::uint32_t handle) const;

  mutable std::mutex lock_;
  InstallerController& controller_;
  std::vector<std::shared_ptr<InstalledProductRecord>> products_;
  std::map<zelutils::CowString, std::uint32_t> handleById_;
};

}  // namespace instlogic
