/*
 * Runs a small HTTP/1.1 server, plain or over TLS, with one accept thread and one thread per
 * connection. It serves deterministic bodies whose size, seed, pacing, range handling and failures
 * come from query modes, registered resources or per-path scripts. Start binds the socket and
 * launches the accept loop. Each connection reads a request head, logs it, drops any request body,
 * and answers through Respond or RespondScripted, repeating while the connection stays alive.
 * logMutex_ guards the log, the byte total and every per-path map, which tests change while
 * connection threads read them. Stop wakes all waits, shuts every socket down and joins every
 * thread.
 */
#include "TestServer.h"

#include "TestServerProtocol.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// The size of each connection's body buffer, so SendBody fills and writes at most this many bytes
// at a time.
constexpr size_t kSendBuffer = 256 * 1024;
constexpr int kIdleTimeoutMs = 60 * 1000;       // a kept-alive connection waiting for its next request
constexpr uint64_t kMaxRequestBody = 1 << 20;   // request bodies are read and dropped
constexpr size_t kMaxConnections = 512;
constexpr size_t kHugeHeaderBytes = 24 * 1024;  // more than the 16 KiB clients accept
// Uneven chunk sizes for chunked bodies: tiny, odd and larger than one read.
constexpr uint64_t kChunkSizes[] = {1, 7, 4093, 100, 65536, 13, 262151, 2, 16384, 999};

// Blocks SIGPIPE in the calling thread: OpenSSL writes with write(2), and a peer that went away must
// give EPIPE, not end the test program.
void BlockSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  // The signal mask is per thread, so every server thread calls this first.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

struct SslCtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};

}  // namespace

class TestServer::Impl {
 public:
  explicit Impl(Options options) : options_(options) {}

  bool Start();
  void Stop();

  Options options_;
  std::atomic<uint16_t> port_{0};

  mutable std::mutex logMutex_;
  std::vector<LoggedRequest> log_;
  uint64_t logBase_ = 0;  // log index of log_[0]; ClearLog moves it on
  uint64_t totalBytes_ = 0;
  std::map<std::string, std::pair<uint64_t, uint64_t>> resources_;  // path -> size, seed
  std::map<std::string, uint64_t> closeCounts_;                      // path -> responses cut short
  std::map<std::string, Script> scripts_;                            // path -> hand-written answer
  std::map<std::string, uint64_t> changeCounts_;                     // path -> requests seen (changeAfter)

 private:
  // Owned by connections_. Its own thread runs Serve on it and closes fd.
  struct Connection {
    int fd = -1;
    uint64_t id = 0;
    SSL* ssl = nullptr;
    std::thread thread;
    std::atomic<bool> done{false};
    std::string input;  // bytes read past the current request
    std::vector<uint8_t> buffer;
  };
  // KeepAlive reads the next request on the same connection. Close ends it in an orderly way, and
  // Abort ends it without a TLS close_notify.
  enum class Outcome { KeepAlive, Close, Abort };

  void AcceptLoop();
  void ReapFinished(bool all);
  void Serve(Connection& c);
  void CloseConnection(Connection& c, bool graceful);
  Outcome Respond(Connection& c, const RequestHead& request, bool keepAlive, uint64_t logIndex);
  Outcome RespondScripted(Connection& c, const Script& script, bool head, uint64_t logIndex);
  Outcome SendBody(Connection& c, uint64_t logIndex, uint64_t seed, uint64_t first, uint64_t length,
                   const ServerModes& modes, bool cut, uint64_t cutAfter);
  bool SendEndlessHeaders(Connection& c);
  bool SendDrippingHeaders(Connection& c);
  bool SendAll(Connection& c, const void* data, size_t len);
  // Reads at least one byte into c.input; false on close, error, timeout or stop.
  bool ReadMore(Connection& c, int timeoutMs);
  bool WaitFor(std::chrono::nanoseconds duration);  // false when the server stops meanwhile
  uint64_t AddLog(LoggedRequest entry);
  void UpdateLog(uint64_t logIndex, int status, uint64_t addBytes);
  void FinishLog(uint64_t logIndex);

  std::unique_ptr<SSL_CTX, SslCtxDeleter> sslCtx_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::thread acceptThread_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> nextConnectionId_{1};

  std::mutex waitMutex_;
  std::condition_variable waitCv_;

  std::mutex connMutex_;
  std::list<std::unique_ptr<Connection>> connections_;
};

// ---- start and stop -------------------------------------------------------------------------------

