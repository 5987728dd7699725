/*
 * Answers HTTP requests on a loopback port from one background thread that runs an io_context. The
 * accept coroutine starts a session coroutine for each connection; a session reads one request
 * header, records it, picks an answer, then plays a raw script or sends an encoded response.
 * Callers on other threads set answers and read the recorded requests through State, whose mutex
 * guards both. Answers are looked up per request, so they can be added or replaced while the
 * server runs.
 */
#include "testsupport/LocalHttpServer.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <variant>

namespace testsupport {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

// The largest request accepted; a longer one is answered by closing.
constexpr std::size_t kMaxRequestBytes = 64 * 1024;

using Answer = std::variant<HttpResponse, RawHttpScript>;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hex digits after it is kept as it stands, so "%2" and "%zz" pass through
// unchanged; "%2e" gives 2 * 16 + 14 = 46, a ".".
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The path and query of a request target in origin or absolute form.
std::string originTarget(std::string_view target) {
  const std::size_t scheme = target.find("://");
  if (scheme != std::string_view::npos && target.front() != '/') {
    const std::size_t path = target.find('/', scheme + 3);
    return path == std::string_view::npos ? "/" : std::string(target.substr(path));
  }
  return std::string(target);
}

HttpResponse statusOnly(int status, std::string reason) {
  HttpResponse response;
  response.status = status;
  response.reason = std::move(reason);
  return response;
}

// A file of the folder, or 301 for a folder without its "/", or 404. Paths
// with ".." components are refused.
HttpResponse fromFolder(const std::filesystem::path& folder, const std::string& target) {
  // Decoding comes before the check for "..", so that "%2e%2e" is refused as well.
  std::string path = percentDecoded(target.substr(0, target.find('?')));
  // The leading "/" has to go: joining an absolute path to the folder would replace the folder
  // instead of extending it.
  std::filesystem::path relative = std::filesystem::path(path).relative_path();
  for (const auto& part : relative) {
    if (part == "..") return statusOnly(404, "Not Found");
  }
  const std::filesystem::path file = folder / relative;
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) {
    // There is no listing or index page, so a folder named with its "/" has nothing to send.
    if (!path.empty() && path.back() == '/') return statusOnly(404, "Not Found");
    HttpResponse response = statusOnly(301, "Moved Permanently");
    response.headers.emplace_back("Location", path + "/");
    return response;
  }
  std::ifstream in(file, std::ios::binary);
  if (!std::filesystem::is_regular_file(file, error) || !in) return statusOnly(404, "Not Found");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  HttpResponse response;
  response.body = bytes.str();
  return response;
}

// The whole response as bytes (a HEAD answer without its body).
std::string encoded(const HttpResponse& response, bool head) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  if (response.addFramingHeader) {
    if (response.framing == HttpResponse::Framing::ContentLength) {
      out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    } else if (response.framing == HttpResponse::Framing::Chunked) {
      out += "Transfer-Encoding: chunked\r\n";
    }
  }
  out += "\r\n";
  // A HEAD answer still announces the length of the body that it leaves out.
  if (head) return out;
  if (response.framing != HttpResponse::Framing::Chunked) return out + response.body;
  // With pieceSize 4 a body of 10 bytes becomes chunks of 4, 4 and 2. An empty body skips the loop
  // and sends the closing zero chunk alone, since a chunk of size 0 would end the body.
  const std::size_t chunk = response.pieceSize > 0 ? response.pieceSize : response.body.size();
  for (std::size_t at = 0; at < response.body.size(); at += chunk) {
    const std::size_t n = std::min(chunk, response.body.size() - at);
    std::ostringstream size;
    // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
    size << std::hex << n;
    out += size.str() + "\r\n" + response.body.substr(at, n) + "\r\n";
  }
  return out + "0\r\n\r\n";
}

}  // namespace

// The mutex guards the members declared below it, which callers and the server thread share. The
// context stands before the acceptor because the acceptor is built on it and must be destroyed
// first.
struct LocalHttpServer::State {
  asio::io_context io;
  tcp::acceptor acceptor{io};

  std::mutex mutex;
  std::map<std::string, Answer> answers;
  std::map<std::string, HttpResponse> headAnswers;
  std::optional<std::filesystem::path> folder;
  std::vector<std::string> requests;

  asio::awaitable<void> acceptLoop();
  asio::awaitable<void> session(tcp::socket socket);
  asio::awaitable<void> play(tcp::socket& socket, const RawHttpScript& script);
  asio::awaitable<void> send(tcp::socket& socket, const HttpResponse& response, bool head);
  asio::awaitable<void> pause(std::chrono::milliseconds duration);
  asio::awaitable<void> waitForClose(tcp::socket& socket);
};

