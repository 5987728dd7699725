// Opening files and starting programs through the shell (ShellExecuteExW).
//
// The stand-in never hands anything to the host's desktop. Every call is
// recorded as one line in the device's requests.log (shim/kernel/Power.h):
//
//   ShellExecuteEx verb=open file=\Windows\tool.exe parameters=-a folder=- show=5
//
// (a missing or empty text is written as "-"). Then, by what the file is:
// - a device program (a host executable or "#!" file, as CreateProcessW of
//   shim/kernel/Processes.h starts them) with the verb empty, "open" or
//   "runas" is started like CreateProcessW with the file and the parameters,
//   without waiting for it ("runas" is only recorded: there is no elevation
//   to simulate);
// - any other existing device file or folder, a program with another verb,
//   and an address with a scheme ("http:", "https:", "mailto:", ...) are
//   recorded only, and the call succeeds;
// - a file that does not exist fails with ERROR_FILE_NOT_FOUND.
// With the record-only switch on, nothing is ever started (tests and fuzz
// targets: their input must never start a host process).
#pragma once

#include "shim/kernel/Types.h"
#include "shim/user/Styles.h"  // the show modes (nShow)

// fMask bits.
inline constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
inline constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;

struct SHELLEXECUTEINFOW {
  DWORD cbSize;  // sizeof(SHELLEXECUTEINFOW), else ERROR_INVALID_PARAMETER
  ULONG fMask;
  HWND hwnd;  // owner of any user interface; not used
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;  // recorded, not used
  int nShow;
  HINSTANCE hInstApp;  // out: 33 on success, else the error code (at most 32)
  LPVOID lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;  // out with SEE_MASK_NOCLOSEPROCESS: the started program, else null
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;

BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info);

namespace shim {

// The process-wide record-only switch (off at start).
void setShellExecuteRecordOnly(bool recordOnly);
bool isShellExecuteRecordOnly();

}  // namespace shim
