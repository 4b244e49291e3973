#include "LoopbackPorts.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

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

bool portBoundByThisProcess(uint16_t port, bool ipv6) {
  // The inodes of this process's sockets, as its descriptors name them: "socket:[INODE]".
  std::set<std::string> inodes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  // The kernel's table of TCP sockets: "sl local_address rem_address st ... uid timeout inode", the
  // local address as HEXADDRESS:HEXPORT.
  std::ifstream table(ipv6 ? "/proc/self/net/tcp6" : "/proc/self/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) continue;
    const auto colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    if (std::stoul(local.substr(colon + 1), nullptr, 16) == port && inodes.count(inode)) return true;
  }
  return false;
}

}  // namespace testsupport
