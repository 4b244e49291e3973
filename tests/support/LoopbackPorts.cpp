#include "LoopbackPorts.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {
namespace {

// Binds (without listening) and reports errno, 0 on success; the socket is closed again.
int tryBind(uint16_t port, bool ipv6, uint16_t* bound = nullptr) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  // As a listener binds: connections of an earlier listener that are still closing do not count,
  // a socket listening on the port does.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int result = 0;
  if (ipv6) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) result = errno;
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) result = errno;
  }
  if (result == 0 && bound) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *bound = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  }
  ::close(fd);
  return result;
}

}  // namespace

bool hasIPv6Loopback() {
  const int error = tryBind(0, true);
  return error != EADDRNOTAVAIL && error != EAFNOSUPPORT;
}

bool loopbackPortFree(uint16_t port, bool ipv6) { return tryBind(port, ipv6) == 0; }

uint16_t freeLoopbackPort(int span) {
  const bool ipv6 = hasIPv6Loopback();
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint16_t candidate = 0;
    if (tryBind(0, false, &candidate) != 0 || candidate == 0 || candidate > 65535 - span) continue;
    bool free = true;
    for (int k = 0; k < span && free; ++k) {
      const auto port = static_cast<uint16_t>(candidate + k);
      free = loopbackPortFree(port, false) && (!ipv6 || loopbackPortFree(port, true));
    }
    if (free) return candidate;
  }
  return 0;
}

}  // namespace testsupport
