#pragma once

#include "PrivateSessionBus.h"
#include "TempHome.h"

#include <QProcess>
#include <QString>

namespace testsupport {

// A Secret Service of its own for one test: a private session bus (no service activation) with a
// gnome-keyring-daemon (secrets component only) whose login keyring is unlocked with a test
// password. The keyring's files go to the current HOME, so a TempHome must exist first. Both
// daemons are stopped, by their process ids, with the object.
class PrivateKeyring {
 public:
  static constexpr const char* kPassword = "keyring-test-password";

  PrivateKeyring();
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  // Starts both daemons and waits until the Secret Service answers on the bus.
  bool start();
  const QString& busAddress() const { return bus_.address(); }
  // Points this process's session bus at the private bus (before its first use), so the program's
  // keychain code in this process talks to this keyring.
  void useInThisProcess();

 private:
  TempDir control_;
  PrivateSessionBus bus_;
  QProcess keyring_;
};

}  // namespace testsupport
