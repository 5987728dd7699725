#include "shim/inet/UrlText.h"

#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"

namespace shim::inet {
namespace {

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Appends the bytes as UTF-8 when they are valid UTF-8, else as Windows-1252
// (which maps every byte).
void appendDecodedBytes(const std::string& bytes, std::u16string& out) {
  const int size = static_cast<int>(bytes.size());
  for (UINT codePage : {CP_UTF8, CP_WINDOWS_1252}) {
    const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int needed = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
    if (needed <= 0) continue;
    std::u16string decoded(static_cast<std::size_t>(needed), u'\0');
    MultiByteToWideChar(codePage, flags, bytes.data(), size, decoded.data(), needed);
    out += decoded;
    return;
  }
}

void appendEscaped(unsigned char byte, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

}  // namespace

std::u16string decodeEscapes(std::u16string_view text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string run;
    while (i + 2 < text.size() && text[i] == u'%' && hexValue(text[i + 1]) >= 0 &&
           hexValue(text[i + 2]) >= 0) {
      run.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 3;
    }
    if (!run.empty()) {
      appendDecodedBytes(run, out);
      continue;
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

std::optional<UrlParts> splitUrl(std::u16string_view url, DWORD& error) {
  UrlParts parts;
  const std::size_t colon = url.find(u':');
  if (colon == std::u16string_view::npos || colon == 0) {
    error = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    return std::nullopt;
  }
  parts.scheme = std::u16string(url.substr(0, colon));
  if (equalsIgnoringCase(parts.scheme, u"http")) {
    parts.schemeNumber = INTERNET_SCHEME_HTTP;
    parts.port = INTERNET_DEFAULT_HTTP_PORT;
  } else if (equalsIgnoringCase(parts.scheme, u"https")) {
    parts.schemeNumber = INTERNET_SCHEME_HTTPS;
    parts.port = INTERNET_DEFAULT_HTTPS_PORT;
  } else {
    error = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    return std::nullopt;
  }
  std::u16string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != u"//") {
    error = ERROR_INTERNET_INVALID_URL;
    return std::nullopt;
  }
  rest.remove_prefix(2);
  for (char16_t c : rest) {
    if (c < 0x20 || c == 0x7F) {  // no control character ever reaches a request
      error = ERROR_INTERNET_INVALID_URL;
      return std::nullopt;
    }
  }
  const std::size_t authorityEnd = rest.find_first_of(u"/?#");
  std::u16string_view authority = rest.substr(0, authorityEnd);
  std::u16string_view tail =
      authorityEnd == std::u16string_view::npos ? std::u16string_view() : rest.substr(authorityEnd);

  const std::size_t at = authority.rfind(u'@');
  if (at != std::u16string_view::npos) {
    std::u16string_view user = authority.substr(0, at);
    const std::size_t userColon = user.find(u':');
    parts.userName = std::u16string(user.substr(0, userColon));
    if (userColon != std::u16string_view::npos) {
      parts.password = std::u16string(user.substr(userColon + 1));
    }
    authority.remove_prefix(at + 1);
  }
  const std::size_t portColon = authority.rfind(u':');
  if (portColon != std::u16string_view::npos && authority.find(u']') == std::u16string_view::npos) {
    std::u16string_view digits = authority.substr(portColon + 1);
    if (!digits.empty()) {
      std::uint32_t port = 0;
      for (char16_t c : digits) {
        if (c < u'0' || c > u'9' || port > 65535) {
          error = ERROR_INTERNET_INVALID_URL;
          return std::nullopt;
        }
        port = port * 10 + static_cast<std::uint32_t>(c - u'0');
      }
      if (port == 0 || port > 65535) {
        error = ERROR_INTERNET_INVALID_URL;
        return std::nullopt;
      }
      parts.port = static_cast<INTERNET_PORT>(port);
    }
    authority = authority.substr(0, portColon);
  }
  if (authority.empty()) {
    error = ERROR_INTERNET_INVALID_URL;
    return std::nullopt;
  }
  parts.host = std::u16string(authority);

  tail = tail.substr(0, tail.find(u'#'));
  const std::size_t question = tail.find(u'?');
  parts.path = std::u16string(tail.substr(0, question));
  if (question != std::u16string_view::npos) parts.query = std::u16string(tail.substr(question));
  return parts;
}

std::string requestTarget(std::u16string_view object) {
  std::string out;
  if (object.empty() || object.front() != u'/') out.push_back('/');
  for (char c : shim::toUtf8(object)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || byte == '#') {
      appendEscaped(byte, out);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool isPlainHostName(std::u16string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (char16_t c : host) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                    (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace shim::inet
