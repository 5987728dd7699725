/*
 * Answers a set of WinINet calls with libcurl, which is loaded at run time. Sessions, connections
 * and requests are handle objects; a child holds a shared_ptr to its parent and copies the
 * parent's time-outs when it is created. InternetOpenW, InternetConnectW and HttpOpenRequestW
 * check and store their settings without network traffic, and HttpSendRequestW starts the
 * transfer. The transfer then advances while a caller waits in Request::pump, which runs the curl
 * callbacks until headers or body bytes have arrived. The read calls drain the body buffer and
 * pump again once it is empty.
 */
#include "shim/inet/Inet.h"

#include <curl/curl.h>

#include <ifaddrs.h>
#include <net/if.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "shim/inet/UrlText.h"
#include "shim/kernel/Clock.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/HostLibrary.h"

namespace shim {
namespace {

constexpr DWORD kDefaultConnectTimeoutMs = 60000;
constexpr DWORD kDefaultReceiveTimeoutMs = 30000;
// The largest header section accepted, and the most body bytes held for the
// caller before the transfer is paused.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kBodyWindow = 64 * 1024;
// Waiting for network events: under the host clock one poll waits up to
// kHostPollMs; under a replaced clock each real poll of kRealPollMs that
// brings nothing is followed by a step of kClockStepMs on that clock, so that
// a fake clock reaches a receive time-out after a few real milliseconds. A
// real peer still gets kRealGraceMs of real time (or the time-out, if shorter)
// before a fake clock times it out: a local server on a loaded machine may
// take that long to be scheduled, while the fake clock runs twenty times
// faster than real time.
constexpr int kHostPollMs = 50;
constexpr int kRealPollMs = 5;
constexpr std::uint32_t kClockStepMs = 100;
constexpr std::uint64_t kRealGraceMs = 3000;

// Real elapsed time, whatever clock the shim has in force; pump measures the grace period with it.
std::uint64_t realMilliseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

std::atomic<std::uint64_t> gAttemptConnectCount{0};

// Guards gConnectionRedirect, which may be replaced while another thread is setting up a transfer.
std::mutex gRedirectMutex;
std::string gConnectionRedirect;

// Returns a copy made under the lock, so the caller's text stays valid when the redirect is
// replaced afterwards.
std::string connectionRedirect() {
  std::lock_guard lock(gRedirectMutex);
  return gConnectionRedirect;
}

// The libcurl functions the client uses (without their "curl_"), bound when
// the first connection is made.
#define KORVAN_CURL_FUNCTIONS(X) \
  X(easy_cleanup)                \
  X(easy_getinfo)                \
  X(easy_init)                   \
  X(easy_pause)                  \
  X(easy_perform)                \
  X(easy_setopt)                 \
  X(global_init)                 \
  X(multi_add_handle)            \
  X(multi_cleanup)               \
  X(multi_info_read)             \
  X(multi_init)                  \
  X(multi_perform)               \
  X(multi_poll)                  \
  X(multi_remove_handle)         \
  X(slist_append)                \
  X(slist_free_all)

struct CurlLibrary {
// decltype takes each pointer's type from curl.h, so a call through the table is checked against
// the real prototype. The curl_ prefix is pasted on here and again when the symbol is bound.
#define KORVAN_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  KORVAN_CURL_FUNCTIONS(KORVAN_CURL_MEMBER)
#undef KORVAN_CURL_MEMBER
};

// The library with every function bound and initialised; nullptr when it
// cannot be loaded.
const CurlLibrary* loadedCurl() {
  // The static initialiser runs once even when several threads arrive together, so global_init is
  // called a single time. A failed load is remembered as well: later calls get nullptr without
  // another attempt.
  static const CurlLibrary* const loaded = []() -> const CurlLibrary* {
    static HostLibrary library("libcurl.so.4");
    static CurlLibrary functions;
    bool bound = library.isOpen();
// After the first missing symbol the && skips the remaining lookups, and the whole library is
// refused rather than used with null entries.
#define KORVAN_CURL_BIND(name) bound = bound && library.bind(functions.name, "curl_" #name);
    KORVAN_CURL_FUNCTIONS(KORVAN_CURL_BIND)
#undef KORVAN_CURL_BIND
    if (!bound) return nullptr;
    functions.global_init(CURL_GLOBAL_DEFAULT);
    return &functions;
  }();
  return loaded;
}

// Only once loadedCurl() has answered a library.
const CurlLibrary& curl() { return *loadedCurl(); }

// A null text becomes an empty string, so optional arguments such as the agent need no check by
// the caller.
std::string narrow(LPCWSTR text) { return text == nullptr ? std::string() : toUtf8(text); }

// The three classes share one ObjectKind, so this value is what tells them apart before a
// downcast.
enum class InternetType { Session, Connection, Request };

class InternetObject : public KernelObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::Internet;

