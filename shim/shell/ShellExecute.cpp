/*
 * Records each well-formed shell request as one log line, then decides whether it starts a
 * program. The checks run in a fixed order: an empty file name, an address with a scheme, a
 * missing file, then the record-only switch and the verb. Only a request that passes them all
 * reaches CreateProcessW. From the log line on, every way out goes through finish, which keeps
 * hInstApp, the last error and the return value in step.
 */
#include "shim/shell/ShellExecute.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>

#include "shim/kernel/CaseTable.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/Power.h"
#include "shim/kernel/Processes.h"

namespace shim {
namespace {

std::atomic<bool> recordOnly{false};

// Turns a null text into an empty one, so the code after it needs no null checks.
std::u16string_view viewOf(LPCWSTR text) { return text == nullptr ? u"" : text; }

bool equalsNoCase(std::u16string_view text, std::u16string_view other) {
  if (text.size() != other.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (caseFold(text[i]) != caseFold(other[i])) return false;
  }
  return true;
}

// One field of the record: "-" for an empty text; control characters
// become "?" so that the record stays one line.
std::string recordField(std::u16string_view text) {
  if (text.empty()) return "-";
  std::string bytes = toUtf8(text);
  for (char& c : bytes) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and would
    // turn into "?" as well.
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return bytes;
}

// "http:", "mailto:" and the like: a letter, then letters, digits, "+", "-"
// or ".", then ":" (a single letter before ":" would be a drive).
bool hasScheme(std::u16string_view file) {
  const std::size_t colon = file.find(u':');
  if (colon == std::u16string_view::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char16_t c = file[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
    // A character allowed only after the first position fails at index 0, so "1a:" is no scheme. A
    // separator before the colon fails too, as in "\dir\a:b".
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

bool startsPrograms(std::u16string_view verb) {
  return verb.empty() || equalsNoCase(verb, u"open") || equalsNoCase(verb, u"runas");
}

// The result the platform leaves in hInstApp: above 32 on success.
HINSTANCE instanceResult(DWORD error) {
  return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(error == 0 ? 33 : error));
}

BOOL finish(SHELLEXECUTEINFOW& info, DWORD error) {
  // Error 87 is stored as 32, since 87 itself would read as success to a caller testing for more
  // than 32. The last error keeps the full 87.
  info.hInstApp = instanceResult(error > 32 ? 32 : error);
  SetLastError(error);
  return error == ERROR_SUCCESS ? TRUE : FALSE;
}

}  // namespace

void setShellExecuteRecordOnly(bool value) { recordOnly = value; }
bool isShellExecuteRecordOnly() { return recordOnly; }

}  // namespace shim

BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info) {
  using namespace shim;
  if (info == nullptr || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    return failWithError<BOOL>(ERROR_INVALID_PARAMETER);
  }
  // Cleared before any later return, so a caller never finds an old handle after a failure.
  info->hProcess = nullptr;
  const std::u16string_view verb = viewOf(info->lpVerb);
  const std::u16string_view file = viewOf(info->lpFile);
  const std::u16string_view parameters = viewOf(info->lpParameters);
  // Written before the outcome is known, so requests that fail below are in the log too.
  recordDeviceRequest("ShellExecuteEx verb=" + recordField(verb) + " file=" + recordField(file) +
                      " parameters=" + recordField(parameters) +
                      " folder=" + recordField(viewOf(info->lpDirectory)) +
                      " show=" + std::to_string(info->nShow));
  if (file.empty()) return finish(*info, ERROR_FILE_NOT_FOUND);
  // Must come before the file lookup, because an address names no device file.
  if (hasScheme(file)) return finish(*info, ERROR_SUCCESS);

  const std::u16string path(file);
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return finish(*info,
                  error == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
  }
  // Tested after the lookup, so a missing file fails even in record-only mode.
  if (isShellExecuteRecordOnly() || !startsPrograms(verb)) return finish(*info, ERROR_SUCCESS);

  // CreateProcessW takes a writable command line, while lpParameters is const, hence the copy.
  std::u16string commandLine(parameters);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, nullptr, &process)) {
    const DWORD error = GetLastError();
    // A document or a folder: the device would open it in its viewer.
    if (error == ERROR_BAD_EXE_FORMAT || error == ERROR_ACCESS_DENIED) {
      return finish(*info, ERROR_SUCCESS);
    }
    return finish(*info, error);
  }
  CloseHandle(process.hThread);
  // With the flag the caller owns the process handle and must close it; otherwise it is closed
  // here. The thread handle is never passed on.
  if ((info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0) {
    info->hProcess = process.hProcess;
  } else {
    CloseHandle(process.hProcess);
  }
  return finish(*info, ERROR_SUCCESS);
}
