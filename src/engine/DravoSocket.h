#pragma once

#include <netinet/in.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace dravo {

// One TCP client connection to an IPv4 address, optionally wrapped in TLS (OpenSSL over the same
// non-blocking descriptor). Every wait (connect, handshake, send, receive) is cut into short poll()
// steps that look at the caller's cancel flag and at the timeout, so a pause is seen at once.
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
  void SetCancelFlag(const std::atomic<bool>* flag);
  void SetWaitStep(int32_t ms);
  bool IsConnected() const { return connected; }
  // Why the last operation failed, in words for a person ("Connection refused", ...).
  const std::string& LastError() const { return lastError_; }

 private:
  bool InitSecureContext(const std::string& host);
  bool Handshake(const std::string& host);
  bool Cancelled() const;
  // Waits for `events` for one step at most, never past the deadline.
  void WaitStep(short events, int64_t deadlineNs) const;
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
  const std::atomic<bool>* cancelFlag = nullptr;
  SSL* sslContext = nullptr;

  int32_t waitStepMs_ = 10;
  bool peerClosed_ = false;
  std::string lastError_;
};

}  // namespace dravo
