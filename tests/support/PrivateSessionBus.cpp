/*
 * Starts a dbus-daemon from a configuration file written into its own temporary folder, reads the
 * address the daemon prints, and hands out named connections of this process to that bus. start
 * must succeed before connect, because connect uses the stored address. The destructor drops every
 * named connection before it stops the daemon.
 */
#include "PrivateSessionBus.h"

#include <QDeadlineTimer>
#include <QFile>

#include <atomic>

namespace testsupport {

PrivateSessionBus::PrivateSessionBus() = default;

PrivateSessionBus::~PrivateSessionBus() {
  // Connections are dropped by name first, so none of them is still open when the daemon goes
  // away.
  for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
  if (daemon_.state() != QProcess::NotRunning) {
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) {
      daemon_.kill();
      daemon_.waitForFinished(5000);
    }
  }
}

bool PrivateSessionBus::start() {
  const QString config = QString::fromStdString(dir_.file("session.conf"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // The daemon listens on a socket it names inside the temporary folder. The policy lets any
  // client own any name and send anywhere, and the configuration lists no service folders.
  file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                 .arg(QString::fromStdString(dir_.path()))
                 .toUtf8());
  file.close();

  daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                QStringLiteral("--print-address")});
  if (!daemon_.waitForStarted(10000)) return false;
  QDeadlineTimer deadline(10000);
  QByteArray out;
  // --print-address writes the address and a newline to standard output. Reading stops at that
  // newline, after 10 s, or when the daemon exits.
  while (!out.contains('\n') && !deadline.hasExpired() && daemon_.state() == QProcess::Running) {
    if (daemon_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) out += daemon_.readAllStandardOutput();
  }
  // If nothing was printed the address stays empty, and start then returns false.
  address_ = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
  return !address_.isEmpty();
}

QDBusConnection PrivateSessionBus::connect() {
  // Qt reuses a connection that has the same name, so this process-wide counter gives every call,
  // from any instance, a new name and therefore a new connection.
  static std::atomic<int> counter{0};
  const QString name = QStringLiteral("private-bus-%1").arg(++counter);
  connections_.append(name);
  return QDBusConnection::connectToBus(address_, name);
}

}  // namespace testsupport
