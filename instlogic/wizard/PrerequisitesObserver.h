// What the prerequisites page logic reports while its checks run. The
// prerequisites page and the headless prerequisites driver implement it; the
// integrity reports arrive on the integrity worker, the others on the thread
// that runs the check.
#pragma once

#include <cstdint>

#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class PrerequisitesObserver {
 public:
  virtual ~PrerequisitesObserver() = default;

  virtual void onChecksRestarted() = 0;
  virtual void onChecksFinished() = 0;
  // The integrity check ended (also at once when it was already done).
  virtual void onIntegrityDone(bool ok) = 0;
  // After each verified payload entry: the share of the payload verified.
  virtual void onIntegrityProgress(std::uint64_t percent) = 0;
  virtual void onDeviceCheckStarted() = 0;
  virtual void onDeviceCheckDone(std::int32_t code, const zelutils::CowString& text,
                                 std::int32_t deviceKind) = 0;
  virtual void onInternetCheckStarted() = 0;
  virtual void onInternetCheckDone(bool ok) = 0;
  virtual void onDownloadStarted(std::uint64_t totalKb) = 0;
  virtual void onDownloadProgress(std::uint64_t chunkKb) = 0;
  virtual void onUpdateCheckDone(std::int32_t code) = 0;
  // kind 1: language files; 0: a newer installer.
  virtual void onDownloadsRequested(std::int32_t kind) = 0;
  virtual void onInstallerLaunched() = 0;
};

}  // namespace instlogic
