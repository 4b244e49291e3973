// Runs the network monitor on the system's routes inside a fresh network namespace (started as
// `unshare -rn network_probe`) and prints one line per announcement: first in the empty namespace,
// then after a virtual link with a default route comes up, then after that link loses its carrier.
#include "app/NetworkMonitor.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

namespace {

// Turns the enum into the word printed. "?" is reached only for a value outside the five listed
// enumerators.
const char* typeName(app::NetworkMonitor::ConnectionType type) {
  switch (type) {
    case app::NetworkMonitor::ConnectionType::wifi: return "wifi";
    case app::NetworkMonitor::ConnectionType::cellular: return "cellular";
    case app::NetworkMonitor::ConnectionType::ethernet: return "ethernet";
    case app::NetworkMonitor::ConnectionType::unknown: return "unknown";
    case app::NetworkMonitor::ConnectionType::none: return "none";
  }
  return "?";
}

// Runs `ip` with the arguments; the error text when it fails.
QString ip(const QStringList& arguments) {
  // Looks for ip in the listed system folders, which may not be on PATH. If none has it, the bare
  // name is left for QProcess to find.
  const QString program = QStandardPaths::findExecutable("ip", {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
  QProcess process;
  process.start(program.isEmpty() ? QStringLiteral("ip") : program, arguments);
  // A run counts as failed when it does not finish within 5 s or exits non-zero. The returned text
  // is ip's own error output followed by the command, so the caller can print it as it is.
  if (!process.waitForFinished(5000) || process.exitCode() != 0) {
    return QString::fromUtf8(process.readAllStandardError()).trimmed() + " (ip " + arguments.join(' ') + ")";
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QEventLoop loop;
  app::NetworkMonitor monitor(std::make_unique<app::RouteConnectivitySource>());
  // Prints one line and quits the loop, which ends the awaitAnnouncement that is waiting.
  auto report = [&](const char* what) {
    std::printf("%s connected=%d type=%s\n", what, monitor.isConnected() ? 1 : 0, typeName(monitor.connectionType()));
    std::fflush(stdout);
    loop.quit();
  };
  QObject context;
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addObserver(&context, "internetDisconnected", [&](const platform::Notification&) { report("lost"); });
  center.addObserver(&context, "internetReconnected", [&](const platform::Notification&) { report("back"); });
  // Runs the loop until a report or until 10 s pass. The timer is local, so each call gets a fresh
  // 10 s.
  auto awaitAnnouncement = [&] {
    QTimer timeout;
    timeout.setSingleShot(true);
    bool expired = false;
    QObject::connect(&timeout, &QTimer::timeout, [&] {
      expired = true;
      loop.quit();
    });
    timeout.start(10000);
    loop.exec();
    if (expired) std::fprintf(stderr, "no announcement within 10 s\n");
    return !expired;
  };

  // The first announcement comes in the empty namespace. Exit code 2 means an announcement never
  // came.
  if (!awaitAnnouncement()) return 2;
  // If the veth pair cannot be created, the probe prints why and exits 0, so the run still counts
  // as success.
  if (const QString error = ip({"link", "add", "v0", "type", "veth", "peer", "name", "v1"}); !error.isEmpty()) {
    std::printf("no virtual links: %s\n", qPrintable(error));
    return 0;
  }
  // Brings both ends up, gives v0 an address and routes the default through the peer's address.
  // Any failing step exits with 3.
  for (const QStringList& step : {QStringList{"link", "set", "v0", "up"}, QStringList{"link", "set", "v1", "up"},
                                  QStringList{"addr", "add", "10.9.0.1/24", "dev", "v0"},
                                  QStringList{"route", "add", "default", "via", "10.9.0.2", "dev", "v0"}}) {
    if (const QString error = ip(step); !error.isEmpty()) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      return 3;
    }
  }
  if (!awaitAnnouncement()) return 2;
  // Taking the peer down makes v0 lose its carrier, which should produce the last announcement.
  if (const QString error = ip({"link", "set", "v1", "down"}); !error.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 3;
  }
  return awaitAnnouncement() ? 0 : 2;
}
