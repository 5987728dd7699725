// The update bulletin of the run: parsed from the bytes the update check
// fetched, read by the new-version support and the feature updates.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/Bulletin.h"

namespace instlogic {

class InstallerController;

class UpdatePatcher {
 public:
  explicit UpdatePatcher(InstallerController& controller);
  UpdatePatcher(const UpdatePatcher&) = delete;
  UpdatePatcher& operator=(const UpdatePatcher&) = delete;

  // Replaces the bulletin by a new one read from the bytes, with the
  // project's LiveUpdateUrl as the base of relative addresses.
  bool parseBulletin(std::span<const std::uint8_t> bytes);
  // The bulletin has a newest version.
  bool hasLatestVersion() const { return bulletin_->latestVersion() != nullptr; }
  // Never null; empty until a bulletin is read.
  const std::shared_ptr<core::Bulletin>& getBulletin() const { return bulletin_; }

 private:
  InstallerController& controller_;
  std::shared_ptr<core::Bulletin> bulletin_ = std::make_shared<core::Bulletin>();
};

}  // namespace instlogic