  InternetObject(InternetType type, DWORD connectTimeout, DWORD receiveTimeout)
      : KernelObject(kKind),
        type_(type),
        connectTimeout(connectTimeout),
        receiveTimeout(receiveTimeout) {}

  // Internet handles have a close call of their own.
  bool closedByCloseHandle() const override { return false; }
  InternetType type() const { return type_; }

 private:
  InternetType type_;

 public:
  // Atomic because InternetSetOptionW may store a value while another thread waits in pump.
  // Objects created later from this one start with the new value; existing children keep their own
  // copy.
  std::atomic<DWORD> connectTimeout;
  std::atomic<DWORD> receiveTimeout;
};

class Session final : public InternetObject {
 public:
  Session()
      : InternetObject(InternetType::Session, kDefaultConnectTimeoutMs, kDefaultReceiveTimeoutMs) {}
  std::string userAgent;
  std::string proxy;    // empty: direct
  std::string noProxy;  // hosts reached directly although a proxy is set
};

class Connection final : public InternetObject {
 public:
  // The base class is initialised before the members, so owner is still set when its time-outs are
  // read and is moved from only afterwards.
  explicit Connection(std::shared_ptr<Session> owner)
      : InternetObject(InternetType::Connection, owner->connectTimeout, owner->receiveTimeout),
        session(std::move(owner)) {}
  // Keeps the session's agent and proxy settings alive after the session's own handle is closed.
  std::shared_ptr<Session> session;
  std::string host;
  INTERNET_PORT port = 0;
};

// One GET or HEAD request and its transfer (see Inet.h).
class Request final : public InternetObject {
 public:
  // A request is sent at most once: it leaves Opened for Sent or Failed and does not go back.
  // Headers and body can be read in Sent only.
  enum class State { Opened, Sent, Failed };

  explicit Request(std::shared_ptr<Connection> owner)
      : InternetObject(InternetType::Request, owner->connectTimeout, owner->receiveTimeout),
        connection(std::move(owner)) {}
  ~Request() override;

  // Sends the request and waits for the final headers; 0 or an error code.
  DWORD send();
  // Waits until body bytes are held or the body ended; 0 or an error code.
  DWORD waitForBody();
  // Bytes received but not yet taken. bodyOffset_ never passes body_.size(), because take() limits
  // its count to this value.
  std::size_t held() const { return body_.size() - bodyOffset_; }
  bool bodyEnded() const { return done_ && held() == 0; }
  std::size_t take(unsigned char* into, std::size_t count);

  std::shared_ptr<Connection> connection;
  bool head = false;
  std::string target;
  State state = State::Opened;
  std::string rawHeaders;  // the final response's header section

 private:
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);

  std::size_t headerLine(std::string_view line);
  bool setUp();
  // Runs the transfer until ready() holds or the transfer ends; 0 or an
  // error code. The receive time-out bounds the whole wait (wholeWait) or
  // each stretch without new bytes.
  template <class Ready>
  DWORD pump(Ready ready, bool wholeWait);
  DWORD errorOfFinishedTransfer() const;

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  // libcurl does not copy this list, so it has to outlive the easy handle that uses it.
  curl_slist* headerList_ = nullptr;

  // The header section of the response being received.
  std::string currentHeaders_;
  // Counts across interim responses too, so a long run of 1xx answers is held to the same limit as
  // one large header section.
  std::size_t headerBytes_ = 0;
  std::string contentLength_;
  bool sawContentLength_ = false;
  bool chunked_ = false;
  // Set at the blank line that ends the final response's headers. From then on further header
  // lines count as trailers and rawHeaders no longer changes.
  bool headersComplete_ = false;

  std::string body_;
  std::size_t bodyOffset_ = 0;
  // Set when onBody refused bytes. libcurl keeps those bytes and delivers them again after the
  // transfer is resumed.
  bool paused_ = false;
  std::uint64_t received_ = 0;  // bytes of headers and body so far
  // Set by pump when libcurl reports the end. Body bytes may still be held then, so this alone
  // does not mean that the caller has read everything.
  bool done_ = false;
  CURLcode doneCode_ = CURLE_OK;
  DWORD failure_ = 0;  // a response refused by the callbacks
};

