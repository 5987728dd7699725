/*
 * Answers process-session and access-rights requests with fixed results, and remembers the outcome
 * of the last device detection. Kind and status are separate atomics, both written by
 * getDeviceType after detectDeviceKind, which a derived class supplies.
 */
#include "platform/PlatformAccessBase.h"

namespace platform {

bool PlatformAccessBase::listProcesses(const CowString&, std::vector<ProcessRecord>& processes) {
  processes.clear();
  return false;
}

bool PlatformAccessBase::processSessionStart(std::int32_t& session) {
  session = 0;
  return false;
}

bool PlatformAccessBase::processSessionRegister(std::int32_t, std::int32_t, const ProcessRecord&) {
  return false;
}

bool PlatformAccessBase::processSessionShutdown(std::int32_t) { return false; }

bool PlatformAccessBase::processSessionRestart(std::int32_t) { return false; }

bool PlatformAccessBase::processSessionEnd(std::int32_t) { return false; }

bool PlatformAccessBase::getFileAccessRights(const CowString&, std::uint32_t& accessMask) {
  accessMask = 0;
  return false;
}

bool PlatformAccessBase::shortcutRemovalStep1(const core::Shortcut&, bool) { return true; }

bool PlatformAccessBase::shortcutRemovalStep2(const core::Shortcut&, bool) { return true; }

namespace {

// Only these two statuses hide the kind; any other status detectDeviceKind returns is reported
// together with the kind.
bool isFailure(std::int32_t status) {
  return status == DeviceNotFound || status == DeviceAccessDenied;
}

}  // namespace

std::int32_t PlatformAccessBase::getDeviceType(std::int32_t& kind, bool force) {
  std::int32_t known = cachedDeviceKind_.load();
  if (force || known == DeviceKindNone) {
    const std::int32_t status = detectDeviceKind(known, force);
    // The kind is kept even when the status is a failure. If it is not DeviceKindNone, later
    // unforced calls report kind 0 with that same failure and do not detect again until force is
    // set.
    cachedDeviceKind_.store(known);
    detectionStatus_.store(status);
    kind = isFailure(status) ? 0 : known;
    return status;
  }
  const std::int32_t status = detectionStatus_.load();
  kind = isFailure(status) ? 0 : known;
  return status;
}

bool PlatformAccessBase::isWindowsCe() { return true; }

bool PlatformAccessBase::checkConnectionLost(CancelSink*) { return false; }

}  // namespace platform
