/*
 * Serves test connections on a loopback port: the constructor optionally loads a TLS certificate
 * and key, binds, and starts Serve on a thread. Serve polls the listener every 20 ms, counts each
 * accept and hands connections to Handle one at a time, except plain silent ones, which stay open
 * until it stops. The destructor joins before closing the listener and freeing the context the
 * thread uses.
 */
#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace enginetest {

// Port 0 lets the kernel choose a free port, read back by getsockname; once the socket closes,
// another process may take it.
uint16_t UnusedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}
namespace {

// Linger on with a zero timeout makes close send an RST instead of a normal FIN shutdown.
void ResetAndClose(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
  ::close(fd);
}

}  // namespace

LoopbackPeer::LoopbackPeer(Options options) : options_(std::move(options)) {
  if (!options_.certFile.empty()) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, options_.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, options_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
      // On a TLS setup failure the listener is never opened, so Ok reports false.
      return;
    }
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return;
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

LoopbackPeer::~LoopbackPeer() {
  // Serve and silent Handle re-check stop_ between 20 ms polls; the join then waits for any
  // connection being handled.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (ctx_) SSL_CTX_free(ctx_);
}

void LoopbackPeer::Serve() {
  // OpenSSL writes with write(2): a client that went away must not raise SIGPIPE in this (test)
  // process, so the signal stays blocked in this thread.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  std::vector<int> held;  // silent connections stay open until the peer goes away
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    // Plain silent connections need no handshake, so they are parked while accepting continues;
    // with TLS, Handle holds one connection and Serve accepts nothing meanwhile.
    if (options_.mode == Mode::Silent && !ctx_) {
      held.push_back(fd);
      continue;
    }
    Handle(fd);
  }
  for (int fd : held) ::close(fd);
}

void LoopbackPeer::Handle(int fd) {
  SSL* ssl = nullptr;
  if (ctx_) {
    ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      ::close(fd);
      return;
    }
  }
  if (options_.mode == Mode::Reset) {
    // Reset once the client has begun to send, so its connect has surely completed.
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 5000);
    if (ssl) SSL_free(ssl);
    ResetAndClose(fd);
    return;
  }
  if (options_.mode == Mode::Silent) {
    // TLS and silent: hold the connection until the client gives up or the peer stops.
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char c;
        // A peek of zero or less means the client closed.
        if (::recv(fd, &c, 1, MSG_PEEK) <= 0) break;
      }
    }
  } else {
    std::string head;
    char c;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Byte-by-byte reads stop right after the blank line ending the head; the deadline is checked
    // only between reads.
    while (head.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      int n = ssl ? SSL_read(ssl, &c, 1) : static_cast<int>(::recv(fd, &c, 1, 0));
      if (n <= 0) break;
      head.push_back(c);
    }
    bool ranged = !options_.rangedScript.empty() && head.find("\r\nRange:") != std::string::npos;
    const std::string& script = ranged ? options_.rangedScript : options_.script;
    if (ssl) {
      SSL_write(ssl, script.data(), static_cast<int>(script.size()));
      SSL_shutdown(ssl);
    } else {
      ::send(fd, script.data(), script.size(), MSG_NOSIGNAL);
    }
  }
  if (ssl) SSL_free(ssl);
  ::close(fd);
}

}  // namespace enginetest