Request::~Request() {
  // The easy handle is detached from the multi handle before either is released, and the header
  // list goes last because the easy handle refers to it. The null checks cover a request never
  // sent or a setUp() that stopped halfway.
  if (multi_ != nullptr && easy_ != nullptr) curl().multi_remove_handle(multi_, easy_);
  if (easy_ != nullptr) curl().easy_cleanup(easy_);
  if (multi_ != nullptr) curl().multi_cleanup(multi_);
  if (headerList_ != nullptr) curl().slist_free_all(headerList_);
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // Text of blanks alone gives an empty string; without this return, first would be npos and
  // substr would throw.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// Changes ASCII letters only and ignores the locale, so header names compare the same everywhere.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (asciiLower(text[i]) != asciiLower(prefix[i])) return false;
  }
  return true;
}

bool containsIgnoringCase(std::string_view text, std::string_view word) {
  // Adding word.size() to i, instead of subtracting it from text.size(), avoids unsigned
  // wrap-around when the word is longer than the text.
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (startsWithIgnoringCase(text.substr(i), word)) return true;
  }
  return false;
}

std::size_t Request::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Request*>(self)->headerLine(std::string_view(data, size * count));
}

// Takes one header line from libcurl. Returning line.size() accepts it; returning 0 makes libcurl
// abort the transfer, and failure_ then supplies the error code in place of curl's generic write
// error.
std::size_t Request::headerLine(std::string_view line) {
  received_ += line.size();
  // Trailers still count as received bytes, so they restart the idle time of a body wait, but they
  // are not stored.
  if (headersComplete_) return line.size();  // trailers of a chunked body
  headerBytes_ += line.size();
  if (headerBytes_ > kMaxHeaderBytes) {
    failure_ = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    return 0;
  }
  std::string_view text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (currentHeaders_.empty()) {
    // The status line of a response: HTTP/1.x only.
    if (!text.starts_with("HTTP/1.")) {
      failure_ = ERROR_HTTP_INVALID_SERVER_RESPONSE;
      return 0;
    }
  } else if (text.empty()) {
    // The end of a header section; an interim (1xx) response is dropped.
    const bool interim = currentHeaders_.size() > 9 && currentHeaders_[9] == '1';
    // "HTTP/1.1 " fills indexes 0 to 8, so index 9 is the first status digit: '1' for "HTTP/1.1
    // 100 Continue", '2' for "HTTP/1.1 200 OK". Everything gathered for the interim response is
    // reset, because an empty currentHeaders_ is what makes the next line be checked as a status
    // line.
    if (interim) {
      currentHeaders_.clear();
      contentLength_.clear();
      sawContentLength_ = false;
      chunked_ = false;
      return line.size();
    }
    // The blank line itself was not appended, so it is added here: the stored section ends with
    // two CRLF pairs.
    rawHeaders = currentHeaders_ + "\r\n";
    headersComplete_ = true;
    return line.size();
  } else if (startsWithIgnoringCase(text, "content-length:")) {
    // "content-length:" is 15 characters long, so the value starts at offset 15.
    std::string value = trimmed(text.substr(15));
    // Repeated headers with the same value are accepted. Two different values, say 10 and 20,
    // leave the body length ambiguous, so the response is refused.
    if (sawContentLength_ && value != contentLength_) {
      failure_ = ERROR_HTTP_INVALID_SERVER_RESPONSE;
      return 0;
    }
    sawContentLength_ = true;
    contentLength_ = value;
  } else if (startsWithIgnoringCase(text, "transfer-encoding:")) {
    // Remembered over several Transfer-Encoding lines; errorOfFinishedTransfer() uses it to tell a
    // cut chunked body from a short plain one.
    chunked_ = chunked_ || containsIgnoringCase(text, "chunked");
  }
  // The line ending was stripped above, so a line that arrived with a bare LF is stored with CRLF
  // as well.
  currentHeaders_.append(text);
  currentHeaders_.append("\r\n");
  return line.size();
}

std::size_t Request::onBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* request = static_cast<Request*>(self);
  const std::size_t length = size * count;
  // A block that arrives while nothing is held is accepted whatever its size, so the transfer
  // cannot stall on a block larger than the window. With 60000 bytes held, a block of 16384 would
  // make 76384, above 65536, and pauses the transfer.
  if (request->held() > 0 && request->held() + length > kBodyWindow) {
    request->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // The buffer is rewound only when every byte has been taken; clearing it earlier would lose
  // bytes the caller has not read.
  if (request->bodyOffset_ > 0 && request->held() == 0) {
    request->body_.clear();
    request->bodyOffset_ = 0;
  }
  request->body_.append(data, length);
  request->received_ += length;
  return length;
}

