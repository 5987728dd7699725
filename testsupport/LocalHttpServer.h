// A small HTTP server for tests (and for the demo, as the program
// local_http_server serving a folder). It listens on 127.0.0.1 only, on a
// port the system chooses, and never connects anywhere. It answers each
// connection's one request from its named responses, else from the files of a
// host folder, else with 404, and records the raw bytes of every request.
// Responses can be framed by Content-Length, chunked or by closing the
// connection, sent slowly or cut off; a raw script of bytes plays hostile
// servers. The destructor closes every open connection at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpResponse {
  enum class Framing { ContentLength, Chunked, Close };

  int status = 200;
  std::string reason = "OK";
  // Sent as given, after the status line; the framing header (Content-Length
  // or Transfer-Encoding) is added unless addFramingHeader is false.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Framing framing = Framing::ContentLength;
  bool addFramingHeader = true;
  // Sending: pieces of this many bytes (0: all at once) with a pause between,
  // and the connection closed after this many bytes of the whole response.
  std::size_t pieceSize = 0;
  std::chrono::milliseconds pause{0};
  std::optional<std::size_t> cutAfter;
};

// Bytes sent exactly as given, for responses no real server sends.
struct RawHttpScript {
  struct Step {
    std::string bytes;
    std::chrono::milliseconds pauseAfter{0};
    std::size_t repeat = 1;  // 0: forever (until the client or the server closes)
  };
  std::vector<Step> steps;
  // After the steps: keep the connection open and silent instead of closing.
  bool holdOpen = false;
};

class LocalHttpServer {
 public:
  LocalHttpServer();
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by the target.
  std::string url(const std::string& target) const;

  // Named responses, matched against the request's path and query exactly
  // (for an absolute-form request line, the part after the host).
  void serve(const std::string& target, HttpResponse response);
  void serveBytes(const std::string& target, std::string body);
  void serveRaw(const std::string& target, RawHttpScript script);
  // The answer to HEAD requests for the target, before any other: a server
  // whose HEAD answer and GET answer disagree.
  void serveHead(const std::string& target, HttpResponse response);
  // Files of a host folder answer the targets that have no named response; a
  // folder named without its trailing "/" answers 301.
  void serveFolder(std::filesystem::path folder);

  // The raw bytes of each request received so far (request line and headers).
  std::vector<std::string> requests() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace testsupport
