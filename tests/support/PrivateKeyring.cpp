/*
 * Runs a private keyring daemon for one test on a private session bus, and can point this
 * process's Secret Service client at it. start brings the bus up first, because the daemon is
 * given the bus address through its environment. It then starts the daemon with the test password
 * on its standard input and polls the bus until the secrets name appears. useInThisProcess has to
 * run before anything in this process opens the session bus. The destructor stops the daemon while
 * bus_ still exists, so the bus outlives the keyring.
 */
#include "PrivateKeyring.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QThread>

#include <dlfcn.h>
#include <signal.h>

namespace testsupport {

PrivateKeyring::PrivateKeyring() = default;

PrivateKeyring::~PrivateKeyring() {
  // The daemon is signalled by its process id: SIGTERM first, then SIGKILL if it has not ended
  // within 5 s.
  if (keyring_.state() != QProcess::NotRunning) {
    ::kill(static_cast<pid_t>(keyring_.processId()), SIGTERM);
    if (!keyring_.waitForFinished(5000)) {
      ::kill(static_cast<pid_t>(keyring_.processId()), SIGKILL);
      keyring_.waitForFinished(5000);
    }
  }
  // The bus goes with bus_, after the keyring.
}

bool PrivateKeyring::start() {
  if (!bus_.start()) return false;
  // The control folder is limited to its owner before the daemon is told to use it through
  // --control-directory.
  QFile::setPermissions(QString::fromStdString(control_.path()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
  keyring_.setProcessEnvironment(environment);
  keyring_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  keyring_.start(QStringLiteral("gnome-keyring-daemon"),
                 {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets"),
                  QStringLiteral("--control-directory=") + QString::fromStdString(control_.path())});
  if (!keyring_.waitForStarted(10000)) return false;
  // With --unlock the daemon reads the login password from standard input, so closing the write
  // channel marks the end of that input.
  keyring_.write(kPassword);
  keyring_.waitForBytesWritten(10000);
  keyring_.closeWriteChannel();

  QDBusConnection connection = bus_.connect();
  const QDeadlineTimer deadline(20000);
  // Polls for up to 20 s and gives up at once if the daemon exits. processEvents lets the D-Bus
  // connection handle its traffic between checks.
  while (!deadline.hasExpired() && keyring_.state() == QProcess::Running) {
    if (connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  return false;
}

void PrivateKeyring::useInThisProcess() {
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().toUtf8());
  // GLib's shared session connection (the Secret Service client's) ends the whole process when its
  // bus goes away; this test's bus goes away before the process does.
  if (void* gio = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_GLOBAL)) {
    using BusGetSync = void* (*)(int busType, void* cancellable, void** error);
    using SetExitOnClose = void (*)(void* connection, int exitOnClose);
    auto busGet = reinterpret_cast<BusGetSync>(::dlsym(gio, "g_bus_get_sync"));
    auto setExitOnClose = reinterpret_cast<SetExitOnClose>(::dlsym(gio, "g_dbus_connection_set_exit_on_close"));
    constexpr int kSessionBus = 2;
    if (busGet && setExitOnClose) {
      // g_bus_get_sync makes or returns the shared session connection, using the address set just
      // above. Exit-on-close is then switched off on the very connection the client will share.
      if (void* connection = busGet(kSessionBus, nullptr, nullptr)) setExitOnClose(connection, 0);
    }
  }
}

}  // namespace testsupport