// Creates the curl handles and sets every option before the transfer is attached. On false,
// whatever was created stays in the members for the destructor to release. It must run once per
// request, since a second run would overwrite the handles.
bool Request::setUp() {
  if (loadedCurl() == nullptr) return false;
  easy_ = curl().easy_init();
  multi_ = curl().multi_init();
  if (easy_ == nullptr || multi_ == nullptr) return false;
  const Session& session = *connection->session;
  // Built from the parts of the split, never from the URL text.
  const std::string url =
      "http://" + connection->host + ":" + std::to_string(connection->port) + target;
  curl().easy_setopt(easy_, CURLOPT_URL, url.c_str());
  // Sends the path as given: "/a/../b" is not shortened to "/b". The option call is variadic, so
  // numbers have to be passed as long, hence the L suffixes and casts.
  curl().easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
  curl().easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http");
  curl().easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  // A 3xx answer goes to the caller as it is. headerLine() depends on this: it treats the first
  // response that is not 1xx as the final one and would take the headers of a followed redirect
  // for trailers.
  curl().easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl().easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(easy_, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl().easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl().easy_setopt(easy_, CURLOPT_HTTP09_ALLOWED, 0L);
  // Compressed content stays as the server sent it and so agrees with the raw headers the caller
  // sees, while chunk framing is removed before onBody runs.
  curl().easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl().easy_setopt(easy_, CURLOPT_HTTP_TRANSFER_DECODING, 1L);
  curl().easy_setopt(easy_, CURLOPT_USERAGENT, session.userAgent.c_str());
  if (head) curl().easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  // Only Host and User-Agent: the headers libcurl would add are removed.
  headerList_ = curl().slist_append(headerList_, "Accept:");
  headerList_ = curl().slist_append(headerList_, "Proxy-Connection:");
  curl().easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
  // An empty proxy disables the environment's; no_proxy is always explicit.
  curl().easy_setopt(easy_, CURLOPT_PROXY, session.proxy.c_str());
  curl().easy_setopt(easy_, CURLOPT_NOPROXY, session.noProxy.c_str());
  // Read once here, so a connect time-out set after sending has no effect on this request. The
  // receive time-out is read afresh at each wait.
  curl().easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.load()));
  curl().easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Request::onHeader);
  // The callbacks get a raw pointer to this object, which must therefore stay in place until the
  // easy handle is gone.
  curl().easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl().easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Request::onBody);
  curl().easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  const std::string redirect = connectionRedirect();
  // Changes only where the connection goes; the URL, and with it the Host header, still names the
  // requested host.
  if (!redirect.empty()) curl().easy_setopt(easy_, CURLOPT_ABSTRACT_UNIX_SOCKET, redirect.c_str());
  return curl().multi_add_handle(multi_, easy_) == CURLM_OK;
}

DWORD errorOfCurlCode(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    // The only time limit given to libcurl is the connect time-out, so this code means that
    // connecting took too long. Receive time-outs are detected in pump.
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_GOT_NOTHING:
    case CURLE_OUT_OF_MEMORY:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    default:
      // Also covers connections that break later, such as CURLE_RECV_ERROR after a reset.
      return ERROR_INTERNET_CONNECTION_ABORTED;
  }
}

DWORD Request::errorOfFinishedTransfer() const {
  // A refusal by headerLine() comes first, because libcurl itself would report only a write error
  // for it.
  if (failure_ != 0) return failure_;
  if (!headersComplete_) {
    return doneCode_ == CURLE_OK || doneCode_ == CURLE_PARTIAL_FILE
               ? ERROR_HTTP_INVALID_SERVER_RESPONSE
               : errorOfCurlCode(doneCode_);
  }
  // A body that ends before its Content-Length ends cleanly: the caller's size
  // check decides. A cut chunked body is an error.
  if (doneCode_ == CURLE_OK || (doneCode_ == CURLE_PARTIAL_FILE && !chunked_)) return 0;
  return errorOfCurlCode(doneCode_);
}

