/*
 * Runs the HTTP client against servers on the local machine and checks what it sends, what it
 * reports and what it logs. The tests that use the network set up answers on a server, send
 * through request() or checkRemoteFile(), and then compare the Outcome or the raw requests that
 * the server recorded. Answers have to be registered before the request that needs them. The proxy
 * switch outlives a single request, so the test that turns it on also turns it off. The last test
 * runs the same checks against Python's own server, to show that the local one behaves like a real
 * server.
 */
#include "instlogic/web/HttpClient.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/LocalHttpServer.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PythonHttpServer.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using testsupport::HttpResponse;
using testsupport::LocalHttpServer;
using testsupport::LogCapture;
using testsupport::PythonHttpServer;
using testsupport::ScopedEnvironment;

using testsupport::utf16Bytes;

zelutils::CowString wide(const std::string& text) {
  const std::u16string chars(text.begin(), text.end());
  return zelutils::CowString(chars.data(), static_cast<int>(chars.size()));
}

// Keeps the low byte of each little-endian UTF-16 unit, so 48 00 54 00 becomes "HT", which suits
// ASCII header text. The bound i + 1 < size() leaves out an odd last byte and does not wrap around
// for an empty vector, as size() - 1 would.
std::string narrow(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(static_cast<char>(bytes[i]));
  return text;
}

// One request with its handles closed afterwards, as the callers do.
struct Outcome {
  // Starts at -1, as contentLength does, to tell an output that the client left alone from a real
  // 0.
  int result = -1;
  std::int64_t contentLength = -1;
  std::vector<std::uint8_t> headers;
  std::string body;
};

Outcome request(const std::string& url, bool head = false, int timeoutMs = 8000,
                bool readBody = false) {
  HINTERNET internet = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET handle = nullptr;
  Outcome outcome;
  outcome.result = httpRequest(wide(url), timeoutMs, head, internet, connection, handle,
                               outcome.headers, outcome.contentLength);
  if (readBody && outcome.result == kHttpOk) {
    char buffer[4096];
    DWORD read = 0;
    // InternetReadFile reports the end of the data as success with zero bytes read, hence the two
    // conditions. A failed read ends the loop too and shows up just as a short body.
    while (InternetReadFile(handle, buffer, sizeof buffer, &read) && read > 0) {
      outcome.body.append(buffer, read);
    }
  }
  // Closes the request before its connection and the connection before the session. This also runs
  // after failures, when the later handles may still be null.
  closeInternetHandle(handle);
  closeInternetHandle(connection);
  closeInternetHandle(internet);
  EXPECT_EQ(internet, nullptr);
  return outcome;
}

TEST(HttpClientTest, StatusLineMustBeTwoHundredSomething) {
  // The status has to be exactly three digits starting with 2, so 2000 and 20 are refused. The
  // protocol name matches in either case, and the line end may be missing, as in "HTTP/1.1 299".
  const std::pair<std::u16string, bool> cases[] = {
      {u"HTTP/1.1 200 OK\r\n", true},
      {u"http/1.0 204 No Content\r\n", true},
      {u"HTTP/1.1 299", true},
      {u"HTTP/1.1 2000 OK\r\n", false},
      {u"HTTP/1.1 20 OK\r\n", false},
      {u"HTTP/1.1 404 Not Found\r\n", false},
      {u"ICY 200 OK\r\n", false},
      {u"HTTP", false},
      {u"", false},
  };
  for (const auto& [text, ok] : cases) {
    EXPECT_EQ(parseForHttpResultOk(utf16Bytes(text)), ok) << std::string(text.begin(), text.end());
  }
}

