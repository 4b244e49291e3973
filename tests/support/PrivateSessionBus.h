#pragma once

#include "TempHome.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// A session bus of its own for one test: a dbus-daemon on a socket in a temporary folder that
// lets every client talk to every other and starts no services. Stopped with the object.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // Starts the daemon; false when it does not come up.
  bool start();
  // The address clients connect to (DBUS_SESSION_BUS_ADDRESS of a child process).
  const QString& address() const { return address_; }
  // A new connection of this process to the bus; closed before the daemon stops.
  QDBusConnection connect();

 private:
  TempDir dir_;
  QProcess daemon_;
  QString address_;
  QStringList connections_;
};

}  // namespace testsupport