template <class Ready>
DWORD Request::pump(Ready ready, bool wholeWait) {
  Clock& clock = currentClock();
  std::uint64_t idleSince = clock.monotonicMilliseconds();
  std::uint64_t realIdleSince = realMilliseconds();
  std::uint64_t receivedBefore = received_;
  const std::uint64_t timeout = receiveTimeout.load();
  for (;;) {
    int running = 0;
    curl().multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl().multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        done_ = true;
        doneCode_ = message->data.result;
      }
    }
    // The order of these three tests matters. A refused response fails even if the wait is
    // satisfied, and data that arrived together with the end of the transfer is delivered before
    // any error of that end is reported.
    if (failure_ != 0) return failure_;
    if (ready()) return 0;
    if (done_) return errorOfFinishedTransfer();

    const bool hostClock = hostClockInForce();
    curl_off_t requestSize = 0;
    curl().easy_getinfo(easy_, CURLINFO_REQUEST_SIZE, &requestSize);
    // Until some of the request has gone out, the idle time restarts on each pass. In a body wait,
    // new bytes restart it too.
    if (requestSize == 0 || (received_ != receivedBefore && !wholeWait)) {
      // Still connecting (bounded by the connect time-out), or progress.
      receivedBefore = received_;
      idleSince = clock.monotonicMilliseconds();
      realIdleSince = realMilliseconds();
    } else if (received_ != receivedBefore) {
      // For a whole wait, idleSince stays put: a server that sends its headers one byte at a time
      // cannot extend the wait. New bytes merely spare a replaced clock its step in this pass.
      receivedBefore = received_;
    } else if (!hostClock) {
      clock.pauseWithin(kClockStepMs);
    }
    const std::uint64_t idle = clock.monotonicMilliseconds() - idleSince;
    // With a time-out of 30000 under a replaced clock, 300 empty polls of 5 ms bring that clock to
    // the limit in about 1.5 real seconds, yet the wait goes on until 3000 real milliseconds have
    // passed. With a time-out of 1000 the real minimum is 1000.
    if (idle >= timeout &&
        (hostClock || realMilliseconds() - realIdleSince >= std::min(timeout, kRealGraceMs))) {
      return ERROR_INTERNET_TIMEOUT;
    }
    // Under the host clock idle is below timeout here, so the subtraction cannot wrap. Under a
    // replaced clock idle may already exceed timeout during the grace period, so the wait is a
    // fixed value.
    const int wait = hostClock
                         ? static_cast<int>(std::min<std::uint64_t>(kHostPollMs, timeout - idle))
                         : kRealPollMs;
    // Unlike multi_wait, multi_poll sleeps for the given time even when there is no socket to
    // watch yet, which keeps this loop from spinning.
    curl().multi_poll(multi_, nullptr, 0, wait, nullptr);
  }
}

DWORD Request::send() {
  // The one error code covers a library that could not be loaded as well as handles that could not
  // be created.
  if (!setUp()) return ERROR_NOT_ENOUGH_MEMORY;
  return pump([this] { return headersComplete_; }, true);
}

DWORD Request::waitForBody() {
  // Held bytes are reported before any error. Once the transfer has ended and the buffer is empty,
  // each further call gives the same result again, either 0 for a normal end or the error.
  if (held() > 0 || done_) return done_ && held() == 0 ? errorOfFinishedTransfer() : 0;
  if (paused_) {
    // Cleared before resuming because easy_pause may call onBody at once, and that call may set
    // the flag again.
    paused_ = false;
    curl().easy_pause(easy_, CURLPAUSE_CONT);
  }
  return pump([this] { return held() > 0; }, false);
}

std::size_t Request::take(unsigned char* into, std::size_t count) {
  const std::size_t n = std::min(count, held());
  // The bytes stay in body_ until onBody finds the buffer drained; only the offset moves.
  std::memcpy(into, body_.data() + bodyOffset_, n);
  bodyOffset_ += n;
  return n;
}

// T and type must name the same class, since the final cast relies on type() alone. The returned
// shared_ptr keeps the object alive for the whole call even if another thread closes the handle
// meanwhile.
template <class T>
std::shared_ptr<T> lookupInternet(HINTERNET handle, InternetType type) {
  auto object =
      std::static_pointer_cast<InternetObject>(lookupHandle(handle, ObjectKind::Internet));
  if (object == nullptr || object->type() != type) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<T>(object);
}

// Copies one part into the caller's buffer or points it into the URL.
bool fillPart(LPWSTR& buffer, DWORD& length, std::u16string_view part, LPCWSTR url,
              std::u16string_view urlText) {
  // A length of zero means that the caller does not want this part.
  if (length == 0) return true;
  if (buffer == nullptr) {
    // Pointed into the URL text: only where the part stands there unchanged.
    const std::size_t at = urlText.find(part);
    // A part that was changed by decoding may not occur in the URL and then yields null with
    // length 0. A pointer into the URL has no terminator after the part, so the caller must go by
    // the length.
    buffer =
        at == std::u16string_view::npos || part.empty() ? nullptr : const_cast<LPWSTR>(url + at);
    length = buffer == nullptr ? 0 : static_cast<DWORD>(part.size());
    return true;
  }
  // One element is needed for the terminator: a part of 5 characters needs a length of 6, and the
  // length written back is 5.
  if (part.size() + 1 > length) return false;
  std::copy(part.begin(), part.end(), buffer);
  buffer[part.size()] = 0;
  length = static_cast<DWORD>(part.size());
  return true;
}

