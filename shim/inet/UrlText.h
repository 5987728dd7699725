// Text helpers of the internet stand-in: the URL split of InternetCrackUrlW
// and the escaping of a request target.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shim/inet/Inet.h"

namespace shim::inet {

struct UrlParts {
  std::u16string scheme;
  INTERNET_SCHEME schemeNumber = INTERNET_SCHEME_UNKNOWN;
  std::u16string userName;
  std::u16string password;
  std::u16string host;
  INTERNET_PORT port = 0;
  std::u16string path;   // from the first "/" up to any "?" or "#"
  std::u16string query;  // from "?" up to any "#"
};

// Splits an absolute "http" or "https" URL; the error code on failure.
std::optional<UrlParts> splitUrl(std::u16string_view url, DWORD& error);

// Decodes "%xx" escapes: the bytes of a run of escapes are read as UTF-8 when
// they form it, else each as Windows-1252. A "%" without two hex digits stays.
std::u16string decodeEscapes(std::u16string_view text);

// The request target as it goes on the wire: control characters, the space,
// DEL, "#" and every non-ASCII character (as UTF-8) escaped as "%xx"; an
// empty target becomes "/", one without a leading "/" gets one.
std::string requestTarget(std::u16string_view object);

// True for a DNS name (letters, digits, "-" and ".") or an IPv4 literal.
bool isPlainHostName(std::u16string_view host);

}  // namespace shim::inet
