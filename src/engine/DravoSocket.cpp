/*
 * Implements the socket: Connect resolves the host to its first IPv4 address, makes the descriptor
 * non-blocking and connects. For TLS it then builds a session from DravoTlsContext and attaches a
 * custom BIO whose callbacks call recv/send on that same descriptor, so OpenSSL never blocks. Its
 * WANT_READ/WANT_WRITE answers turn into a Wait in the chosen direction. Each operation fixes one
 * deadline from timeoutMs when it starts, and every failure path leaves a message in lastError_
 * for the caller.
 */
#include "engine/DravoSocket.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>

#include "engine/DravoEngineConfig.h"
#include "engine/DravoLog.h"
#include "engine/DravoStopSignal.h"
#include "engine/DravoTlsContext.h"

namespace dravo {
namespace {

// Monotonic clock: deadlines are unaffected by changes to the wall clock.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// EINTR counts as "try again": the callers' loops wait and retry instead of failing.
bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

std::string ErrnoText(int err) { return std::strerror(err); }

// How often a wait looks at the stop flag when the system could not make its descriptor.
constexpr int64_t kFlagOnlyStepMs = 10;

}  // namespace

DravoSocket::DravoSocket() {
  DravoEngineConfig defaults;
  timeoutMs = defaults.defaultTimeoutMs;
}

DravoSocket::~DravoSocket() { Close(); }

void DravoSocket::SetTimeout(int32_t ms) { timeoutMs = ms; }
void DravoSocket::SetStopSignal(const DravoStopSignal* signal) { stopSignal_ = signal; }

bool DravoSocket::Cancelled() const { return stopSignal_ && stopSignal_->IsRaised(); }

// The timeout is clamped to at least 1 ms; a timeoutMs of 0 or less gives a deadline 1 ms ahead.
// Callers compute it once per operation, so a long Send shares one budget across all its partial
// writes.
int64_t DravoSocket::DeadlineNs() const {
  int64_t ms = std::max(timeoutMs, 1);
  return NowNs() + ms * 1000000LL;
}

bool DravoSocket::Wait(short events, int64_t deadlineNs) const {
  // Example: 1.2 ms left gives a 2 ms poll. A deadline already passed yields zero or less, clamped
  // to 0 below, so poll only checks readiness.
  int64_t leftMs = (deadlineNs - NowNs() + 999999) / 1000000;  // rounded up: never short of the deadline
  const int stopFd = stopSignal_ ? stopSignal_->Fd() : -1;
  // A stop signal without a descriptor cannot wake poll, so the wait is cut into 10 ms steps and
  // the caller's loop re-checks Cancelled between them.
  if (stopSignal_ && stopFd < 0) leftMs = std::min(leftMs, kFlagOnlyStepMs);
  pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};  // poll() skips a negative descriptor
  const int ready = ::poll(p, 2, static_cast<int>(std::clamp<int64_t>(leftMs, 0, INT_MAX)));
  // Only the socket's readiness counts. A wake caused by the stop descriptor returns false, and
  // the caller then sees Cancelled on its next check. POLLERR and POLLHUP also set revents, so an
  // error reads as ready.
  return ready > 0 && p[0].revents != 0;
}