TEST(HttpClientTest, RequestCarriesOnlyTheRequestLineHostAndUserAgent) {
  LocalHttpServer server;
  server.serveBytes("/x", "body");
  server.serveBytes("/a%20b?q=%41&r=1", "escaped");
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  // Ends with the blank line that closes the headers. Whole requests are compared, so one
  // additional header such as Accept would fail the test.
  const std::string tail = "User-Agent: KorvanInstaller/3.0\r\n\r\n";

  EXPECT_EQ(request(server.url("/x")).result, kHttpOk);
  EXPECT_EQ(request(server.url("/x"), true).result, kHttpOk);
  // An https address goes as plain HTTP to the port it names; user
  // information and a fragment are never sent.
  EXPECT_EQ(request("https://user:pw@" + host + "/x#part").result, kHttpOk);
  EXPECT_EQ(request(server.url("/a%20b?q=%41&r=1")).result, kHttpOk);

  const std::vector<std::string> expected = {
      "GET /x HTTP/1.1\r\nHost: " + host + "\r\n" + tail,
      "HEAD /x HTTP/1.1\r\nHost: " + host + "\r\n" + tail,
      "GET /x HTTP/1.1\r\nHost: " + host + "\r\n" + tail,
      "GET /a%20b?q=%41&r=1 HTTP/1.1\r\nHost: " + host + "\r\n" + tail,
  };
  EXPECT_EQ(server.requests(), expected);
}

