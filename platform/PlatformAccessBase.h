// The middle class of every platform access: the device kind found once and
// kept, and the fixed answers of the operations a device cannot perform
// (process sessions, file access rights, connection checks).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/DeviceKind.h"
#include "platform/PlatformAccess.h"

namespace platform {

class PlatformAccessBase : public PlatformAccess {
 public:
  // Clears the list; false.
  bool listProcesses(const CowString& path, std::vector<ProcessRecord>& processes) override;
  // Session 0; false.
  bool processSessionStart(std::int32_t& session) override;
  bool processSessionRegister(std::int32_t session, std::int32_t count,
                              const ProcessRecord& process) override;
  bool processSessionShutdown(std::int32_t session) override;
  bool processSessionRestart(std::int32_t session) override;
  bool processSessionEnd(std::int32_t session) override;
  // Mask 0; false.
  bool getFileAccessRights(const CowString& path, std::uint32_t& accessMask) override;
  // True.
  bool shortcutRemovalStep1(const core::Shortcut& shortcut, bool allUsers) override;
  bool shortcutRemovalStep2(const core::Shortcut& shortcut, bool allUsers) override;
  // Detects the kind when forced or when none is known yet (a detection that
  // gave kind 0 is repeated on every call), otherwise reports the kept kind.
  // While the status is DeviceNotFound or DeviceAccessDenied the kind reported
  // is 0. Before the first detection the status is DeviceNotFound.
  std::int32_t getDeviceType(std::int32_t& kind, bool force) override;
  // True.
  bool isWindowsCe() override;
  // False.
  bool checkConnectionLost(CancelSink* cancel) override;

  // Finds the device kind; returns the connection status. kind holds the
  // kept kind on entry.
  virtual std::int32_t detectDeviceKind(std::int32_t& kind, bool force) = 0;

 private:
  // Several threads ask for the kind; the first to find it keeps it.
  std::atomic<std::int32_t> cachedDeviceKind_{0};
  std::atomic<std::int32_t> detectionStatus_{DeviceNotFound};
};

}  // namespace platform