bool DravoSocket::Connect(const std::string& host, int32_t port, bool secureConnection) {
  // Closing first lets one object be reconnected; peerClosed_ is reset for the new stream.
  Close();
  secure = secureConnection;
  lastError_.clear();
  peerClosed_ = false;
  DRAVO_LOG("[DravoSocket] Connecting to " << host << ":" << port << " (secure=" << (secure ? 1 : 0) << ")");

  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    int err = errno;
    DRAVO_LOG("[DravoSocket] socket() failed: " << ErrnoText(err));
    lastError_ = "Cannot create a socket: " + ErrnoText(err);
    return false;
  }

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // hints restrict the lookup to IPv4, and only the first result is used below.
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || !found) {
    DRAVO_LOG("[DravoSocket] gethostbyname() failed for: " << host);
    lastError_ = "Host not found: " + host;
    if (found) ::freeaddrinfo(found);
    ::close(fd);
    fd = -1;
    return false;
  }
  DRAVO_LOG("[DravoSocket] Host resolved successfully");
  std::memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  address.sin_port = htons(static_cast<uint16_t>(port));
  ::freeaddrinfo(found);

  // Non-blocking before connect: connect returns EINPROGRESS, and the wait stays interruptible by
  // the stop signal and bounded by the timeout.
  int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);

  // Shared failure path: it closes the descriptor and names host and port in the message.
  auto connectFailed = [&](const std::string& why) {
    DRAVO_LOG("[DravoSocket] connect() failed: " << why);
    lastError_ = "Cannot connect to " + host + ":" + std::to_string(port) + ": " + why;
    ::close(fd);
    fd = -1;
    return false;
  };
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno != EINPROGRESS) return connectFailed(ErrnoText(errno));
    int64_t deadline = DeadlineNs();
    // Wait returns false on a stop or at the deadline, so each turn checks cancellation first,
    // then time.
    for (;;) {
      if (Cancelled()) {
        DRAVO_LOG("[DravoSocket] Connect interrupted");
        lastError_ = "Interrupted";
        ::close(fd);
        fd = -1;
        return false;
      }
      if (NowNs() >= deadline) return connectFailed(ErrnoText(ETIMEDOUT));
      if (Wait(POLLOUT, deadline)) break;
    }
    // POLLOUT is reported for a failed connect too; SO_ERROR tells success from failure.
    int soError = 0;
    socklen_t len = sizeof(soError);
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
    if (soError != 0) return connectFailed(ErrnoText(soError));
  }
  DRAVO_LOG("[DravoSocket] TCP connection established");

  if (secure) {
    DRAVO_LOG("[DravoSocket] Initializing SSL context...");
    // On failure Close frees the session and descriptor, and the saved message is put back after
    // it.
    if (!InitSecureContext(host)) {
      DRAVO_LOG("[DravoSocket] InitSecureContext() failed");
      std::string why = lastError_;
      Close();
      lastError_ = why;
      return false;
    }
    DRAVO_LOG("[DravoSocket] SSL context initialized, starting handshake...");
    if (!Handshake(host)) {
      std::string why = lastError_;
      Close();
      lastError_ = why;
      return false;
    }
  }

  // Set only after TLS succeeds, so Send and Recv reject a socket that is half set up.
  connected = true;
  DRAVO_LOG("[DravoSocket] Connection successful!");
  return true;
}

// One BIO method for the whole process, built once under call_once and shared by every socket.
// Each BIO carries its own socket through BIO_set_data. If BIO_meth_new fails, the method stays
// null and InitSecureContext reports the failure.
BIO_METHOD* DravoSocket::BioMethod() {
  static BIO_METHOD* method = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "DravoSocket");
    if (!method) return;
    BIO_meth_set_write(method, &DravoSocket::SSLWriteCallback);
    BIO_meth_set_read(method, &DravoSocket::SSLReadCallback);
    BIO_meth_set_ctrl(method, &DravoSocket::SSLControlCallback);
    BIO_meth_set_create(method, [](BIO* bio) {
      BIO_set_init(bio, 1);
      return 1;
    });
  });
  return method;
}

bool DravoSocket::InitSecureContext(const std::string& host) {
  std::string error;
  sslContext = DravoTlsContext::NewSession(host, error);
  if (!sslContext) {
    lastError_ = "TLS set-up failed: " + error;
    return false;
  }
  BIO_METHOD* method = BioMethod();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (!bio) {
    lastError_ = "TLS set-up failed: cannot create the I/O layer";
    SSL_free(sslContext);
    sslContext = nullptr;
    return false;
  }
  BIO_set_data(bio, this);
  // The same BIO serves reads and writes. SSL_set_bio hands it to the session, so Close's SSL_free
  // releases it.
  SSL_set_bio(sslContext, bio, bio);
  return true;
}