TEST(HttpClientTest, ResponsesGiveResultLengthAndHeaders) {
  LocalHttpServer server;
  auto raw = [&](const std::string& target, const std::string& bytes) {
    server.serveRaw(target, {{{bytes}}});
  };
  raw("/lower", "HTTP/1.1 200 OK\r\ncontent-length: 1234\r\n\r\n");
  raw("/none", "HTTP/1.1 200 OK\r\n\r\n");
  // The wanted header name is the end of this one, so a plain substring search would wrongly
  // report 5.
  raw("/other-name", "HTTP/1.1 200 OK\r\nX-Original-Content-Length: 5\r\n\r\n");
  raw("/redirect", "HTTP/1.1 302 Found\r\nLocation: /lower\r\nContent-Length: 0\r\n\r\n");
  // The interim 100 block has to be skipped together with its headers; the check after the table
  // expects the kept text to begin at the 200 line.
  raw("/continue",
      "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: "
      "2\r\n\r\nok");
  raw("/negative", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n");
  raw("/no-digits", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n");
  raw("/overflow", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n");
  raw("/two", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc");
  // The two sizes lie on either side of the client's limit for a header block: just over 40 KiB is
  // accepted, just over 80 KiB fails the request.
  const std::string forty(40 * 1024, 'a');
  const std::string eighty(80 * 1024, 'a');
  raw("/40k", "HTTP/1.1 200 OK\r\nX-A: " + forty + "\r\nContent-Length: 0\r\n\r\n");
  raw("/80k", "HTTP/1.1 200 OK\r\nX-A: " + eighty + "\r\nContent-Length: 0\r\n\r\n");

  struct Case {
    const char* target;
    int result;
    std::int64_t contentLength;
    bool headersKept;
  };
  // Header text is kept where a valid Content-Length was found: /none and /other-name succeed with
  // length 0 but without headers. Failed requests give 0 and not the -1 of a fresh Outcome, so the
  // client has to write the length itself.
  const Case cases[] = {
      {"/lower", 0, 1234, true},   {"/none", 0, 0, false},     {"/other-name", 0, 0, false},
      {"/redirect", 2, 0, false},  {"/continue", 0, 2, true},  {"/negative", 2, 0, false},
      {"/no-digits", 2, 0, false}, {"/overflow", 2, 0, false}, {"/two", 2, 0, false},
      {"/40k", 0, 0, true},        {"/80k", 2, 0, false},      {"/missing", 2, 0, false},
  };
  for (const Case& c : cases) {
    Outcome outcome = request(server.url(c.target), true);
    EXPECT_EQ(outcome.result, c.result) << c.target;
    EXPECT_EQ(outcome.contentLength, c.contentLength) << c.target;
    EXPECT_EQ(!outcome.headers.empty(), c.headersKept) << c.target;
  }
  EXPECT_EQ(narrow(request(server.url("/continue"), true).headers),
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n");
  // Besides the 40960 letters the block has 45 characters: 17 for the status line, 7 for "X-A: "
  // and its CR LF, 19 for Content-Length and 2 for the blank line. At two bytes each that makes
  // 82010.
  EXPECT_EQ(request(server.url("/40k"), true).headers.size(), (40 * 1024 + 45) * 2u);
  // The redirect was not followed: one request for it, none for its target.
  std::size_t redirects = 0;
  std::size_t lowers = 0;
  for (const std::string& r : server.requests()) {
    redirects += r.starts_with("HEAD /redirect ");
    lowers += r.starts_with("HEAD /lower ");
  }
  EXPECT_EQ(redirects, 1u);
  // This one is the table's own request for /lower; a followed redirect would make it 2.
  EXPECT_EQ(lowers, 1u);
}

TEST(HttpClientTest, FailuresLogTheirStep) {
  LogCapture capture;
  EXPECT_EQ(request("ftp://host/x").result, kHttpNoHandle);
  std::uint16_t freePort;
  {
    LocalHttpServer gone;
    // The server goes away at the closing brace, so the connection attempt below finds nobody
    // listening on its port.
    freePort = gone.port();
  }
  EXPECT_EQ(request("http://127.0.0.1:" + std::to_string(freePort) + "/x").result, kHttpSendFailed);
  LocalHttpServer server;
  server.serveRaw("/404", {{{"HTTP/1.1 404 Not Found\r\n\r\n"}}});
  EXPECT_EQ(request(server.url("/404")).result, kHttpSendFailed);
  // The whole log is compared, which also fixes the order and shows that each failed request
  // reports just the step it stopped at.
  EXPECT_EQ(capture.lines(),
            (std::vector<std::u16string>{
                u"********** Error invoking InternetConnect. Error code is 12005 **********",
                u"********** Error invoking HttpSendRequest. Error code is 12029 **********",
                u"********** Error during parseForHttpResultOk **********",
                // The header text is one log line; its own CR LF pairs split it here.
                u"HTTP/1.1 404 Not Found", u"", u"", u"**********  **********"}));
}

TEST(HttpClientTest, CheckRemoteFileComparesTheSize) {
  LocalHttpServer server;
  server.serveBytes("/f", "12345");
  server.serve("/unsized", [] {
    HttpResponse response;
    response.framing = HttpResponse::Framing::Close;
    response.body = "12345";
    return response;
  }());
  // An expected size of 0 asks just whether the file is there. For /unsized a required 5 fails
  // although the body has five bytes, because the announced length is what counts.
  EXPECT_TRUE(checkRemoteFile(wide(server.url("/f")), 10000, 0));
  EXPECT_TRUE(checkRemoteFile(wide(server.url("/f")), 10000, 5));
  EXPECT_FALSE(checkRemoteFile(wide(server.url("/f")), 10000, 6));
  EXPECT_TRUE(checkRemoteFile(wide(server.url("/unsized")), 10000, 0));
  EXPECT_FALSE(checkRemoteFile(wide(server.url("/unsized")), 10000, 5));
  EXPECT_FALSE(checkRemoteFile(wide(server.url("/missing")), 10000, 0));
}

TEST(HttpClientTest, PreconfiguredRequestsGoThroughTheProxy) {
  LocalHttpServer proxy;
  LocalHttpServer origin;
  proxy.serveBytes("/b.xml", "<b/>");
  origin.serveBytes("/direct", "d");
  ScopedEnvironment httpProxy("http_proxy", proxy.url("").c_str());
  ScopedEnvironment noProxy("no_proxy", "");

  // The host lies under .invalid, a domain reserved never to resolve, so the request can succeed
  // only if the proxy receives the name unresolved. The switch is turned off again before the
  // results are checked.
  setUseSystemProxy(true);
  Outcome viaProxy = request("http://korvan.invalid/b.xml", false, 8000, true);
  setUseSystemProxy(false);
  EXPECT_EQ(viaProxy.result, kHttpOk);
  EXPECT_EQ(viaProxy.body, "<b/>");
  EXPECT_EQ(proxy.requests(),
            std::vector<std::string>{"GET http://korvan.invalid/b.xml HTTP/1.1\r\n"
                                     "Host: korvan.invalid\r\n"
                                     "User-Agent: KorvanInstaller/3.0\r\n\r\n"});

  // http_proxy is still set here; with the switch off the request has to go straight to the origin
  // and leave the proxy's count at 1.
  EXPECT_EQ(request(origin.url("/direct")).result, kHttpOk);
  EXPECT_EQ(origin.requests().size(), 1u);
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(HttpClientTest, ThreadsGetTheirOwnBodies) {
  LocalHttpServer server;
  constexpr int kThreads = 6;
  for (int i = 0; i < kThreads; ++i) {
    server.serveBytes("/f" + std::to_string(i),
                      std::string(50000 + i * 1000, static_cast<char>('a' + i)));
  }
  // Sized up front: each thread writes its own element and the vector does not grow, so no lock is
  // needed. The differing letters and lengths, 50000 times a up to 55000 times f, would reveal
  // mixed data.
  std::vector<Outcome> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back(
        [&, i] { outcomes[i] = request(server.url("/f" + std::to_string(i)), false, 8000, true); });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(outcomes[i].result, kHttpOk);
    EXPECT_EQ(outcomes[i].contentLength, 50000 + i * 1000);
    EXPECT_EQ(outcomes[i].body, std::string(50000 + i * 1000, static_cast<char>('a' + i)));
  }
}

TEST(HttpClientTest, LocalServerAnswersLikeAnIndependentOne) {
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("korvan-http-" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch / "site" / "dir");
  std::string content(70000, '\0');
  // As 7 is odd, the pattern runs through all 256 byte values, including 0, CR and LF, before it
  // repeats, so a text conversion on the way would show.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
  std::ofstream(scratch / "site" / "file.bin", std::ios::binary) << content;

  PythonHttpServer python(scratch / "site", scratch);
  ASSERT_NE(python.port(), 0) << "python3 -m http.server did not start";
  LocalHttpServer local;
  local.serveFolder(scratch / "site");

  for (bool isPython : {true, false}) {
    auto url = [&](const std::string& target) {
      return isPython ? python.url(target) : local.url(target);
    };
    SCOPED_TRACE(isPython ? "python" : "local");
    Outcome file = request(url("/file.bin"), false, 8000, true);
    EXPECT_EQ(file.result, kHttpOk);
    EXPECT_EQ(file.contentLength, static_cast<std::int64_t>(content.size()));
    EXPECT_TRUE(file.body == content);
    EXPECT_TRUE(checkRemoteFile(wide(url("/file.bin")), 10000, 70000));
    EXPECT_FALSE(checkRemoteFile(wide(url("/file.bin")), 10000, 69999));
    EXPECT_TRUE(checkRemoteFile(wide(url("/file.bin")), 10000, 0));
    EXPECT_EQ(request(url("/missing.bin")).result, kHttpSendFailed);
    // Python's server answers a folder without the final slash with a redirect to "/dir/"; the
    // client does not follow it and reports failure.
    EXPECT_EQ(request(url("/dir")).result, kHttpSendFailed);
  }
  EXPECT_EQ(python.loggedRequests("/dir"), 1u);
  EXPECT_EQ(python.loggedRequests("/dir/"), 0u);
  std::size_t localDir = 0;
  // The prefix matches "/dir" and "/dir/" alike, so a total of 1 also shows that no second request
  // followed.
  for (const std::string& r : local.requests()) localDir += r.starts_with("GET /dir");
  EXPECT_EQ(localDir, 1u);
  std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace instlogic