asio::awaitable<void> LocalHttpServer::State::acceptLoop() {
  for (;;) {
    tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
    // The session takes the socket by value, as it runs on after this loop has gone back to
    // accepting.
    asio::co_spawn(io, session(std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> LocalHttpServer::State::pause(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) co_return;
  asio::steady_timer timer(io, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> LocalHttpServer::State::waitForClose(tcp::socket& socket) {
  char sink[4096];
  // The loop has no exit of its own: the end of the stream or an error makes the read throw, which
  // session catches. Nothing after a call of this coroutine runs.
  for (;;) co_await socket.async_read_some(asio::buffer(sink), asio::use_awaitable);
}

asio::awaitable<void> LocalHttpServer::State::play(tcp::socket& socket,
                                                   const RawHttpScript& script) {
  for (const RawHttpScript::Step& step : script.steps) {
    // A repeat of 0 keeps the condition true, so such a step ends only when a write throws or the
    // server stops.
    for (std::size_t i = 0; step.repeat == 0 || i < step.repeat; ++i) {
      co_await asio::async_write(socket, asio::buffer(step.bytes), asio::use_awaitable);
      co_await pause(step.pauseAfter);
    }
  }
  if (script.holdOpen) co_await waitForClose(socket);
}

asio::awaitable<void> LocalHttpServer::State::send(tcp::socket& socket,
                                                   const HttpResponse& response, bool head) {
  std::string bytes = encoded(response, head);
  // The cut counts the status line and headers too, so a small value ends the response inside its
  // header and 0 sends nothing. A value at or beyond the length has no effect.
  if (response.cutAfter && *response.cutAfter < bytes.size()) bytes.resize(*response.cutAfter);
  const std::size_t piece = response.pieceSize > 0 ? response.pieceSize : bytes.size();
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    // The pause lies between pieces, not before the first: 250 bytes in pieces of 100 go out as
    // 100, 100 and 50 with two pauses.
    if (at > 0) co_await pause(response.pause);
    const std::size_t n = std::min(piece, bytes.size() - at);
    co_await asio::async_write(socket, asio::buffer(bytes.data() + at, n), asio::use_awaitable);
  }
}

asio::awaitable<void> LocalHttpServer::State::session(tcp::socket socket) {
  try {
    std::string received;
    // The limit makes the read fail once this many bytes hold no blank line; the exception then
    // ends the session and closes the socket.
    auto buffer = asio::dynamic_buffer(received, kMaxRequestBytes);
    const std::size_t headerEnd =
        co_await asio::async_read_until(socket, buffer, "\r\n\r\n", asio::use_awaitable);
    // The read may have taken in bytes beyond the blank line; only the request line and headers
    // are kept.
    std::string request = received.substr(0, headerEnd);

    http::request_parser<http::empty_body> parser;
    boost::system::error_code error;
    parser.put(asio::buffer(request), error);
    // A request that does not parse is dropped without an answer and does not appear in
    // requests().
    if (error || !parser.is_header_done()) co_return;
    const auto& message = parser.get();
    const bool head = message.method() == http::verb::head;
    const std::string target = originTarget(std::string(message.target()));

    // The answer is a copy, so the lock is released before the first co_await of the sending, and
    // a later serve cannot change a response under way.
    Answer answer = statusOnly(404, "Not Found");
    {
      std::lock_guard lock(mutex);
      // Recorded before anything is sent, so a client that has its answer finds its request in
      // requests().
      requests.push_back(request);
      // A HEAD request without an answer of its own falls through to the named one, then to the
      // folder.
      if (auto headAnswer = headAnswers.find(target); head && headAnswer != headAnswers.end()) {
        answer = headAnswer->second;
      } else if (auto it = answers.find(target); it != answers.end()) {
        answer = it->second;
      } else if (folder) {
        answer = fromFolder(*folder, target);
      }
    }
    if (const auto* script = std::get_if<RawHttpScript>(&answer)) {
      co_await play(socket, *script);
    } else {
      co_await send(socket, std::get<HttpResponse>(answer), head);
    }
    // Ending the sending side marks the end of a body framed by closing. The error code keeps a
    // client that has already gone from causing a throw.
    socket.shutdown(tcp::socket::shutdown_send, error);
    // Let the client read everything and close first, so that the last bytes
    // are not lost to a reset.
    co_await waitForClose(socket);
  } catch (const boost::system::system_error&) {
    // The client closed or the server is stopping.
  }
}

LocalHttpServer::LocalHttpServer() : state_(std::make_unique<State>()) {
  // Port 0 lets the system choose a free one, which local_endpoint reports after the bind.
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  port_ = state_->acceptor.local_endpoint().port();
  // The accept must be queued before the thread starts, because run returns at once when the
  // context has no work.
  asio::co_spawn(state_->io, state_->acceptLoop(), asio::detached);
  thread_ = std::thread([this] { state_->io.run(); });
}

LocalHttpServer::~LocalHttpServer() {
  // The thread must be joined before state_ is destroyed, as it runs on the context inside it.
  state_->io.stop();
  thread_.join();
  // Destroying the context closes every open connection with its session.
}

std::string LocalHttpServer::url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

void LocalHttpServer::serve(const std::string& target, HttpResponse response) {
  std::lock_guard lock(state_->mutex);
  // Responses and raw scripts share this map, so the last call for a target wins, whichever kind
  // it is.
  state_->answers.insert_or_assign(target, std::move(response));
}

void LocalHttpServer::serveBytes(const std::string& target, std::string body) {
  HttpResponse response;
  response.body = std::move(body);
  serve(target, std::move(response));
}

void LocalHttpServer::serveRaw(const std::string& target, RawHttpScript script) {
  std::lock_guard lock(state_->mutex);
  state_->answers.insert_or_assign(target, std::move(script));
}

void LocalHttpServer::serveHead(const std::string& target, HttpResponse response) {
  std::lock_guard lock(state_->mutex);
  state_->headAnswers.insert_or_assign(target, std::move(response));
}

void LocalHttpServer::serveFolder(std::filesystem::path folder) {
  std::lock_guard lock(state_->mutex);
  state_->folder = std::move(folder);
}

std::vector<std::string> LocalHttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

}  // namespace testsupport
