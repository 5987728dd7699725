// The platform's internet calls (the HTTP half of WinINet), declared with the
// platform's names, types and values and served by libcurl.
//
// Only plain HTTP/1.1 is spoken: an "https" address is split like any other
// and its request goes as plain HTTP to the port the address names. A request
// handle drives one transfer on the calling thread: HttpSendRequestW runs it
// until the final response's headers are complete, then the caller pulls the
// body through InternetQueryDataAvailable and InternetReadFile. Handles live in
// the stand-in's one handle table and are closed with InternetCloseHandle.
#pragma once

#include <cstdint>
#include <string>

#include "shim/kernel/Types.h"

using HINTERNET = void*;
using INTERNET_PORT = WORD;
using INTERNET_SCHEME = int;

inline constexpr INTERNET_SCHEME INTERNET_SCHEME_UNKNOWN = -1;
inline constexpr INTERNET_SCHEME INTERNET_SCHEME_HTTP = 3;
inline constexpr INTERNET_SCHEME INTERNET_SCHEME_HTTPS = 4;

inline constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

struct URL_COMPONENTSW {
  DWORD dwStructSize;
  LPWSTR lpszScheme;
  DWORD dwSchemeLength;
  INTERNET_SCHEME nScheme;
  LPWSTR lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  LPWSTR lpszUserName;
  DWORD dwUserNameLength;
  LPWSTR lpszPassword;
  DWORD dwPasswordLength;
  LPWSTR lpszUrlPath;
  DWORD dwUrlPathLength;
  LPWSTR lpszExtraInfo;
  DWORD dwExtraInfoLength;
};

// InternetCrackUrlW flags.
inline constexpr DWORD ICU_ESCAPE = 0x80000000;
inline constexpr DWORD ICU_DECODE = 0x10000000;

// InternetOpenW access types.
inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

// InternetSetOptionW options (4-byte values, milliseconds).
inline constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
inline constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;

inline constexpr DWORD INTERNET_SERVICE_HTTP = 3;

// HttpOpenRequestW flags. The stand-in always behaves as these ask (nothing
// cached, no redirect followed, no cookies, no authentication, no dialogs);
// INTERNET_FLAG_SECURE is not supported.
inline constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
inline constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
inline constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
inline constexpr DWORD INTERNET_FLAG_KEEP_CONNECTION = 0x00400000;
inline constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
inline constexpr DWORD INTERNET_FLAG_NO_COOKIES = 0x00080000;
inline constexpr DWORD INTERNET_FLAG_NO_AUTH = 0x00040000;
inline constexpr DWORD INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP = 0x00008000;
inline constexpr DWORD INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS = 0x00004000;
inline constexpr DWORD INTERNET_FLAG_NO_UI = 0x00000200;

// HttpQueryInfoW levels.
inline constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;

// Last errors of the internet calls (besides ERROR_INVALID_HANDLE,
// ERROR_INVALID_PARAMETER and ERROR_INSUFFICIENT_BUFFER of Errors.h).
inline constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
inline constexpr DWORD ERROR_INTERNET_BAD_OPTION_LENGTH = 12010;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;

// Splits a URL ("http" or "https") into the parts the caller asks for: a part
// with a buffer and a length in characters (room for the NUL included) is
// copied, a part with a null buffer and a non-zero length is pointed into the
// URL, a part with length 0 is not wanted. The port is the one named, else the
// scheme's default. ICU_DECODE decodes "%xx" escapes (as UTF-8, else
// Windows-1252) in the path before any query. Without an extra-information
// part the path keeps its query; a fragment is never part of the path. On
// failure (ERROR_INTERNET_UNRECOGNIZED_SCHEME, ERROR_INTERNET_INVALID_URL,
// ERROR_INSUFFICIENT_BUFFER) every asked-for buffer is left empty and the port
// is 0, never a cut or partly filled text.
BOOL InternetCrackUrlW(LPCWSTR url, DWORD urlLength, DWORD flags, URL_COMPONENTSW* components);

