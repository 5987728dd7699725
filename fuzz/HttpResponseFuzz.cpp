// The HTTP client on an arbitrary server response: the input is everything
// the server sends, written from a second thread by a scripted peer on an
// abstract Unix socket that the client's transfer is redirected to (no
// network, no port). httpRequest must give 0, 1 or 2, and reading the body to
// its end never yields more bytes than the input holds. The stand-in's calls
// (last errors, the diagnostic log, the device's profile) go to a scratch
// device of the harness's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "instlogic/web/HttpClient.h"
#include "shim/inet/ScriptedPeer.h"

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  static shim::ScriptedPeer peer;
  if (!peer.listening()) std::abort();
  shim::setHttpConnectionRedirect(peer.name());
  peer.answerNext(std::string(reinterpret_cast<const char*>(data), size));

  HINTERNET internet = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  std::vector<std::uint8_t> headers;
  std::int64_t contentLength = 0;
  const int result = instlogic::httpRequest(u"http://127.0.0.1:8080/x", 8000, false, internet,
                                            connection, request, headers, contentLength);
  check(result == 0 || result == 1 || result == 2);
  std::size_t total = 0;
  if (result == 0) {
    std::vector<std::uint8_t> buffer(4096);
    DWORD read = 0;
    while (InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read) &&
           read > 0) {
      total += read;
      check(total <= size);
    }
  }
  instlogic::closeInternetHandle(request);
  instlogic::closeInternetHandle(connection);
  instlogic::closeInternetHandle(internet);
  peer.join();
  return 0;
}