// Drives SSL_connect until it returns 1, waiting in whichever direction OpenSSL asks for. steps
// counts those waits only for the timeout log.
bool DravoSocket::Handshake(const std::string& host) {
  int64_t deadline = DeadlineNs();
  int64_t steps = 0;
  for (;;) {
    ERR_clear_error();
    int rc = SSL_connect(sslContext);
    if (rc == 1) break;
    int err = SSL_get_error(sslContext, rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      if (Cancelled()) {
        DRAVO_LOG("[DravoSocket] SSL handshake interrupted");
        lastError_ = "Interrupted";
        return false;
      }
      if (NowNs() >= deadline) {
        DRAVO_LOG("[DravoSocket] SSL handshake timeout after " << steps << " retries");
        lastError_ = "TLS handshake with " + host + " timed out";
        return false;
      }
      Wait(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
      ++steps;
      continue;
    }
    // The verification result is checked first so that a certificate problem gets its own message.
    // Otherwise the drained OpenSSL error queue supplies the detail.
    long verify = SSL_get_verify_result(sslContext);
    std::string detail = DravoTlsContext::TakeErrors();
    DRAVO_LOG("[DravoSocket] SSLHandshake failed with status: " << err);
    if (verify != X509_V_OK) {
      std::string why = X509_verify_cert_error_string(verify);
      DRAVO_LOG("[DravoSocket] ❌ Certificate verification failed for " << host << ": " << why);
      lastError_ = "TLS certificate verification failed for " + host + ": " + why;
    } else {
      if (!detail.empty()) DRAVO_LOG("[DravoSocket] TLS error: " << detail);
      lastError_ = "TLS handshake with " + host + " failed" + (detail.empty() ? "" : ": " + detail);
    }
    return false;
  }
  DRAVO_LOG("[DravoSocket] SSL handshake completed successfully");
  return true;
}

int64_t DravoSocket::Send(const std::string& data) { return Send(data.data(), data.size()); }

int64_t DravoSocket::Send(const char* data, size_t size) {
  if (!connected) return -1;
  size_t sent = 0;
  int64_t deadline = DeadlineNs();
  while (sent < size) {
    if (sslContext) {
      ERR_clear_error();
      size_t written = 0;
      int rc = SSL_write_ex(sslContext, data + sent, size - sent, &written);
      if (rc == 1) {
        sent += written;
        continue;
      }
      int err = SSL_get_error(sslContext, rc);
      if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
        lastError_ = "TLS write failed";
        return -1;
      }
      // Stop and timeout are checked only after a write would block, so sending goes on as long as
      // the socket accepts data.
      if (Cancelled() || NowNs() >= deadline) {
        lastError_ = Cancelled() ? "Interrupted" : "Send timed out";
        return -1;
      }
      Wait(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
    } else {
      // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
      // signal. A return of 0 falls through to a wait.
      ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && !WouldBlock(errno)) {
        lastError_ = "Send failed: " + ErrnoText(errno);
        return -1;
      }
      if (Cancelled() || NowNs() >= deadline) {
        lastError_ = Cancelled() ? "Interrupted" : "Send timed out";
        return -1;
      }
      Wait(POLLOUT, deadline);
    }
  }
  return static_cast<int64_t>(sent);
}

