/*
 * Decides which default route the program's traffic leaves by, and reports when that changes. It
 * parses the kernel's IPv4 and IPv6 route tables, keeps usable default routes on plain, up,
 * non-loopback interfaces and picks the lowest metric. Interface flags are read with an ioctl, and
 * wireless is judged from sysfs. The watcher rereads everything whenever route netlink messages
 * arrive, or on a fixed poll when netlink cannot be opened. It emits pathChanged only when the
 * result differs.
 */
#include "platform/RouteWatcher.h"

#include "platform/Clock.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/route.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

// Used only when the netlink socket could not be opened or bound.
constexpr int64_t kPollIntervalMs = 2000;

struct DefaultRoute {
  QString interfaceName;
  quint32 metric = 0;
};

bool isAllZero(const QByteArray& hex) {
  for (char c : hex) {
    if (c != '0') return false;
  }
  // An empty field counts as not zero, so a short or blank field is never taken for a default
  // destination; "00000000" gives true.
  return !hex.isEmpty();
}

// A route must be up and must not be a reject route.
bool usableFlags(quint32 flags) { return (flags & RTF_UP) && !(flags & RTF_REJECT); }

// Default routes of /proc/net/route: Iface Destination Gateway Flags RefCnt Use Metric Mask ...
QList<DefaultRoute> ipv4Defaults(const QByteArray& text) {
  QList<DefaultRoute> routes;
  const QList<QByteArray> lines = text.split('\n');
  // Starts at 1 to skip the header line of /proc/net/route.
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QList<QByteArray> f = lines[i].simplified().split(' ');
    if (f.size() < 8) continue;
    bool flagsOk = false, metricOk = false;
    const quint32 flags = f[3].toUInt(&flagsOk, 16);
    // In this file the flags are hexadecimal and the metric is decimal.
    const quint32 metric = f[6].toUInt(&metricOk, 10);
    // A default route has both destination and mask all zero.
    if (!flagsOk || !metricOk || !isAllZero(f[1]) || !isAllZero(f[7]) || !usableFlags(flags)) continue;
    routes.append({QString::fromLatin1(f[0]), metric});
  }
  return routes;
}

// Default routes of /proc/net/ipv6_route: dest plen src plen nexthop metric refcnt use flags iface.
QList<DefaultRoute> ipv6Defaults(const QByteArray& text) {
  QList<DefaultRoute> routes;
  for (const QByteArray& line : text.split('\n')) {
    const QList<QByteArray> f = line.simplified().split(' ');
    // This file has no header; blank or short lines, such as the empty piece after the final
    // newline, fall out here.
    if (f.size() < 10) continue;
    bool flagsOk = false, metricOk = false;
    const quint32 flags = f[8].toUInt(&flagsOk, 16);
    // Here the metric is hexadecimal too, so "00000400" is 1024.
    const quint32 metric = f[5].toUInt(&metricOk, 16);
    // A default route has an all-zero destination with prefix length "00".
    if (!flagsOk || !metricOk || !isAllZero(f[0]) || f[1] != "00" || !usableFlags(flags)) continue;
    routes.append({QString::fromLatin1(f[9]), metric});
  }
  return routes;
}

// A kernel interface name, usable as one component of a path.
bool plainInterfaceName(const QString& name) {
  // Staying under IFNAMSIZ leaves room for the terminator in ifr_name. Refusing "/", "." and ".."
  // keeps the name one component under /sys/class/net.
  return !name.isEmpty() && name.size() < IFNAMSIZ && !name.contains(QLatin1Char('/')) &&
         name != QLatin1String(".") && name != QLatin1String("..");
}

