#pragma once

#include <netinet/in.h>
#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace dravo {

class DravoStopSignal;

// One TCP client connection to an IPv4 address, optionally wrapped in TLS (OpenSSL over the same
// non-blocking descriptor). Every wait (connect, handshake, send, receive) is one poll() on the
// socket and on the caller's stop signal that lasts until the socket is ready, the signal is raised
// or the timeout has passed: the thread wakes for data or for a stop, and a pause is seen at once.
// Used by one thread at a time; neither copied nor moved.
class DravoSocket {
 public:
  DravoSocket();
  virtual ~DravoSocket();
  DravoSocket(const DravoSocket&) = delete;
  DravoSocket& operator=(const DravoSocket&) = delete;

  // Resolves, connects and, when `secure`, performs the TLS handshake with `host` as the peer name
  // (certificate and host name verified). True on success.
  bool Connect(const std::string& host, int32_t port, bool secure);
  // Writes the whole buffer (a short write continues). Returns the byte count, or -1.
  int64_t Send(const std::string& data);
  int64_t Send(const char* data, size_t size);
  // A positive byte count, 0 at the end of the stream, -1 on failure, timeout or cancellation.
  int64_t Recv(void* buffer, size_t size);
  // Ends TLS and the descriptor; safe to call repeatedly.
  void Close();
  void EnableKeepAlive();
  void SetTimeout(int32_t ms);
  int32_t Timeout() const { return timeoutMs; }
  // Waits end early, with "Interrupted", once `signal` is raised (null: only the timeout ends them).
  void SetStopSignal(const DravoStopSignal* signal);
  bool IsConnected() const { return connected; }
  // Why the last operation failed, in words for a person ("Connection refused", ...).
  const std::string& LastError() const { return lastError_; }

 private:
  bool InitSecureContext(const std::string& host);
  bool Handshake(const std::string& host);
  bool Cancelled() const;
  // Waits until the socket is ready for `events`, the stop signal is raised or the deadline has
  // passed. True when the socket is ready (or in error), false otherwise.
  bool Wait(short events, int64_t deadlineNs) const;
  int64_t DeadlineNs() const;

  static int SSLReadCallback(BIO* bio, char* data, int length);
  static int SSLWriteCallback(BIO* bio, const char* data, int length);
  static long SSLControlCallback(BIO* bio, int command, long number, void* pointer);
  static BIO_METHOD* BioMethod();

  int32_t fd = -1;
  bool connected = false;
  bool secure = false;
  int32_t timeoutMs = 60000;
  sockaddr_in address{};
  const DravoStopSignal* stopSignal_ = nullptr;
  SSL* sslContext = nullptr;

  bool peerClosed_ = false;
  std::string lastError_;
};

}  // namespace dravo
