// Starting device programs as host processes.
//
// A device program is a file in the device whose content is a host
// executable: an ELF file or a script starting with "#!". The device has no
// execute permission, so such a file is made executable for its owner when it
// is started. The program gets its arguments split by the device's quoting
// rules (splitCommandLine), no standard input (closed), the caller's
// environment (so it uses the same device) and its output streams.
//
// Exit codes travel through the host's 8-bit exit status: a program ending
// with a 32-bit code reports its low byte (see ProcessExit.h); one killed by
// a signal reports 128 + the signal number, unless TerminateProcess gave it
// its code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shim/kernel/Types.h"
#include "shim/kernel/Waits.h"

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

inline constexpr DWORD STILL_ACTIVE = 259;

// Creation flags. CREATE_SUSPENDED is refused (ERROR_NOT_SUPPORTED); the
// others change nothing on the host.
inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
inline constexpr DWORD INHERIT_CALLER_PRIORITY = 0x00020000;

// With an application name, the command line holds only the arguments (as on
// the device); without one, its first token names the program. A program name
// without a folder is looked for in "\Windows", then in "\"; a name without
// an extension is tried with ".exe" first. Errors: ERROR_FILE_NOT_FOUND (no such
// file), ERROR_ACCESS_DENIED (a folder, or not startable), ERROR_BAD_EXE_FORMAT
// (not a host executable). Security attributes, inheritance, environment,
// current folder and start-up information are accepted and not used.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);

// STILL_ACTIVE while the process runs.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Ends the process; its exit code becomes `exitCode`. ERROR_ACCESS_DENIED when
// it has already ended.
BOOL TerminateProcess(HANDLE process, UINT exitCode);

// A process that this one did not start, named by its id (a new installer
// waits this way for the installer that started it to end). The handle can
// be waited on (signalled once the process has ended) and closed; it gives
// neither an exit code nor termination. Access and inheritance are accepted
// and not used. NULL with ERROR_INVALID_PARAMETER when no process has the id.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);

namespace shim {

// Splits arguments by the device's rules: blanks and tabs separate outside
// double quotes; 2n backslashes before a quote give n backslashes and the
// quote opens or closes quoting; 2n+1 backslashes before a quote give n
// backslashes and a literal quote; other backslashes are literal; inside
// quotes, "" gives a literal quote.
std::vector<std::u16string> splitCommandLine(std::u16string_view arguments);

}  // namespace shim