QByteArray readProcFile(const char* path) {
  QFile file(QString::fromLatin1(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();  // proc files report no size; read to the end
}

}  // namespace

NetworkPath pathFromRoutes(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes,
                           const std::function<InterfaceState(const QString&)>& lookup) {
  // IPv6 routes are consulted only when no IPv4 default route qualifies.
  for (const QList<DefaultRoute>& routes : {ipv4Defaults(ipv4Routes), ipv6Defaults(ipv6Routes)}) {
    std::optional<DefaultRoute> best;
    InterfaceState bestState;
    for (const DefaultRoute& route : routes) {
      if (!plainInterfaceName(route.interfaceName) || route.interfaceName == QLatin1String("lo")) continue;
      const InterfaceState state = lookup(route.interfaceName);
      if (!state.up || state.loopback) continue;
      // The strict comparison keeps the earlier route on ties: metrics 100, 50, 50 pick the second
      // line.
      if (!best || route.metric < best->metric) {
        best = route;
        bestState = state;
      }
    }
    if (best) {
      NetworkPath path;
      path.satisfied = true;
      path.interfaceName = best->interfaceName;
      path.usesWifi = bestState.wireless;
      // Any interface that is not wireless is reported as wired; usesCellular is never set here.
      path.usesWiredEthernet = !bestState.wireless;
      return path;
    }
  }
  return {};
}

InterfaceState RouteWatcher::interfaceState(const QString& name) {
  InterfaceState state;
  // Invalid names get the all-false state, so their routes are skipped as down.
  if (!plainInterfaceName(name)) return state;
  // Flags come from the kernel of this network namespace (sysfs may show another one).
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    struct ifreq request {};
    const QByteArray native = name.toLatin1();
    // The name is shorter than IFNAMSIZ and request was zero-filled, so ifr_name stays
    // NUL-terminated.
    std::memcpy(request.ifr_name, native.constData(), static_cast<size_t>(native.size()));
    if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
      const int flags = request.ifr_flags;
      // Up needs both the administrative flag and a running link.
      state.up = (flags & IFF_UP) && (flags & IFF_RUNNING);
      state.loopback = flags & IFF_LOOPBACK;
    }
    ::close(fd);
  }
  state.wireless = QFileInfo::exists(QStringLiteral("/sys/class/net/") + name + QStringLiteral("/wireless"));
  return state;
}

NetworkPath RouteWatcher::readSystemPath() {
  return pathFromRoutes(readProcFile("/proc/net/route"), readProcFile("/proc/net/ipv6_route"),
                        &RouteWatcher::interfaceState);
}

RouteWatcher::RouteWatcher(QObject* parent) : QObject(parent) {}

RouteWatcher::~RouteWatcher() {
  if (netlinkFd_ >= 0) ::close(netlinkFd_);
}

void RouteWatcher::start() {
  // Non-blocking, so drainNetlink's loop ends when the queue is empty instead of waiting.
  netlinkFd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (netlinkFd_ >= 0) {
    struct sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    // Subscribes to link, address and route changes for both IPv4 and IPv6.
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
    // A socket that cannot be bound is closed and the watcher falls back to polling.
    if (::bind(netlinkFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(netlinkFd_);
      netlinkFd_ = -1;
    }
  }
  if (netlinkFd_ >= 0) {
    auto* notifier = new QSocketNotifier(netlinkFd_, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
      drainNetlink();
      reevaluate();
    });
  } else {
    dlog(QStringLiteral("⚠️ Route messages unavailable (") + QString::fromLocal8Bit(std::strerror(errno)) +
         QStringLiteral("), polling the routing table"));
    pollTimer_ = std::make_unique<Timer>(Clock::current());
    pollTimer_->onTimeout = [this] { reevaluate(); };
    pollTimer_->start(kPollIntervalMs);
  }
  // The first path is emitted even when it equals the default-made one.
  current_ = readSystemPath();
  emit pathChanged(current_);
}

void RouteWatcher::drainNetlink() {
  // The messages only say that something changed; the tables are read afresh afterwards.
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(netlinkFd_, buffer, sizeof buffer, 0);
    // ENOBUFS means messages were lost to overflow. Reading on is harmless because the tables are
    // reread anyway. EAGAIN or a zero-length read ends the drain.
    if (n > 0 || (n < 0 && (errno == ENOBUFS || errno == EINTR))) continue;
    break;
  }
}

void RouteWatcher::reevaluate() {
  const NetworkPath path = readSystemPath();
  // NetworkPath's defaulted == compares every field, so a change of interface alone is reported.
  if (path == current_) return;
  current_ = path;
  emit pathChanged(current_);
}

}  // namespace platform