int64_t DravoSocket::Recv(void* buffer, size_t size) {
  if (!connected) return -1;
  if (!sslContext) {
    // Data that is already there is returned without looking at the cancel flag.
    int64_t deadline = -1;
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, size, 0);
      if (n >= 0) return n;
      if (!WouldBlock(errno)) {
        lastError_ = "Receive failed: " + ErrnoText(errno);
        return -1;
      }
      if (deadline < 0) deadline = DeadlineNs();
      if (Cancelled()) {
        DRAVO_LOG("[DravoSocket] Recv interrupted");
        lastError_ = "Interrupted";
        return -1;
      }
      if (NowNs() >= deadline) {
        lastError_ = "Receive timed out";
        return -1;
      }
      Wait(POLLIN, deadline);
    }
  }

  // Unlike the plain path, cancellation is checked before every read. Data already decrypted
  // inside OpenSSL is therefore not returned after a stop.
  int64_t deadline = DeadlineNs();
  for (;;) {
    if (Cancelled()) {
      DRAVO_LOG("[DravoSocket] SSLRead interrupted");
      lastError_ = "Interrupted";
      return -1;
    }
    ERR_clear_error();
    size_t got = 0;
    int rc = SSL_read_ex(sslContext, buffer, size, &got);
    if (rc == 1) return static_cast<int64_t>(got);
    int err = SSL_get_error(sslContext, rc);
    // A clean TLS close_notify from the peer is reported as the end of the stream.
    if (err == SSL_ERROR_ZERO_RETURN) return 0;
    if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
      std::string detail = DravoTlsContext::TakeErrors();
      DRAVO_LOG("[DravoSocket] SSLRead failed with status: " << err);
      lastError_ = "TLS read failed" + (detail.empty() ? std::string() : ": " + detail);
      return -1;
    }
    if (NowNs() >= deadline) {
      DRAVO_LOG("[DravoSocket] SSLRead timeout after " << timeoutMs << "ms");
      lastError_ = "Receive timed out";
      return -1;
    }
    Wait(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
  }
}

void DravoSocket::Close() {
  if (sslContext) {
    // close_notify is attempted only on a session whose handshake completed.
    if (connected) {
      ERR_clear_error();
      SSL_shutdown(sslContext);  // one try at close_notify; a non-blocking socket does not wait
    }
    SSL_free(sslContext);  // frees the I/O layer too
    sslContext = nullptr;
    ERR_clear_error();
  }
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
  connected = false;
}

void DravoSocket::EnableKeepAlive() {
  // Only for an open descriptor; a failure is logged and otherwise ignored.
  if (fd < 0) return;
  int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) == 0) {
    DRAVO_LOG("[DravoSocket] ✅ SO_KEEPALIVE enabled");
  } else {
    DRAVO_LOG("[DravoSocket] ⚠️ Failed to set SO_KEEPALIVE: " << ErrnoText(errno));
  }
}

// The retry flag is set only for would-block. OpenSSL then reports WANT_READ and the caller waits;
// any other error becomes a hard failure. A 0 from recv marks the peer as closed for BIO_CTRL_EOF.
int DravoSocket::SSLReadCallback(BIO* bio, char* data, int length) {
  auto* self = static_cast<DravoSocket*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  ssize_t n = ::recv(self->fd, data, static_cast<size_t>(length), 0);
  if (n > 0) return static_cast<int>(n);
  if (n == 0) {
    self->peerClosed_ = true;
    return 0;
  }
  if (WouldBlock(errno)) BIO_set_retry_read(bio);
  return -1;
}

// Mirrors the read callback: would-block sets the retry flag so OpenSSL reports WANT_WRITE.
int DravoSocket::SSLWriteCallback(BIO* bio, const char* data, int length) {
  auto* self = static_cast<DravoSocket*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  ssize_t n = ::send(self->fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (n >= 0) return static_cast<int>(n);
  if (WouldBlock(errno)) BIO_set_retry_write(bio);
  return -1;
}

// Flush succeeds at once because writes go straight to the kernel, and EOF reports the peer's
// close. Every other control command answers 0, as unsupported.
long DravoSocket::SSLControlCallback(BIO* bio, int command, long number, void* pointer) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_EOF: {
      auto* self = static_cast<DravoSocket*>(BIO_get_data(bio));
      return self && self->peerClosed_ ? 1 : 0;
    }
    default:
      return 0;
  }
}

}  // namespace dravo