// Expects the caller's original lengths, because a length above zero is what shows that a buffer
// has room for the terminator.
void clearParts(URL_COMPONENTSW& c) {
  for (auto [buffer, length] :
       {std::pair{c.lpszScheme, &c.dwSchemeLength}, std::pair{c.lpszHostName, &c.dwHostNameLength},
        std::pair{c.lpszUserName, &c.dwUserNameLength},
        std::pair{c.lpszPassword, &c.dwPasswordLength},
        std::pair{c.lpszUrlPath, &c.dwUrlPathLength},
        std::pair{c.lpszExtraInfo, &c.dwExtraInfoLength}}) {
    if (buffer != nullptr && *length > 0) buffer[0] = 0;
    if (*length > 0) *length = 0;
  }
  c.nPort = 0;
  c.nScheme = INTERNET_SCHEME_UNKNOWN;
}

}  // namespace

void setHttpConnectionRedirect(std::string abstractSocketName) {
  std::lock_guard lock(gRedirectMutex);
  gConnectionRedirect = std::move(abstractSocketName);
}

std::uint64_t internetAttemptConnectCount() { return gAttemptConnectCount; }

}  // namespace shim

using shim::Connection;
using shim::InternetType;
using shim::Request;
using shim::Session;

BOOL InternetCrackUrlW(LPCWSTR url, DWORD urlLength, DWORD flags, URL_COMPONENTSW* components) {
  if (url == nullptr || components == nullptr ||
      components->dwStructSize != sizeof(URL_COMPONENTSW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string_view text =
      urlLength == 0 ? std::u16string_view(url) : std::u16string_view(url, urlLength);
  URL_COMPONENTSW& c = *components;
  DWORD error = 0;
  std::optional<shim::inet::UrlParts> parts = shim::inet::splitUrl(text, error);
  if (!parts) {
    shim::clearParts(c);
    SetLastError(error);
    return FALSE;
  }
  const bool decode = (flags & ICU_DECODE) != 0;
  std::u16string path = decode ? shim::inet::decodeEscapes(parts->path) : parts->path;
  // Without an extra-information part, the query stays with the path.
  const bool extraAsked = c.dwExtraInfoLength != 0;
  // The query is added after decoding, so its escapes are kept even with ICU_DECODE.
  if (!extraAsked) path += parts->query;
  // The parts are filled through a copy, so the caller's original lengths survive a failure
  // halfway and clearParts can still empty the buffers already written.
  URL_COMPONENTSW result = c;
  const bool fits =
      shim::fillPart(result.lpszScheme, result.dwSchemeLength, parts->scheme, url, text) &&
      shim::fillPart(result.lpszHostName, result.dwHostNameLength, parts->host, url, text) &&
      shim::fillPart(result.lpszUserName, result.dwUserNameLength, parts->userName, url, text) &&
      shim::fillPart(result.lpszPassword, result.dwPasswordLength, parts->password, url, text) &&
      shim::fillPart(result.lpszUrlPath, result.dwUrlPathLength, path, url, text) &&
      shim::fillPart(result.lpszExtraInfo, result.dwExtraInfoLength, parts->query, url, text);
  if (!fits) {
    shim::clearParts(c);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  result.nPort = parts->port;
  result.nScheme = parts->schemeNumber;
  c = result;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR, LPCWSTR, DWORD) {
  if (accessType != INTERNET_OPEN_TYPE_DIRECT && accessType != INTERNET_OPEN_TYPE_PRECONFIG) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto session = std::make_shared<Session>();
  // Stored here and read by setUp() when a request is sent.
  session->userAgent = shim::narrow(agent);
  if (accessType == INTERNET_OPEN_TYPE_PRECONFIG) {
    // The environment is read once, when the session is opened; later changes do not reach it. A
    // direct session leaves both texts empty.
    if (const char* proxy = std::getenv("http_proxy")) session->proxy = proxy;
    if (const char* noProxy = std::getenv("no_proxy")) session->noProxy = noProxy;
  }
  SetLastError(ERROR_SUCCESS);
  return shim::addHandle(std::move(session));
}

BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength) {
  auto object = std::static_pointer_cast<shim::InternetObject>(
      shim::lookupHandle(handle, shim::ObjectKind::Internet));
  if (object == nullptr) return FALSE;
  if (option != INTERNET_OPTION_CONNECT_TIMEOUT && option != INTERNET_OPTION_RECEIVE_TIMEOUT) {
    SetLastError(ERROR_INTERNET_INVALID_OPTION);
    return FALSE;
  }
  if (buffer == nullptr || bufferLength != sizeof(DWORD)) {
    SetLastError(ERROR_INTERNET_BAD_OPTION_LENGTH);
    return FALSE;
  }
  DWORD value;
  // Copied bytewise because the caller's buffer need not be aligned for a DWORD.
  std::memcpy(&value, buffer, sizeof value);
  (option == INTERNET_OPTION_CONNECT_TIMEOUT ? object->connectTimeout : object->receiveTimeout) =
      value;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

HINTERNET InternetConnectW(HINTERNET sessionHandle, LPCWSTR serverName, INTERNET_PORT serverPort,
                           LPCWSTR, LPCWSTR, DWORD service, DWORD, DWORD_PTR) {
  auto session = shim::lookupInternet<Session>(sessionHandle, InternetType::Session);
  if (session == nullptr) return nullptr;
  // The name is placed directly into the URL text that setUp() builds, so it has to pass as a
  // plain host name first.
  if (serverName == nullptr || !shim::inet::isPlainHostName(serverName)) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  // Port 0 is refused, not replaced by a default, since the port is always written into the URL.
  if (service != INTERNET_SERVICE_HTTP || serverPort == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto connection = std::make_shared<Connection>(session);
  connection->host = shim::narrow(serverName);
  connection->port = serverPort;
  SetLastError(ERROR_SUCCESS);
  return shim::addHandle(std::move(connection));
}

HINTERNET HttpOpenRequestW(HINTERNET connectionHandle, LPCWSTR verb, LPCWSTR objectName, LPCWSTR,
                           LPCWSTR, LPCWSTR*, DWORD, DWORD_PTR) {
  auto connection = shim::lookupInternet<Connection>(connectionHandle, InternetType::Connection);
  if (connection == nullptr) return nullptr;
  const std::u16string_view method = verb == nullptr ? u"GET" : verb;
  // The comparison is case-sensitive, so "get" is refused; a null verb means GET.
  if (method != u"GET" && method != u"HEAD") {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto request = std::make_shared<Request>(connection);
  request->head = method == u"HEAD";
  request->target =
      shim::inet::requestTarget(objectName == nullptr ? u"" : std::u16string_view(objectName));
  SetLastError(ERROR_SUCCESS);
  return shim::addHandle(std::move(request));
}

BOOL HttpSendRequestW(HINTERNET requestHandle, LPCWSTR headers, DWORD headersLength,
                      LPVOID optional, DWORD optionalLength) {
  auto request = shim::lookupInternet<Request>(requestHandle, InternetType::Request);
  if (request == nullptr) return FALSE;
  // Extra headers and a request body are not supported and are refused, not dropped silently. An
  // empty header text or a zero length counts as none.
  if ((headers != nullptr && headersLength != 0 && headers[0] != 0) ||
      (optional != nullptr && optionalLength != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (request->state != Request::State::Opened) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  const DWORD error = request->send();
  // The state changes after a failure too, so a failed request cannot be sent again; the caller
  // has to open a new one.
  request->state = error == 0 ? Request::State::Sent : Request::State::Failed;
  SetLastError(error);
  return error == 0 ? TRUE : FALSE;
}

BOOL HttpQueryInfoW(HINTERNET requestHandle, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                    LPDWORD) {
  auto request = shim::lookupInternet<Request>(requestHandle, InternetType::Request);
  if (request == nullptr) return FALSE;
  if (infoLevel != HTTP_QUERY_RAW_HEADERS_CRLF || bufferLength == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (request->state != Request::State::Sent) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  const std::string& raw = request->rawHeaders;
  const int size = static_cast<int>(raw.size());
  const int characters = MultiByteToWideChar(CP_WINDOWS_1252, 0, raw.data(), size, nullptr, 0);
  // The needed size counts bytes including the terminator, while the size reported on success
  // leaves it out: 40 characters need 82 bytes and report 80.
  const DWORD needed = static_cast<DWORD>(characters + 1) * sizeof(char16_t);
  if (buffer == nullptr || *bufferLength < needed) {
    *bufferLength = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* text = static_cast<char16_t*>(buffer);
  MultiByteToWideChar(CP_WINDOWS_1252, 0, raw.data(), size, text, characters);
  text[characters] = 0;
  *bufferLength = static_cast<DWORD>(characters) * sizeof(char16_t);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL InternetQueryDataAvailable(HINTERNET requestHandle, LPDWORD bytesAvailable, DWORD, DWORD_PTR) {
  auto request = shim::lookupInternet<Request>(requestHandle, InternetType::Request);
  if (request == nullptr) return FALSE;
  if (bytesAvailable == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (request->state != Request::State::Sent) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  // Takes nothing from the buffer, so a later read gets the same bytes. Success with 0 available
  // marks the end of the body.
  const DWORD error = request->waitForBody();
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  *bytesAvailable = static_cast<DWORD>(std::min(request->held(), shim::kBodyWindow));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL InternetReadFile(HINTERNET requestHandle, LPVOID buffer, DWORD bytesToRead,
                      LPDWORD bytesRead) {
  auto request = shim::lookupInternet<Request>(requestHandle, InternetType::Request);
  if (request == nullptr) return FALSE;
  if (bytesRead == nullptr || (buffer == nullptr && bytesToRead != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *bytesRead = 0;
  if (request->state != Request::State::Sent) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  auto* into = static_cast<unsigned char*>(buffer);
  DWORD copied = 0;
  // Keeps waiting until the buffer is full or the body ends. For a body of 60 bytes and a buffer
  // of 100, the first call returns 60 and the next returns TRUE with 0, which is the end mark.
  while (copied < bytesToRead) {
    if (request->held() == 0) {
      const DWORD error = request->waitForBody();
      if (error != 0) {
        // Bytes already read are handed out; the error comes with the next call.
        if (copied > 0) break;
        SetLastError(error);
        return FALSE;
      }
      if (request->held() == 0) break;  // the end of the body
    }
    copied += static_cast<DWORD>(request->take(into + copied, bytesToRead - copied));
  }
  *bytesRead = copied;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL InternetCloseHandle(HINTERNET handle) {
  // Drops the table's reference; an object that is still a parent, or in use by a running call,
  // lives until its last shared_ptr goes.
  return shim::removeHandle(handle, shim::ObjectKind::Internet) != nullptr ? TRUE : FALSE;
}

DWORD InternetAttemptConnect(DWORD) {
  // Makes no connection: the call is counted for internetAttemptConnectCount() and reported as
  // successful.
  ++shim::gAttemptConnectCount;
  SetLastError(ERROR_SUCCESS);
  return ERROR_SUCCESS;
}

BOOL InternetCheckConnectionW(LPCWSTR url, DWORD, DWORD) {
  if (url == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WCHAR host[256] = {};
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host;
  // Only the host is asked for; the other lengths stay 0, so those parts are skipped. A host of
  // 256 characters or more fails as an insufficient buffer.
  parts.dwHostNameLength = sizeof(host) / sizeof(host[0]);
  if (!InternetCrackUrlW(url, 0, 0, &parts)) return FALSE;
  if (parts.dwHostNameLength == 0 || parts.nPort == 0) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return FALSE;
  }
  CURL* easy = shim::loadedCurl() != nullptr ? shim::curl().easy_init() : nullptr;
  if (easy == nullptr) {
    SetLastError(ERROR_INTERNET_CANNOT_CONNECT);
    return FALSE;
  }
  // Built from the parts of the split, never from the URL text.
  const std::string target =
      "http://" + shim::narrow(host) + ":" + std::to_string(parts.nPort) + "/";
  shim::curl().easy_setopt(easy, CURLOPT_URL, target.c_str());
  // perform stops once the connection stands, so no HTTP request is sent.
  shim::curl().easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
  shim::curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
  shim::curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // The empty text turns off proxies from the environment, so the check concerns the host itself.
  shim::curl().easy_setopt(easy, CURLOPT_PROXY, "");
  shim::curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                           static_cast<long>(shim::kDefaultConnectTimeoutMs));
  const std::string redirect = shim::connectionRedirect();
  if (!redirect.empty())
    shim::curl().easy_setopt(easy, CURLOPT_ABSTRACT_UNIX_SOCKET, redirect.c_str());
  const CURLcode code = shim::curl().easy_perform(easy);
  shim::curl().easy_cleanup(easy);
  if (code != CURLE_OK) {
    const DWORD error = shim::errorOfCurlCode(code);
    // Name and time-out errors keep their own codes; every other failure is reported as unable to
    // connect.
    const bool named = error == ERROR_INTERNET_NAME_NOT_RESOLVED || error == ERROR_INTERNET_TIMEOUT;
    SetLastError(named ? error : ERROR_INTERNET_CANNOT_CONNECT);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL InternetGetConnectedState(LPDWORD flags, DWORD) {
  DWORD state = 0;
  const char* proxy = std::getenv("http_proxy");
  if (proxy != nullptr && proxy[0] != '\0') state |= INTERNET_CONNECTION_PROXY;
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) == 0) {
    for (const ifaddrs* item = interfaces; item != nullptr; item = item->ifa_next) {
      // One interface that is up and not loopback is enough. No traffic is sent, so this says
      // nothing about whether a host can be reached.
      if ((item->ifa_flags & IFF_UP) != 0 && (item->ifa_flags & IFF_LOOPBACK) == 0) {
        state |= INTERNET_CONNECTION_LAN;
        break;
      }
    }
    freeifaddrs(interfaces);
  }
  // The flags are written on failure too. A configured proxy sets its flag but does not make the
  // result TRUE without such an interface.
  if (flags != nullptr) *flags = state;
  if ((state & INTERNET_CONNECTION_LAN) == 0) {
    SetLastError(ERROR_NOT_CONNECTED);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
