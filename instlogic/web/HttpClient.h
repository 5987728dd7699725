// The one HTTP request routine of the system: a GET or HEAD without extra
// request headers, its status line judged and its Content-Length found; the
// caller then reads the body (GET, through the request handle) or only looks
// at the outcome (HEAD, checkRemoteFile).
//
// Handles: a request uses three internet handles kept by the caller in three
// slots (internet, connection, request). httpRequest stores each handle it
// opens into its slot, closing what the slot held, and never closes them
// itself: the caller closes all three, request first, through
// closeInternetHandle. The functions keep no state of their own, so any number
// of threads may make requests at once.
//
// Callers pass a time-out of 8000 ms (update bulletin, newer installer,
// licence text, language files) or 10000 ms (feature packages of a web
// installer and their checkRemoteFile).
#pragma once

#include <cstdint>
#include <vector>

#include "shim/inet/Inet.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// Whether requests use the device's proxy settings (true) or connect
// directly (false, the start value). Read once at the start of each request.
bool getUseSystemProxy();
void setUseSystemProxy(bool useSystemProxy);

// Closes a non-null handle and sets the slot to null.
void closeInternetHandle(HINTERNET& slot);

inline constexpr int kHttpOk = 0;
inline constexpr int kHttpNoHandle = 1;    // an internet, connection or request handle failed
inline constexpr int kHttpSendFailed = 2;  // sending failed or the status is not 2xx

// One request. headers receives the raw response headers as UTF-16LE bytes
// (lines ended by CR LF) when a Content-Length was found, and stays empty
// otherwise; contentLength is that length, else 0. A time-out of 0 sets none.
int httpRequest(const zelutils::CowString& url, int timeoutMs, bool head, HINTERNET& internet,
                HINTERNET& connection, HINTERNET& request, std::vector<std::uint8_t>& headers,
                std::int64_t& contentLength);

// True when the status line at the start of the UTF-16LE header bytes is
// "HTTP", then (after the first blank) exactly three digits of a 2xx status.
bool parseForHttpResultOk(const std::vector<std::uint8_t>& headers);

// True when a HEAD request for the URL succeeds and, for a non-zero expected
// size, the response's Content-Length equals it.
bool checkRemoteFile(const zelutils::CowString& url, int timeoutMs, std::int64_t expectedSize);

}  // namespace instlogic
