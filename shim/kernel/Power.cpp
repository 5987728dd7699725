/*
 * Turns power requests into text lines. SetSystemPowerState formats the line, and
 * recordDeviceRequest sends it to the debug output and appends it to the log file. Whether the
 * append succeeded decides the result, which is also set as the last error.
 */
#include "shim/kernel/Power.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/DebugOutput.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/Errors.h"

namespace shim {

std::filesystem::path deviceRequestLog() { return deviceFolder() / "requests.log"; }

bool recordDeviceRequest(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  // Comes before the log is even named, so the request shows in the debug output when the file
  // cannot be written.
  OutputDebugStringW(fromUtf8("device request: " + text).c_str());
  std::filesystem::path log;
  try {
    log = deviceRequestLog();
  } catch (const std::exception&) {
    return false;
  }
  // One write with O_APPEND keeps lines of several processes whole.
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const ssize_t written = ::write(fd, text.data(), text.size());
  // Closes before the result is judged, so the descriptor is released after a short write too;
  // some write errors appear only at close.
  const bool closed = ::close(fd) == 0;
  return written == static_cast<ssize_t>(text.size()) && closed;
}

}  // namespace shim

DWORD SetSystemPowerState(LPCWSTR systemState, DWORD stateFlags, DWORD options) {
  char numbers[64];
  // The text is always 36 characters, as both values are padded to eight digits, so it fits the
  // buffer.
  std::snprintf(numbers, sizeof(numbers), " flags=0x%08X options=0x%08X",
                static_cast<unsigned>(stateFlags), static_cast<unsigned>(options));
  const std::string name =
      systemState == nullptr || *systemState == u'\0' ? "-" : shim::toUtf8(systemState);
  const DWORD result = shim::recordDeviceRequest("SetSystemPowerState name=" + name + numbers)
                           ? ERROR_SUCCESS
                           : ERROR_WRITE_FAULT;
  SetLastError(result);
  return result;
}
