/*
 * Sends one GET or HEAD request through WinINet and reads the status and the Content-Length from
 * the raw UTF-16 header block. httpRequest fills the caller's three handle slots in the order
 * session, connection, request, and leaves them open even on failure, so the caller closes them.
 * After a success, non-empty headers tell the caller that a Content-Length was present, which a
 * length of 0 alone cannot show. checkRemoteFile uses the same path for a HEAD request and keeps
 * only the verdict.
 */
#include "instlogic/web/HttpClient.h"

#include <atomic>
#include <limits>
#include <optional>

#include "instlogic/engine/EngineLog.h"
#include "shim/kernel/Errors.h"

namespace instlogic {
namespace {

// Read once per request when the session is opened, so a change affects later requests only.
// Atomic because requests can run on the download worker while another thread sets it.
std::atomic<bool> gUseSystemProxy{false};

// As redirects are not followed, a 3xx answer comes back as it is and fails the 2xx check in
// parseForHttpResultOk.
constexpr DWORD kRequestFlags = 0x846CC200;  // reload, no cache write, keep connection, no
                                             // redirect, no cookies, no auth, no UI
constexpr DWORD kUrlPartLength = 260;
constexpr std::size_t kInitialHeaderBytes = 10;

// Joins two bytes, low byte first: 0x48 0x00 gives 'H'. The index counts characters and must be
// below bytes.size() / 2; callers check that first.
char16_t characterAt(const std::vector<std::uint8_t>& bytes, std::size_t index) {
  return static_cast<char16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The value of the first header line that starts with "Content-Length:" (in
// any case): blanks, then at least one digit, read up to the first non-digit.
// Nothing when no line has the name; an error for a value that is not a
// non-negative 64-bit number.
struct ContentLengthSearch {
  bool found = false;
  bool valid = false;
  std::int64_t value = 0;
};

// Compares the name only at line starts, so the same text inside another header's value does not
// count. "Content-Length: 1234" gives 1234, "Content-Length: 12x" gives 12, and "Content-Length:
// -5" is found but not valid.
ContentLengthSearch findContentLength(const std::vector<std::uint8_t>& headers) {
  static constexpr std::u16string_view kName = u"content-length:";
  const std::size_t n = headers.size() / 2;
  ContentLengthSearch result;
  for (std::size_t lineStart = 0; lineStart < n;) {
    bool match = lineStart + kName.size() <= n;
    for (std::size_t k = 0; match && k < kName.size(); ++k) {
      match = lower(characterAt(headers, lineStart + k)) == kName[k];
    }
    if (match) {
      result.found = true;
      std::size_t i = lineStart + kName.size();
      while (i < n && (characterAt(headers, i) == u' ' || characterAt(headers, i) == u'\t')) ++i;
      if (i >= n || !isDigit(characterAt(headers, i))) return result;
      std::int64_t value = 0;
      for (; i < n && isDigit(characterAt(headers, i)); ++i) {
        const int digit = characterAt(headers, i) - u'0';
        // Tested before multiplying, so value never overflows. The maximum ends in ...5807: after
        // the digits up to ...580, a 7 still passes, but an 8 lowers the bound to ...579 and is
        // rejected.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return result;
        value = value * 10 + digit;
      }
      result.valid = true;
      result.value = value;
      return result;
    }
    // The next line starts after the next LF.
    while (lineStart < n && characterAt(headers, lineStart) != u'\n') ++lineStart;
    // Steps over the LF; without one, lineStart ends beyond n and the loop stops.
    ++lineStart;
  }
  return result;
}

// Stores a new handle into its slot, closing what the slot held.
void store(HINTERNET& slot, HINTERNET handle) {
  closeInternetHandle(slot);
  slot = handle;
}

void setTimeout(HINTERNET handle, DWORD option, int timeoutMs) {
  DWORD value = static_cast<DWORD>(timeoutMs);
  InternetSetOptionW(handle, option, &value, sizeof value);
}

}  // namespace

bool getUseSystemProxy() { return gUseSystemProxy.load(); }

void setUseSystemProxy(bool useSystemProxy) { gUseSystemProxy.store(useSystemProxy); }

// Clearing the slot makes a second close do nothing, so callers can close all three slots
// whichever step failed.
void closeInternetHandle(HINTERNET& slot) {
  if (slot == nullptr) return;
  InternetCloseHandle(slot);
  slot = nullptr;
}

int httpRequest(const zelutils::CowString& url, int timeoutMs, bool head, HINTERNET& internet,
                HINTERNET& connection, HINTERNET& request, std::vector<std::uint8_t>& headers,
                std::int64_t& contentLength) {
  headers.clear();
  contentLength = 0;

  // A URL that cannot be split leaves host and path empty, so the connection
  // below fails.
  char16_t host[kUrlPartLength] = {};
  char16_t path[kUrlPartLength] = {};
  URL_COMPONENTSW parts = {};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = kUrlPartLength;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = kUrlPartLength;
  InternetCrackUrlW(url.c_str(), 0, ICU_DECODE, &parts);

  const DWORD accessType =
      getUseSystemProxy() ? INTERNET_OPEN_TYPE_PRECONFIG : INTERNET_OPEN_TYPE_DIRECT;
  store(internet, InternetOpenW(u"KorvanInstaller/3.0", accessType, nullptr, nullptr, 0));
  if (internet == nullptr) {
    logLastError(u"InternetOpen");
    return kHttpNoHandle;
  }
  // Set on the session before connecting, since handles made from it inherit its options. A
  // time-out of 0 keeps the WinINet default.
  if (timeoutMs != 0) setTimeout(internet, INTERNET_OPTION_CONNECT_TIMEOUT, timeoutMs);

  store(connection, InternetConnectW(internet, host, parts.nPort, nullptr, nullptr,
                                     INTERNET_SERVICE_HTTP, 0, 0));
  if (connection == nullptr) {
    logLastError(u"InternetConnect");
    return kHttpNoHandle;
  }
  store(request, HttpOpenRequestW(connection, head ? u"HEAD" : u"GET", path, nullptr, nullptr,
                                  nullptr, kRequestFlags, 0));
  if (request == nullptr) {
    logLastError(u"HttpOpenRequest");
    return kHttpNoHandle;
  }
  // Set before sending, so that it also covers the wait for the response headers.
  if (timeoutMs != 0) setTimeout(request, INTERNET_OPTION_RECEIVE_TIMEOUT, timeoutMs);

  if (!HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
    logLastError(u"HttpSendRequest");
    return kHttpSendFailed;
  }

  headers.resize(kInitialHeaderBytes);
  DWORD length = static_cast<DWORD>(headers.size());
  // The first buffer is too small for real headers: the call then fails and puts the needed byte
  // count into length, and the next pass has room. On success length excludes the terminator, so
  // the resize below trims it.
  while (!HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &length, nullptr)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      // Any other error empties the headers, which the status check then rejects.
      length = 0;
      break;
    }
    headers.resize(length);
  }
  headers.resize(length);

