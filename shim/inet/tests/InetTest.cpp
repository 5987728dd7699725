#include "shim/inet/Inet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "shim/inet/ScriptedPeer.h"
#include "shim/inet/UrlText.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Handles.h"
#include "testsupport/FakeClock.h"
#include "testsupport/LocalHttpServer.h"

namespace {

using testsupport::HttpResponse;
using testsupport::LocalHttpServer;
using testsupport::RawHttpScript;

struct Cracked {
  BOOL ok;
  DWORD error;
  std::u16string host;
  INTERNET_PORT port;
  std::u16string path;
};

Cracked crack(const std::u16string& url, DWORD flags = ICU_DECODE) {
  char16_t host[260] = {u'x'};
  char16_t path[260] = {u'x'};
  URL_COMPONENTSW parts = {};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = 260;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 260;
  parts.nPort = 1234;
  const BOOL ok = InternetCrackUrlW(url.c_str(), 0, flags, &parts);
  return {ok, GetLastError(), host, parts.nPort, path};
}

TEST(InetTest, CrackUrlSplitsHostPortAndPath) {
  struct Case {
    std::u16string url;
    std::u16string host;
    INTERNET_PORT port;
    std::u16string path;
  };
  const Case cases[] = {
      {u"http://example.org/a/b.xml", u"example.org", 80, u"/a/b.xml"},
      {u"HTTPS://example.org", u"example.org", 443, u""},
      {u"https://127.0.0.1:8443/x?y=1#frag", u"127.0.0.1", 8443, u"/x?y=1"},
      {u"http://user:secret@host:81/p%20q%C3%A9?a=%20b", u"host", 81, u"/p q\u00e9?a=%20b"},
      {u"http://host/%E9%zz%", u"host", 80, u"/\u00e9%zz%"},
      {u"http://host/%23x", u"host", 80, u"/#x"},
  };
  for (const Case& c : cases) {
    Cracked result = crack(c.url);
    EXPECT_TRUE(result.ok) << std::string(c.url.begin(), c.url.end());
    EXPECT_EQ(result.host, c.host);
    EXPECT_EQ(result.port, c.port);
    EXPECT_EQ(result.path, c.path);
  }
  EXPECT_EQ(crack(u"http://host/p%20q", 0).path, u"/p%20q");
}

TEST(InetTest, CrackUrlFailureLeavesEveryPartEmpty) {
  const std::u16string longPath = u"http://host/" + std::u16string(300, u'a');
  const std::pair<std::u16string, DWORD> cases[] = {
      {u"ftp://host/x", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {u"no scheme at all", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {u"http:/host/x", ERROR_INTERNET_INVALID_URL},
      {u"http:///x", ERROR_INTERNET_INVALID_URL},
      {u"http://host:99999/x", ERROR_INTERNET_INVALID_URL},
      {u"http://host/a\r\nX-Injected: 1", ERROR_INTERNET_INVALID_URL},
      {longPath, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const auto& [url, error] : cases) {
    Cracked result = crack(url);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, error);
    EXPECT_EQ(result.host, u"");
    EXPECT_EQ(result.path, u"");
    EXPECT_EQ(result.port, 0);
  }
}

TEST(InetTest, RequestTargetEscapesWhatCannotStandInARequestLine) {
  EXPECT_EQ(shim::inet::requestTarget(u"/a b#c\u00e9\x7f%25?q=1&r"),
            "/a%20b%23c%C3%A9%7F%25?q=1&r");
  EXPECT_EQ(shim::inet::requestTarget(u""), "/");
  EXPECT_EQ(shim::inet::requestTarget(u"x\ty"), "/x%09y");
}

TEST(InetTest, HandlesAreCheckedAndClosedOnce) {
  HINTERNET session = InternetOpenW(u"agent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(InternetOpenW(u"agent", INTERNET_OPEN_TYPE_PROXY, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // A session is not a connection; CloseHandle does not close internet handles.
  EXPECT_EQ(HttpOpenRequestW(session, u"GET", u"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(session));

  for (const char16_t* host : {u"", u"bad host", u"[::1]", u"a/b"}) {
    EXPECT_EQ(InternetConnectW(session, host, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_URL);
  }
  EXPECT_EQ(InternetConnectW(session, u"host", 0, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0),
            nullptr);
  HINTERNET connection = InternetConnectW(session, u"korvan.invalid", 80, nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(HttpOpenRequestW(connection, u"POST", u"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  HINTERNET request =
      HttpOpenRequestW(connection, u"GET", u"/", nullptr, nullptr, nullptr, 0x846CC200, 0);
  ASSERT_NE(request, nullptr);

  DWORD value = 5;
  EXPECT_FALSE(InternetSetOptionW(request, 99, &value, sizeof value));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_OPTION);
  EXPECT_FALSE(InternetSetOptionW(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &value, 2));
  EXPECT_TRUE(InternetSetOptionW(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &value, sizeof value));

  // Nothing to read or query before the request was sent.
  DWORD length = 0;
  EXPECT_FALSE(HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);

  EXPECT_TRUE(InternetCloseHandle(request));
  EXPECT_TRUE(InternetCloseHandle(connection));
  EXPECT_TRUE(InternetCloseHandle(session));
  EXPECT_FALSE(InternetCloseHandle(session));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The three handles of one request to the local server.
class Transfer {
 public:
  Transfer(const LocalHttpServer& server, const std::string& target, DWORD receiveTimeout = 0,
           const char16_t* verb = u"GET", DWORD accessType = INTERNET_OPEN_TYPE_DIRECT) {
    session_ = InternetOpenW(u"KorvanInstaller/3.0", accessType, nullptr, nullptr, 0);
    connection_ = InternetConnectW(session_, u"127.0.0.1", server.port(), nullptr, nullptr,
                                   INTERNET_SERVICE_HTTP, 0, 0);
    const std::u16string object(target.begin(), target.end());
    request_ = HttpOpenRequestW(connection_, verb, object.c_str(), nullptr, nullptr, nullptr,
                                0x846CC200, 0);
    if (receiveTimeout != 0) {
      InternetSetOptionW(request_, INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveTimeout,
                         sizeof receiveTimeout);
    }
  }
  ~Transfer() {
    InternetCloseHandle(request_);
    InternetCloseHandle(connection_);
    InternetCloseHandle(session_);
  }

  HINTERNET request() const { return request_; }

  // Sends; the last error (0 on success).
  DWORD send() { return HttpSendRequestW(request_, nullptr, 0, nullptr, 0) ? 0 : GetLastError(); }

  // Reads the body to its end in reads of `step` bytes, checking every
  // InternetQueryDataAvailable on the way; the last error that stopped it.
  DWORD readBody(std::string& body, DWORD step = 1000) {
    for (;;) {
      DWORD available = 0;
      if (!InternetQueryDataAvailable(request_, &available, 0, 0)) return GetLastError();
      EXPECT_LE(available, 64u * 1024u);
      if (available == 0) return GetLastError();
      std::string piece(step, '\0');
      DWORD read = 0;
      if (!InternetReadFile(request_, piece.data(), step, &read)) return GetLastError();
      if (read == 0) return 0;
      body.append(piece, 0, read);
    }
  }

  std::string rawHeaders() {
    DWORD length = 4;
    std::vector<char16_t> text(2);
    while (!HttpQueryInfoW(request_, HTTP_QUERY_RAW_HEADERS_CRLF, text.data(), &length, nullptr)) {
      EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
      EXPECT_EQ(length % 2, 0u);
      text.resize(length / 2);
    }
    EXPECT_EQ(text[length / 2], 0);
    return shim::toUtf8(std::u16string_view(text.data(), length / 2));
  }

 private:
  HINTERNET session_ = nullptr;
  HINTERNET connection_ = nullptr;
  HINTERNET request_ = nullptr;
};

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

TEST(InetTest, RawHeadersComeThroughTheBufferProtocolInWindows1252) {
  LocalHttpServer server;
  HttpResponse response;
  response.headers = {{"X-Name", "caf\xe9"}};
  response.body = "abc";
  server.serve("/h", response);
  Transfer transfer(server, "/h");
  ASSERT_EQ(transfer.send(), 0u);
  EXPECT_EQ(transfer.rawHeaders(),
            "HTTP/1.1 200 OK\r\nX-Name: caf\u00e9\r\nContent-Length: 3\r\n\r\n");
}

TEST(InetTest, BodiesArriveByteExactWhateverTheirFraming) {
  LocalHttpServer server;
  const std::string body = pattern(200000);
  HttpResponse chunked;
  chunked.framing = HttpResponse::Framing::Chunked;
  chunked.pieceSize = 7000;
  chunked.body = body;
  HttpResponse closed;
  closed.framing = HttpResponse::Framing::Close;
  closed.body = body;
  HttpResponse slow;
  slow.body = pattern(3000);
  slow.pieceSize = 500;
  slow.pause = std::chrono::milliseconds(5);
  server.serve("/chunked", chunked);
  server.serve("/closed", closed);
  server.serve("/slow", slow);
  server.serveBytes("/plain", body);
  server.serveBytes("/empty", "");

  for (const char* target : {"/chunked", "/closed", "/slow", "/plain", "/empty"}) {
    for (DWORD step : {1u, 4096u, 100000u}) {
      if (step == 1 && std::string(target) != "/slow") continue;
      Transfer transfer(server, target);
      ASSERT_EQ(transfer.send(), 0u) << target;
      std::string received;
      EXPECT_EQ(transfer.readBody(received, step), 0u) << target;
      const std::string& expected = std::string(target) == "/slow"    ? slow.body
                                    : std::string(target) == "/empty" ? std::string()
                                                                      : body;
      EXPECT_TRUE(received == expected) << target << " " << received.size();
    }
  }
}

TEST(InetTest, HeadHasNoBody) {
  LocalHttpServer server;
  server.serveBytes("/f", "12345");
  Transfer transfer(server, "/f", 0, u"HEAD");
  ASSERT_EQ(transfer.send(), 0u);
  EXPECT_EQ(transfer.rawHeaders(), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
  std::string body;
  EXPECT_EQ(transfer.readBody(body), 0u);
  EXPECT_EQ(body, "");
  EXPECT_EQ(server.requests().at(0).substr(0, 7), "HEAD /f");
}

TEST(InetTest, NoByteBeyondTheAnnouncedLengthOrWhatWasSent) {
  LocalHttpServer server;
  server.serveRaw("/long", {{{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n0123456789"}}});
  server.serveRaw("/huge", {{{"HTTP/1.1 200 OK\r\nContent-Length: 900000000000\r\n\r\nabc"}}});
  {
    Transfer transfer(server, "/long");
    ASSERT_EQ(transfer.send(), 0u);
    std::string body;
    EXPECT_EQ(transfer.readBody(body), 0u);
    EXPECT_EQ(body, "0123");
  }
  {
    // A short body ends cleanly; the caller's size check judges it.
    Transfer transfer(server, "/huge");
    ASSERT_EQ(transfer.send(), 0u);
    std::string body;
    EXPECT_EQ(transfer.readBody(body, 1 << 20), 0u);
    EXPECT_EQ(body, "abc");
  }
}

TEST(InetTest, BrokenResponsesFailWithTheirCodes) {
  LocalHttpServer server;
  const std::string fortyK(40 * 1024, 'a');
  server.serveRaw("/http09", {{{"just bytes\r\n\r\n"}}});
  server.serveRaw("/ftp", {{{"FTP/1.0 200 OK\r\n\r\n"}}});
  server.serveRaw("/two-lengths",
                  {{{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"}}});
  server.serveRaw("/huge-headers",
                  {{{"HTTP/1.1 200 OK\r\n"}, {"X-A: " + fortyK + "\r\n", {}, 2}, {"\r\n"}}});
  server.serveRaw("/nothing", {});
  server.serveRaw("/bad-chunk",
                  {{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\n"}}});
  server.serveRaw("/cut-chunk",
                  {{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"}}});
  for (const char* target : {"/http09", "/ftp", "/two-lengths", "/huge-headers", "/nothing"}) {
    Transfer transfer(server, target);
    EXPECT_EQ(transfer.send(), ERROR_HTTP_INVALID_SERVER_RESPONSE) << target;
  }
  for (const char* target : {"/bad-chunk", "/cut-chunk"}) {
    Transfer transfer(server, target);
    ASSERT_EQ(transfer.send(), 0u) << target;
    std::string body;
    EXPECT_EQ(transfer.readBody(body), ERROR_INTERNET_CONNECTION_ABORTED) << target;
  }

  // Nobody listens on a port that was just released.
  std::uint16_t freePort;
  {
    LocalHttpServer gone;
    freePort = gone.port();
  }
  HINTERNET session = InternetOpenW(u"a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET connection = InternetConnectW(session, u"127.0.0.1", freePort, nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestW(connection, u"GET", u"/", nullptr, nullptr, nullptr, 0, 0);
  EXPECT_FALSE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
  for (HINTERNET h : {request, connection, session}) InternetCloseHandle(h);
}

TEST(InetTest, SilentAndDrippingServersTimeOutOnTheFakeClock) {
  LocalHttpServer server;
  server.serveRaw("/silent", {{}, true});
  server.serveRaw("/endless-fast", {{{"HTTP/1.1 200 OK\r\n"}, {"X-A: b\r\n", {}, 0}}});
  server.serveRaw("/dripping",
                  {{{"HTTP/1.1 200 OK\r\n"}, {"X-A: b\r\n", std::chrono::milliseconds(20), 0}}});
  server.serveRaw("/stalled-body", {{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"}}, true});

  testsupport::FakeClock clock;
  clock.install();
  for (const auto& [target, error] :
       {std::pair{"/silent", ERROR_INTERNET_TIMEOUT},
        std::pair{"/endless-fast", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        std::pair{"/dripping", ERROR_INTERNET_TIMEOUT}}) {
    Transfer transfer(server, target, 8000);
    EXPECT_EQ(transfer.send(), error) << target;
  }
  Transfer transfer(server, "/stalled-body", 8000);
  ASSERT_EQ(transfer.send(), 0u);
  std::string body;
  EXPECT_EQ(transfer.readBody(body, 10), ERROR_INTERNET_TIMEOUT);
  EXPECT_EQ(body, "abc");
}

// A fake clock runs twenty times faster than real time while a request
// waits; a peer that answers within a second of real time is still heard.
TEST(InetTest, AFakeClockGivesALatePeerRealTime) {
  LocalHttpServer server;
  server.serveRaw("/late", {{{"", std::chrono::milliseconds(1000)},
                             {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"}}});
  testsupport::FakeClock clock;
  clock.install();
  Transfer transfer(server, "/late", 8000);
  ASSERT_EQ(transfer.send(), 0u);
  std::string body;
  EXPECT_EQ(transfer.readBody(body, 10), 0u);
  EXPECT_EQ(body, "hi");
}

TEST(InetTest, ARealTimeOutFires) {
  LocalHttpServer server;
  server.serveRaw("/silent", {{}, true});
  Transfer transfer(server, "/silent", 200);
  EXPECT_EQ(transfer.send(), ERROR_INTERNET_TIMEOUT);
}

TEST(InetTest, RedirectedTransfersReachTheScriptedPeer) {
  shim::ScriptedPeer peer;
  ASSERT_TRUE(peer.listening());
  peer.answerNext("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
  shim::setHttpConnectionRedirect(peer.name());
  LocalHttpServer unused;
  {
    Transfer transfer(unused, "/x");
    EXPECT_EQ(transfer.send(), 0u);
    std::string body;
    EXPECT_EQ(transfer.readBody(body), 0u);
    EXPECT_EQ(body, "hi");
  }
  shim::setHttpConnectionRedirect("");
  EXPECT_EQ(peer.join().substr(0, 15), "GET /x HTTP/1.1");
  EXPECT_TRUE(unused.requests().empty());
}

}  // namespace

TEST(InetTest, ConnectionCheckConnectsToTheHostAndPortOnly) {
  std::u16string closed;
  {
    LocalHttpServer server;
    const std::u16string address =
        u"http://127.0.0.1:" + shim::fromUtf8(std::to_string(server.port())) + u"/any/path";
    EXPECT_TRUE(InternetCheckConnectionW(address.c_str(), FLAG_ICC_FORCE_CONNECTION, 0));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    closed = address;
  }
  EXPECT_FALSE(InternetCheckConnectionW(closed.c_str(), FLAG_ICC_FORCE_CONNECTION, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
  EXPECT_FALSE(InternetCheckConnectionW(u"no address", FLAG_ICC_FORCE_CONNECTION, 0));
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(InternetCheckConnectionW(nullptr, FLAG_ICC_FORCE_CONNECTION, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  const std::uint64_t attempts = shim::internetAttemptConnectCount();
  EXPECT_EQ(InternetAttemptConnect(0), ERROR_SUCCESS);
  EXPECT_EQ(shim::internetAttemptConnectCount(), attempts + 1);
}

TEST(InetTest, ConnectedStateNamesAProxyFromTheEnvironment) {
  const char* old = std::getenv("http_proxy");
  const std::string kept = old != nullptr ? old : "";
  for (const char* proxy : {"http://127.0.0.1:3128", ""}) {
    setenv("http_proxy", proxy, 1);
    DWORD flags = 0xFF;
    const BOOL connected = InternetGetConnectedState(&flags, 0);
    EXPECT_EQ((flags & INTERNET_CONNECTION_PROXY) != 0, proxy[0] != '\0') << proxy;
    // Connected exactly when a network interface other than loopback is up.
    EXPECT_EQ(connected != FALSE, (flags & INTERNET_CONNECTION_LAN) != 0);
    if (!connected) {
      EXPECT_EQ(GetLastError(), ERROR_NOT_CONNECTED);
    }
  }
  if (old != nullptr) {
    setenv("http_proxy", kept.c_str(), 1);
  } else {
    unsetenv("http_proxy");
  }
}
