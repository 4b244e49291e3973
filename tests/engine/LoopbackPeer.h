#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace enginetest {

// A loopback port that was free a moment ago (bound, read back and released): nothing listens on it.
uint16_t UnusedLoopbackPort();

// A one-purpose TCP peer on 127.0.0.1 for the transport tests, where the test server is too polite:
// it stays silent, resets connections, sends a fixed script, or speaks TLS with a certificate of
// the test's choosing. Serves connections one after another on its own thread until destroyed.
class LoopbackPeer {
 public:
  enum class Mode {
    Silent,        // accepts and never sends (the connection stays open)
    Reset,         // accepts (and completes the TLS handshake, with a certificate), then resets the
                   // connection once the client sends
    Script,        // reads the request head, sends `script` (or `rangedScript`), closes
  };
  struct Options {
    Mode mode = Mode::Silent;
    std::string script;
    std::string rangedScript;  // when set, the answer to a request that carries a Range header
    std::string certFile, keyFile;  // both set: TLS
  };

  explicit LoopbackPeer(Options options);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  bool Ok() const { return listenFd_ >= 0; }
  uint16_t Port() const { return port_; }
  int Connections() const { return connections_.load(); }  // accepted so far

 private:
  void Serve();
  void Handle(int fd);

  Options options_;
  SSL_CTX* ctx_ = nullptr;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace enginetest