  // Headers that cannot be read leave the status unknown: never a success.
  if (!parseForHttpResultOk(headers)) {
    logHttpHeaderError(headers);
    headers.clear();
    return kHttpSendFailed;
  }
  const ContentLengthSearch search = findContentLength(headers);
  // No Content-Length is still a success: the empty headers make the download manager skip onStart
  // and judge the end of the body by the last error instead of a size.
  if (!search.found) {
    headers.clear();
    return kHttpOk;
  }
  if (!search.valid) {
    logHttpHeaderError(headers);
    headers.clear();
    return kHttpSendFailed;
  }
  contentLength = search.value;
  return kHttpOk;
}

// Skips from "HTTP" to the first blank and wants exactly three digits there, the first a 2.
// "HTTP/1.1 206 Partial Content" passes; 304, "20" and "2000" do not.
bool parseForHttpResultOk(const std::vector<std::uint8_t>& headers) {
  const std::size_t n = headers.size() / 2;
  if (n < 4) return false;
  static constexpr std::u16string_view kHttp = u"http";
  for (std::size_t i = 0; i < 4; ++i) {
    if (lower(characterAt(headers, i)) != kHttp[i]) return false;
  }
  std::size_t i = 4;
  while (i < n && characterAt(headers, i) != u' ') ++i;
  // Without a blank i is now beyond n, no digit is read and the result is false.
  ++i;
  int status = 0;
  int digits = 0;
  for (; i < n && isDigit(characterAt(headers, i)); ++i, ++digits) {
    if (digits == 3) return false;
    status = status * 10 + (characterAt(headers, i) - u'0');
  }
  return digits == 3 && status / 100 == 2;
}

bool checkRemoteFile(const zelutils::CowString& url, int timeoutMs, std::int64_t expectedSize) {
  HINTERNET internet = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  std::vector<std::uint8_t> headers;
  std::int64_t contentLength = 0;
  const int result =
      httpRequest(url, timeoutMs, true, internet, connection, request, headers, contentLength);
  headers.clear();
  headers.shrink_to_fit();
  // Closed in reverse order of opening, the request before the connection and session it was made
  // from.
  closeInternetHandle(request);
  closeInternetHandle(connection);
  closeInternetHandle(internet);
  // A missing Content-Length leaves contentLength at 0, so it fails against any expected size
  // other than 0.
  return result == kHttpOk && (expectedSize == 0 || contentLength == expectedSize);
}

}  // namespace instlogic