bool TestServer::Impl::Start() {
  // A server that is already listening refuses a second Start.
  if (listenFd_ >= 0) return false;
  if (options_.tls) {
    const TestCertificates& certs = TestCertificates::Get();
    // An empty certFile means certificate generation failed.
    if (certs.certFile.empty()) return false;
    sslCtx_.reset(SSL_CTX_new(TLS_server_method()));
    if (!sslCtx_ || SSL_CTX_set_min_proto_version(sslCtx_.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate_chain_file(sslCtx_.get(), certs.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(sslCtx_.get(), certs.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(sslCtx_.get()) != 1) {
      // Clears this thread's OpenSSL error queue, so these errors do not show up in later calls.
      ERR_clear_error();
      sslCtx_.reset();
      return false;
    }
  }

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (::inet_pton(AF_INET, options_.host.c_str(), &addr.sin_addr) != 1) {
    ::close(fd);
    return false;
  }
  // Port 0 lets the kernel choose, and getsockname below reads the chosen port back into addr.
  addr.sin_port = htons(options_.port);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return false;
  }
  // Stop writes to this eventfd so that the accept loop's poll returns at once, not after its 200
  // ms timeout.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    ::close(fd);
    return false;
  }
  listenFd_ = fd;
  port_ = ntohs(addr.sin_port);
  // Reset so that a server stopped earlier can be started again.
  stopping_ = false;
  // The thread starts last, once listenFd_ and wakeFd_ are valid.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void TestServer::Impl::Stop() {
  if (listenFd_ < 0) return;
  {
    // stopping_ is set under waitMutex_, so a WaitFor that has checked its predicate but not yet
    // slept cannot miss the notification.
    std::lock_guard<std::mutex> lock(waitMutex_);
    stopping_ = true;
  }
  waitCv_.notify_all();
  uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  // The accept thread is joined first, so no connection can be added while the loop below runs.
  if (acceptThread_.joinable()) acceptThread_.join();
  {
    // Wakes every connection blocked in a read or write; each closes its own descriptor.
    std::lock_guard<std::mutex> lock(connMutex_);
    for (auto& c : connections_) {
      // Only shutdown here: each descriptor stays with its thread, which closes it under
      // connMutex_. The fd check, made under the same mutex, skips descriptors that are already
      // closed.
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    }
  }
  // With all set, every connection thread is joined, finished or not.
  ReapFinished(true);
  ::close(listenFd_);
  ::close(wakeFd_);
  listenFd_ = -1;
  wakeFd_ = -1;
  port_ = 0;
  sslCtx_.reset();
}

void TestServer::Impl::AcceptLoop() {
  BlockSigpipe();
  while (!stopping_) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // The 200 ms timeout lets finished connections be reaped even when no traffic arrives.
    int ready = ::poll(fds, 2, 200);
    ReapFinished(false);
    if (stopping_) break;
    // A wake event or a timeout just loops back to check stopping_.
    if (ready <= 0 || !(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(connMutex_);
    // Once 512 connections are live, further ones are closed as soon as they are accepted.
    if (connections_.size() >= kMaxConnections) {
      ::close(fd);
      continue;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->id = nextConnectionId_++;
    // The raw pointer stays valid: ReapFinished moves the Connection out of the list only after
    // done is set, or at Stop, and joins the thread before destroying it.
    Connection* raw = c.get();
    connections_.push_back(std::move(c));
    raw->thread = std::thread([this, raw] {
      Serve(*raw);
      // done is set only after Serve returns, so ReapFinished(false) never joins a thread that is
      // still serving.
      raw->done = true;
    });
  }
}

void TestServer::Impl::ReapFinished(bool all) {
  // Connections are moved out under the lock and joined outside it, because a connection thread
  // takes connMutex_ in CloseConnection, and joining it while holding the lock would deadlock.
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard<std::mutex> lock(connMutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || (*it)->done) {
        finished.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished) {
    if (c->thread.joinable()) c->thread.join();
  }
}

bool TestServer::Impl::WaitFor(std::chrono::nanoseconds duration) {
  std::unique_lock<std::mutex> lock(waitMutex_);
  // wait_for with a predicate returns true when stopping_ became true. The result is inverted, so
  // true means the whole duration passed.
  return !waitCv_.wait_for(lock, duration, [this] { return stopping_.load(); });
}

// ---- one connection -------------------------------------------------------------------------------

void TestServer::Impl::Serve(Connection& c) {
  BlockSigpipe();
  if (sslCtx_) {
    c.ssl = SSL_new(sslCtx_.get());
    // The TLS handshake runs on the blocking socket. A failure closes without close_notify.
    if (!c.ssl || SSL_set_fd(c.ssl, c.fd) != 1 || SSL_accept(c.ssl) != 1) {
      // A client that does not trust the certificate ends here.
      ERR_clear_error();
      CloseConnection(c, false);
      return;
    }
  }
  // The send buffer is sized once per connection and reused for every response.
  c.buffer.resize(kSendBuffer);

  for (;;) {
    size_t end;
    size_t searched = 0;
    // Each search restarts 3 bytes before the old end of the input, so a terminator split across
    // two reads is still found. Example: after 100 bytes, the next search starts at 97.
    while ((end = c.input.find("\r\n\r\n", searched > 3 ? searched - 3 : 0)) == std::string::npos) {
      searched = c.input.size();
      // If the head passes the limit without a terminator, the loop stops with end still npos.
      if (c.input.size() > kMaxRequestHead) break;  // answered 431 below
      if (!ReadMore(c, kIdleTimeoutMs)) {
        CloseConnection(c, false);
        return;
      }
    }
    // A terminator that lies beyond the limit is refused as well.
    if (end == std::string::npos || end > kMaxRequestHead) {
      static const char kTooLarge[] =
          "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      SendAll(c, kTooLarge, sizeof kTooLarge - 1);
      CloseConnection(c, true);
      return;
    }
    std::string head = c.input.substr(0, end);
    // 4 is the length of the blank-line terminator. Bytes after it stay in input, for the request
    // body or a pipelined next request.
    c.input.erase(0, end + 4);

    RequestHead request;
    bool parsed = ParseRequestHead(head, request);
    LoggedRequest entry;
    entry.connectionId = c.id;
    entry.tls = c.ssl != nullptr;
    entry.method = request.method;
    entry.target = request.target;
    entry.path = request.path;
    entry.query = request.query;
    entry.headers = request.headers;
    // The request is logged before any check, so refused requests appear in the log too.
    RangeRequest range = ParseRangeHeader(request.Header("range"));
    entry.hasRange = range.valid;
    entry.rangeStart = range.start;
    entry.rangeEnd = range.end;
    uint64_t logIndex = AddLog(std::move(entry));

    // Logs the status, sends an empty answer, and always closes the connection.
    auto fail = [&](int status) {
      std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + StatusReason(status) +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      UpdateLog(logIndex, status, 0);
      SendAll(c, reply.data(), reply.size());
      FinishLog(logIndex);
      CloseConnection(c, true);
    };
    if (!parsed) return fail(400);

    // Request bodies are read and dropped; chunked uploads are not supported.
    if (!request.Header("transfer-encoding").empty()) return fail(501);
    uint64_t bodyLength = 0;
    std::string lengthText = request.Header("content-length");
    if (!lengthText.empty()) {
      char* endPtr = nullptr;
      errno = 0;
      bodyLength = std::strtoull(lengthText.c_str(), &endPtr, 10);
      // strtoull accepts a leading minus and wraps it to a huge value, so a minus is refused
      // explicitly. endPtr catches trailing characters, and errno catches overflow.
      if (errno != 0 || *endPtr != '\0' || lengthText.front() == '-') return fail(400);
      if (bodyLength > kMaxRequestBody) return fail(413);
    }
    // Part of the body may already be in input from the reads made for the head.
    while (c.input.size() < bodyLength) {
      if (!ReadMore(c, kIdleTimeoutMs)) {
        CloseConnection(c, false);
        return;
      }
    }
    {
      std::lock_guard<std::mutex> lock(logMutex_);
      // A logIndex below logBase_ means ClearLog ran meanwhile, so the entry no longer exists.
      if (logIndex >= logBase_) log_[logIndex - logBase_].body = c.input.substr(0, bodyLength);
    }
    c.input.erase(0, bodyLength);

    // HTTP/1.1 keeps the connection alive unless "close" is sent, while HTTP/1.0 keeps it alive
    // only when "keep-alive" is asked for.
    bool keepAlive = request.versionMinor >= 1 ? !request.HeaderHasToken("connection", "close")
                                               : request.HeaderHasToken("connection", "keep-alive");
    Outcome outcome = Respond(c, request, keepAlive, logIndex);
    FinishLog(logIndex);
    // Close ends the connection gracefully. Abort skips close_notify, so the response looks cut
    // off.
    if (outcome != Outcome::KeepAlive) {
      CloseConnection(c, outcome == Outcome::Close);
      return;
    }
  }
}

bool TestServer::Impl::ReadMore(Connection& c, int timeoutMs) {
  char buf[16384];
  for (;;) {
    if (stopping_) return false;
    // Bytes already decrypted inside OpenSSL do not make the socket readable, so poll is used only
    // when none are buffered.
    if (!c.ssl || SSL_pending(c.ssl) == 0) {
      pollfd pfd{c.fd, POLLIN, 0};
      int ready = ::poll(&pfd, 1, timeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      // 0 means the timeout passed without data.
      if (ready <= 0) return false;
    }
    ssize_t n;
    if (c.ssl) {
      n = SSL_read(c.ssl, buf, sizeof buf);
      if (n <= 0) {
        ERR_clear_error();
        return false;
      }
    } else {
      n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
    }
    c.input.append(buf, static_cast<size_t>(n));
    return true;
  }
}

bool TestServer::Impl::SendAll(Connection& c, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    if (stopping_) return false;
    if (c.ssl) {
      // SSL_write takes an int length, so each call is limited to 1 GiB.
      int n = SSL_write(c.ssl, p, static_cast<int>(std::min<size_t>(len, 1 << 30)));
      if (n <= 0) {
        ERR_clear_error();
        return false;
      }
      p += n;
      len -= static_cast<size_t>(n);
    } else {
      // MSG_NOSIGNAL keeps plain sends from raising SIGPIPE as well.
      ssize_t n = ::send(c.fd, p, len, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      len -= static_cast<size_t>(n);
    }
  }
  return true;
}

void TestServer::Impl::CloseConnection(Connection& c, bool graceful) {
  if (c.ssl) {
    // close_notify only on an orderly end, so a cut-off response looks cut off to TLS clients too.
    if (graceful && !stopping_) SSL_shutdown(c.ssl);
    SSL_free(c.ssl);
    c.ssl = nullptr;
    ERR_clear_error();
  }
  // Half-close and drain what the client still sends, so close() does not answer with a reset that
  // could destroy response bytes the client has not read yet.
  ::shutdown(c.fd, SHUT_WR);
  // Draining lasts at most 2 s, and stops at end of stream, on an error, or at Stop.
  auto deadline = Clock::now() + std::chrono::seconds(2);
  char sink[4096];
  while (!stopping_ && Clock::now() < deadline) {
    pollfd pfd{c.fd, POLLIN, 0};
    if (::poll(&pfd, 1, 100) < 0 && errno != EINTR) break;
    if (!(pfd.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    if (::recv(c.fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
  }
  // The close happens under connMutex_, so the shutdown loop in Stop never touches a descriptor
  // number after it has been closed.
  std::lock_guard<std::mutex> lock(connMutex_);
  ::close(c.fd);
  c.fd = -1;
}

// ---- responses ------------------------------------------------------------------------------------

TestServer::Impl::Outcome TestServer::Impl::Respond(Connection& c, const RequestHead& request, bool keepAlive,
                                                    uint64_t logIndex) {
  bool head = request.method == "HEAD";
  Script script;
  {
    std::lock_guard<std::mutex> lock(logMutex_);
    auto it = scripts_.find(request.path);
    // The script is copied under the lock, so SetScript can replace it while this answer runs.
    if (it != scripts_.end()) script = it->second;
  }
  if (script) return RespondScripted(c, script, head, logIndex);

  ServerModes modes;
  std::string error;
  bool modesOk = ParseModes(request.query, modes, error);
  if (!modesOk) modes = ServerModes{};  // nothing of a refused query reaches the answer's headers
  // The server-wide rate applies when the query sets none.
  if (modes.rate == 0) modes.rate = options_.rate;
  {
    std::lock_guard<std::mutex> lock(logMutex_);
    auto it = resources_.find(request.path);
    if (it != resources_.end()) {
      // A registered resource overrides the size and seed given in the query.
      modes.size = it->second.first;
      modes.seed = it->second.second;
    }
    // Requests are counted per path across all connections. Example: with changeAfter=2 the third
    // request gets seed+1, or changeSeed when one is given.
    if (modes.changeAfter > 0 && ++changeCounts_[request.path] > modes.changeAfter) {
      modes.seed = modes.changeSeed != 0 ? modes.changeSeed : modes.seed + 1;
      if (modes.hasChangeSize) modes.size = modes.changeSize;
    }
  }
  // The delay is cut short by Stop, which aborts the connection.
  if (modes.delayMs > 0 && !WaitFor(std::chrono::milliseconds(modes.delayMs))) return Outcome::Abort;

  for (uint64_t i = 0; i < modes.interim; ++i) {
    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    static const char kHints[] = "HTTP/1.1 103 Early Hints\r\nLink: </hint.css>; rel=preload\r\n\r\n";
    // Interim answers alternate between 100 and 103. Example: interim=3 sends 100, 103, 100.
    const bool hints = i % 2 == 1;
    if (!SendAll(c, hints ? kHints : kContinue, hints ? sizeof kHints - 1 : sizeof kContinue - 1)) {
      return Outcome::Abort;
    }
  }
  // These modes never finish a response, so the connection is aborted afterwards. modesOk is
  // checked because a refused query reset the modes.
  if (modesOk && modes.headers == ServerModes::Headers::Endless) {
    UpdateLog(logIndex, 200, 0);
    SendEndlessHeaders(c);
    return Outcome::Abort;
  }
  if (modesOk && modes.headers == ServerModes::Headers::Drip) {
    UpdateLog(logIndex, 200, 0);
    SendDrippingHeaders(c);
    return Outcome::Abort;
  }

  std::string extra;  // headers every answer carries
  extra += "Server: dravolin-testserver\r\n";
  if (!modes.setCookie.empty()) extra += "Set-Cookie: " + modes.setCookie + "\r\n";
  if (!modes.disposition.empty()) {
    extra += "Content-Disposition: attachment; filename=\"" + modes.disposition + "\"\r\n";
  }
  if (modes.headers == ServerModes::Headers::Huge) {
    std::string pad(100, 'p');
    // Pad lines of about 110 bytes are added until the extra headers reach 24 KiB.
    for (size_t i = 0; extra.size() < kHugeHeaderBytes; ++i) {
      extra += "X-Pad-" + std::to_string(i) + ": " + pad + "\r\n";
    }
  }

  // Short answers: a bad parameter, a redirect hop, a chosen status.
  auto shortAnswer = [&](int status, const std::string& moreHeaders, const std::string& text) {
    // Statuses that StatusHasBody rejects get no body and no Content-Length.
    std::string body = StatusHasBody(status) ? text : "";
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + StatusReason(status) + "\r\n" + extra +
                        moreHeaders + "Content-Type: text/plain\r\n";
    if (StatusHasBody(status)) reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    reply += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    // HEAD gets the same headers without the body.
    if (!head) reply += body;
    UpdateLog(logIndex, status, 0);
    if (!SendAll(c, reply.data(), reply.size())) return Outcome::Abort;
    return keepAlive ? Outcome::KeepAlive : Outcome::Close;
  };
  if (!modesOk) return shortAnswer(400, "", error + "\n");
  // Clients resolve "." and ".." before they ask; a path that still has them was never resolved.
  if (HasDotSegment(request.path)) return shortAnswer(400, "", "unresolved dot segment in the path\n");
  if (!modes.location.empty()) {
    return shortAnswer(modes.redirectCode, "Location: " + modes.location + "\r\n", "redirect\n");
  }
  if (modes.redirect > 0) {
    // The next hop is built by RedirectLocation from the path, the query and the modes, with the
    // scheme chosen by TLS and the bound port.
    std::string location = RedirectLocation(request.path, request.query, modes, c.ssl != nullptr, port_);
    return shortAnswer(modes.redirectCode, "Location: " + location + "\r\n", "redirect to " + location + "\n");
  }
  if (modes.status != 0) return shortAnswer(modes.status, "", "status " + std::to_string(modes.status) + "\n");

  // The body, whole or one range of it.
  uint64_t size = modes.size;
  RangeRequest range = ParseRangeHeader(request.Header("range"));
  // A range is honoured only in Honour mode, and only when If-Range is ignored or matches the
  // current validators. Otherwise the full body comes back with 200.
  bool useRange = range.valid && modes.ranges == ServerModes::Ranges::Honour &&
                  (modes.ifRangeIgnored || IfRangeMatches(request.Header("if-range"), modes, size, modes.seed));
  int status = 200;
  uint64_t first = 0, length = size;
  std::string headers;
  if (useRange) {
    ResolvedRange resolved = ResolveRange(range, size);
    if (!resolved.satisfiable) {
      // 416 carries the total size in Content-Range.
      return shortAnswer(416, "Accept-Ranges: bytes\r\nContent-Range: bytes */" + std::to_string(size) + "\r\n",
                         "");
    }
    status = 206;
    first = resolved.first;
    // Range ends are inclusive. Example: bytes=10-19 gives first 10, last 19 and length 10.
    length = resolved.last - resolved.first + 1;
    headers += "Content-Range: bytes " + std::to_string(resolved.first) + "-" + std::to_string(resolved.last) +
               "/" + std::to_string(size) + "\r\n";
  }
  // Accept-Ranges is sent in every mode except None.
  if (modes.ranges != ServerModes::Ranges::None) headers += "Accept-Ranges: bytes\r\n";
  if (modes.etag != ServerModes::ETag::None) {
    headers += "ETag: " + BodyETag(size, modes.seed, modes.etag == ServerModes::ETag::Weak) + "\r\n";
  }
  if (modes.lastModified) headers += "Last-Modified: " + BodyLastModified(size, modes.seed) + "\r\n";
  headers += "Content-Type: " + modes.type + "\r\n";
  if (modes.chunked) {
    headers += "Transfer-Encoding: chunked\r\n";
  } else if (!modes.noLength) {
    headers += "Content-Length: " + std::to_string(length) + "\r\n";
    // lengthTwice repeats the same Content-Length, and lengthConflict adds a second one with half
    // the value.
    if (modes.lengthTwice) headers += "Content-Length: " + std::to_string(length) + "\r\n";
    if (modes.lengthConflict) headers += "Content-Length: " + std::to_string(length / 2) + "\r\n";
  }
  // With neither a length nor chunking, only closing the connection marks the end of the body.
  bool closeAtEnd = !keepAlive || (modes.noLength && !modes.chunked);

  bool cut = false;
  if (modes.hasCloseAfter && !head) {
    std::lock_guard<std::mutex> lock(logMutex_);
    uint64_t& count = closeCounts_[request.path];
    // closeTimes 0 cuts every request for the path. Otherwise only the first closeTimes requests
    // are cut.
    if (modes.closeTimes == 0 || count < modes.closeTimes) {
      ++count;
      cut = true;
    }
  }
  if (cut) closeAtEnd = true;
  headers += closeAtEnd ? "Connection: close\r\n" : "Connection: keep-alive\r\n";

  std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + StatusReason(status) + "\r\n" + extra + headers +
                      "\r\n";
  UpdateLog(logIndex, status, 0);
  if (!SendAll(c, reply.data(), reply.size())) return Outcome::Abort;
  // HEAD is never cut, because cut needs a request that is not HEAD.
  if (head) return closeAtEnd ? Outcome::Close : Outcome::KeepAlive;
  Outcome sent = SendBody(c, logIndex, modes.seed, first, length, modes, cut, modes.closeAfter);
  if (sent != Outcome::KeepAlive) return sent;
  return closeAtEnd ? Outcome::Close : Outcome::KeepAlive;
}

TestServer::Impl::Outcome TestServer::Impl::RespondScripted(Connection& c, const Script& script, bool head,
                                                            uint64_t logIndex) {
  LoggedRequest request;
  {
    std::lock_guard<std::mutex> lock(logMutex_);
    // The script receives a copy of the logged entry, taken under the lock.
    if (logIndex >= logBase_) request = log_[logIndex - logBase_];
  }
  const ScriptedResponse answer = script(request);
  if (answer.delayMs > 0 && !WaitFor(std::chrono::milliseconds(answer.delayMs))) return Outcome::Abort;
  if (answer.hang) {
    // hang waits until Stop, then aborts without sending anything.
    WaitFor(std::chrono::hours(24));
    return Outcome::Abort;
  }
  std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " " + StatusReason(answer.status) + "\r\n";
  for (const auto& [name, value] : answer.headers) reply += name + ": " + value + "\r\n";
  // Scripted answers always close the connection, so the body needs no length to be framed.
  reply += "Connection: close\r\n\r\n";
  UpdateLog(logIndex, answer.status, 0);
  if (!SendAll(c, reply.data(), reply.size())) return Outcome::Abort;
  if (head) return Outcome::Close;
  if (answer.bodySize > 0) {
    // A bodySize sends a generated body with seed 1 instead of the text. A complete send ends with
    // Close, a partial one with Abort.
    return SendBody(c, logIndex, 1, 0, answer.bodySize, ServerModes{}, false, 0) == Outcome::KeepAlive
               ? Outcome::Close
               : Outcome::Abort;
  }
  if (!SendAll(c, answer.body.data(), answer.body.size())) return Outcome::Abort;
  // Bytes of the text body are logged here, while SendBody logs its own.
  UpdateLog(logIndex, 0, answer.body.size());
  return Outcome::Close;
}

TestServer::Impl::Outcome TestServer::Impl::SendBody(Connection& c, uint64_t logIndex, uint64_t seed,
                                                     uint64_t first, uint64_t length, const ServerModes& modes,
                                                     bool cut, uint64_t cutAfter) {
  // A cut body stops at cutAfter. Example: length 1000 and cutAfter 300 send 300 bytes, then
  // Abort.
  uint64_t limit = cut ? std::min(length, cutAfter) : length;
  uint64_t sent = 0;
  size_t chunkIndex = 0;
  uint64_t chunkLeft = 0;  // bytes still due in the current chunk
  // Pacing: the allowance grows with elapsed time, in slices of about 20 ms.
  const auto started = Clock::now();
  // A slice is the bytes for 20 ms, at least 1. Example: a rate of 100000 B/s gives 2000-byte
  // slices.
  const uint64_t slice = modes.rate > 0 ? std::max<uint64_t>(1, modes.rate / 50) : 0;

  while (sent < limit) {
    uint64_t want = std::min<uint64_t>(limit - sent, c.buffer.size());
    if (modes.rate > 0) {
      auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started).count();
      uint64_t allowance =
          static_cast<uint64_t>(static_cast<long double>(modes.rate) * elapsed / 1e9L) + slice;
      if (allowance <= sent) {
        // Until a whole slice is due, so that the body comes in slices rather than a trickle.
        auto waitNs = static_cast<int64_t>(static_cast<long double>(sent + slice - allowance) * 1e9L / modes.rate);
        // Waits are kept between 1 and 20 ms, and the loop then checks the allowance again.
        waitNs = std::clamp<int64_t>(waitNs, 1'000'000, 20'000'000);
        if (!WaitFor(std::chrono::nanoseconds(waitNs))) return Outcome::Abort;
        continue;
      }
      // Each write is at most one slice, and never more than is due.
      want = std::min({want, allowance - sent, slice});
    }
    if (modes.chunked) {
      if (chunkLeft == 0) {
        // The chunk size is capped by what remains of length, not of limit, so a cut body stops in
        // the middle of a chunk.
        chunkLeft = std::min(kChunkSizes[chunkIndex++ % std::size(kChunkSizes)], length - sent);
        char line[32];
        // From the second chunk on, the CRLF that ends the previous chunk's data comes before the
        // size line. The size is written in hex.
        int n = std::snprintf(line, sizeof line, "%s%llx\r\n", sent == 0 ? "" : "\r\n",
                              static_cast<unsigned long long>(chunkLeft));
        if (!SendAll(c, line, static_cast<size_t>(n))) return Outcome::Abort;
      }
      want = std::min(want, chunkLeft);
    }
    FillBody(seed, first + sent, c.buffer.data(), static_cast<size_t>(want));
    if (!SendAll(c, c.buffer.data(), static_cast<size_t>(want))) return Outcome::Abort;
    sent += want;
    if (modes.chunked) chunkLeft -= want;
    UpdateLog(logIndex, 0, want);
  }
  // sent stays below length only when the body was cut.
  if (sent < length) return Outcome::Abort;  // cut short on purpose
  if (modes.chunked) {
    // The final zero chunk follows the CRLF that closes the last data chunk; an empty body has no
    // data chunk to close.
    const char* tail = length == 0 ? "0\r\n\r\n" : "\r\n0\r\n\r\n";
    if (!SendAll(c, tail, std::strlen(tail))) return Outcome::Abort;
  }
  return Outcome::KeepAlive;
}

bool TestServer::Impl::SendEndlessHeaders(Connection& c) {
  static const char kStatus[] = "HTTP/1.1 200 OK\r\n";
  if (!SendAll(c, kStatus, sizeof kStatus - 1)) return false;
  // About 1 KiB of header lines every 10 ms until the client gives up or the server stops.
  for (uint64_t i = 0;; ++i) {
    std::string lines;
    for (int k = 0; k < 16; ++k) {
      // Sixteen lines of about 62 bytes each, so about 1 KiB per round.
      lines += "X-Endless-" + std::to_string(i * 16 + k) + ": " + std::string(48, 'e') + "\r\n";
    }
    if (!SendAll(c, lines.data(), lines.size())) return false;
    if (!WaitFor(std::chrono::milliseconds(10))) return false;
  }
}

bool TestServer::Impl::SendDrippingHeaders(Connection& c) {
  static const char kStart[] = "HTTP/1.1 200 OK\r\nX-Drip: ";
  if (!SendAll(c, kStart, sizeof kStart - 1)) return false;
  // One byte of a header line every 50 ms, for as long as the client listens.
  for (;;) {
    if (!WaitFor(std::chrono::milliseconds(50))) return false;
    if (!SendAll(c, "d", 1)) return false;
  }
}

// ---- log ------------------------------------------------------------------------------------------

uint64_t TestServer::Impl::AddLog(LoggedRequest entry) {
  std::lock_guard<std::mutex> lock(logMutex_);
  log_.push_back(std::move(entry));
  // The index is absolute and stays valid across ClearLog, because logBase_ only grows.
  return logBase_ + log_.size() - 1;
}

void TestServer::Impl::UpdateLog(uint64_t logIndex, int status, uint64_t addBytes) {
  std::lock_guard<std::mutex> lock(logMutex_);
  // The total counts bytes even when the entry itself was cleared.
  totalBytes_ += addBytes;
  if (logIndex < logBase_) return;  // cleared meanwhile
  LoggedRequest& entry = log_[logIndex - logBase_];
  // Status 0 leaves the status unchanged and is used for updates that only add bytes.
  if (status != 0) entry.status = status;
  entry.bytesServed += addBytes;
}

void TestServer::Impl::FinishLog(uint64_t logIndex) {
  std::lock_guard<std::mutex> lock(logMutex_);
  if (logIndex < logBase_) return;
  LoggedRequest& entry = log_[logIndex - logBase_];
  entry.ended = true;
  // The stderr line is printed only with logToStderr, once the response has ended.
  if (!options_.logToStderr) return;
  std::string range = entry.Header("range");
  std::fprintf(stderr, "#%llu %s %s%s%s -> %d, %llu body bytes\n", static_cast<unsigned long long>(entry.connectionId),
               entry.method.c_str(), entry.target.c_str(), range.empty() ? "" : " Range: ", range.c_str(),
               entry.status, static_cast<unsigned long long>(entry.bytesServed));
}

// ---- public face ----------------------------------------------------------------------------------

TestServer::TestServer() : TestServer(Options{}) {}

TestServer::TestServer(Options options) : impl_(std::make_unique<Impl>(options)) {}

// Stop returns at once when the server is not running.
TestServer::~TestServer() { Stop(); }

bool TestServer::Start() { return impl_->Start(); }

void TestServer::Stop() { impl_->Stop(); }

uint16_t TestServer::Port() const { return impl_->port_; }

std::string TestServer::BaseUrl() const {
  // TLS URLs use localhost, the name in the server certificate, not the host option.
  if (impl_->options_.tls) return "https://localhost:" + std::to_string(Port());
  return "http://" + impl_->options_.host + ":" + std::to_string(Port());
}

std::string TestServer::Url(const std::string& pathAndQuery) const { return BaseUrl() + pathAndQuery; }

std::vector<LoggedRequest> TestServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->logMutex_);
  // Copies the log under the lock, so the caller gets a snapshot.
  return impl_->log_;
}

std::vector<LoggedRequest> TestServer::RequestsFor(const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->logMutex_);
  std::vector<LoggedRequest> matching;
  for (const LoggedRequest& entry : impl_->log_) {
    if (entry.path == path) matching.push_back(entry);
  }
  return matching;
}

void TestServer::ClearLog() {
  std::lock_guard<std::mutex> lock(impl_->logMutex_);
  // logBase_ moves past the cleared entries, so updates from requests still running skip them.
  impl_->logBase_ += impl_->log_.size();
  impl_->log_.clear();
  impl_->totalBytes_ = 0;
}

uint64_t TestServer::TotalBytesServed() const {
  std::lock_guard<std::mutex> lock(impl_->logMutex_);
  return impl_->totalBytes_;
}

void TestServer::SetScript(const std::string& path, Script script) {
  std::lock_guard<std::mutex> lock(impl_->logMutex_);
  impl_->scripts_[path] = std::move(script);
}

void TestServer::SetResource(const std::string& path, uint64_t size, uint64_t seed) {
  std::lock_guard<std::mutex> lock(impl_->logMutex_);
  // Later requests for this path take this size and seed instead of the query's.
  impl_->resources_[path] = {size, seed};
}

}  // namespace testsupport