// A session handle. INTERNET_OPEN_TYPE_DIRECT uses no proxy, whatever the
// environment says; INTERNET_OPEN_TYPE_PRECONFIG uses the proxy named by the
// environment variable http_proxy (with no_proxy), read now. Explicit proxy
// names are not supported.
HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                        DWORD flags);

// Options 2 and 6 on any handle; a connection and a request take their
// session's (their connection's) values at the time they are made. Without
// them a connection waits at most 60,000 ms and a receive 30,000 ms.
BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength);

// Records the server: nothing is connected yet. Refuses a host that is not a
// DNS name (letters, digits, "-", ".") or an IPv4 literal
// (ERROR_INTERNET_INVALID_URL) and port 0 (ERROR_INVALID_PARAMETER).
HINTERNET InternetConnectW(HINTERNET session, LPCWSTR serverName, INTERNET_PORT serverPort,
                           LPCWSTR userName, LPCWSTR password, DWORD service, DWORD flags,
                           DWORD_PTR context);

// A "GET" (the default) or "HEAD" request for the object. Control characters,
// the space, DEL, "#" and non-ASCII characters (as UTF-8) are escaped as
// "%xx"; everything else goes as it is.
HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context);

// Sends the request (request line, Host and User-Agent, nothing else) and
// waits for the final response's headers. Additional headers and a request
// body are not supported. A request is sent once.
BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength);

// HTTP_QUERY_RAW_HEADERS_CRLF: the final response's status and header lines,
// each ended by CR LF, then an empty line, in UTF-16 (read as Windows-1252).
// *bufferLength is in bytes: too small fails with ERROR_INSUFFICIENT_BUFFER and
// the size needed with the NUL; success gives the length without the NUL.
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                    LPDWORD index);

// Waits (at most the receive time-out) for body bytes and reports how many
// are held (at most 64 KiB); 0 at the end of the body.
BOOL InternetQueryDataAvailable(HINTERNET request, LPDWORD bytesAvailable, DWORD flags,
                                DWORD_PTR context);

// Reads up to bytesToRead bytes, waiting until that many arrived or the body
// ended; 0 bytes read means the end. Never hands out more than the announced
// Content-Length.
BOOL InternetReadFile(HINTERNET handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead);

BOOL InternetCloseHandle(HINTERNET handle);

// ---- the state of the connection
inline constexpr DWORD FLAG_ICC_FORCE_CONNECTION = 0x00000001;
inline constexpr DWORD INTERNET_CONNECTION_LAN = 0x02;
inline constexpr DWORD INTERNET_CONNECTION_PROXY = 0x04;
inline constexpr DWORD ERROR_NOT_CONNECTED = 2250;

// The device never dials: 0 (ERROR_SUCCESS), counted for tests.
DWORD InternetAttemptConnect(DWORD reserved);
// Opens and closes a direct TCP connection to the URL's host and port (an
// "http" or "https" address; its path is ignored) within the default connect
// time-out: TRUE when it connected; otherwise FALSE with
// ERROR_INTERNET_INVALID_URL, ERROR_INTERNET_NAME_NOT_RESOLVED,
// ERROR_INTERNET_CANNOT_CONNECT or ERROR_INTERNET_TIMEOUT. The flags are
// ignored (every check forces a connection).
BOOL InternetCheckConnectionW(LPCWSTR url, DWORD flags, DWORD reserved);
// INTERNET_CONNECTION_PROXY when the environment variable http_proxy names a
// proxy, INTERNET_CONNECTION_LAN when a network interface other than
// loopback is up; TRUE with the LAN bit, else FALSE with ERROR_NOT_CONNECTED.
BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved);

namespace shim {

// Test hook: when set, every transfer connects to the abstract Unix socket of
// this name (Linux's socket namespace without a file; no network) instead of
// its server, the request unchanged. An empty name restores connecting.
void setHttpConnectionRedirect(std::string abstractSocketName);

// Test hook: how often InternetAttemptConnect was called in this process.
std::uint64_t internetAttemptConnectCount();

}  // namespace shim
