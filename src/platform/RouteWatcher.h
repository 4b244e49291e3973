#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

class Timer;

// The state of the network path as the program sees it: usable or not, and over which kind of
// interface. A path is usable while a default route leads out through an interface that is up.
struct NetworkPath {
  bool satisfied = false;
  bool usesWifi = false;
  bool usesCellular = false;
  bool usesWiredEthernet = false;
  QString interfaceName;  // of the default route in use; empty when none

  bool operator==(const NetworkPath&) const = default;
};

// What the route reader needs to know of one interface.
struct InterfaceState {
  bool up = false;  // administratively up with its link running
  bool loopback = false;
  bool wireless = false;
};

// The path that the routing tables describe. `ipv4Routes` and `ipv6Routes` are the texts of
// /proc/net/route and /proc/net/ipv6_route; `lookup` tells the state of a named interface.
// The default route with the lowest metric on an up, non-loopback interface wins; IPv4 first.
NetworkPath pathFromRoutes(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes,
                           const std::function<InterfaceState(const QString& name)>& lookup);

// Watches the routing tables and links of the process's network namespace (route netlink
// messages, or a short poll where netlink is not available) and reports each change of the path.
class RouteWatcher : public QObject {
  Q_OBJECT
 public:
  explicit RouteWatcher(QObject* parent = nullptr);
  ~RouteWatcher() override;

  // Starts watching; the current path is reported at once (synchronously), then every change.
  void start();
  NetworkPath current() const { return current_; }

  // The path now, read from the system.
  static NetworkPath readSystemPath();
  static InterfaceState interfaceState(const QString& name);

 signals:
  void pathChanged(const platform::NetworkPath& path);

 private:
  void reevaluate();
  void drainNetlink();

  NetworkPath current_;
  int netlinkFd_ = -1;
  std::unique_ptr<Timer> pollTimer_;
};

}  // namespace platform

Q_DECLARE_METATYPE(platform::NetworkPath)
