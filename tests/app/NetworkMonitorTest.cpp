/*
 * Tests how the network monitor reports connectivity, using a manual connectivity source and a
 * manual clock in place of the system, with announcements read back from the default notification
 * center. They also check how platform::pathFromRoutes turns route tables in the Linux /proc/net
 * text formats into a NetworkPath. The path helper builds the expected paths, and Announcements
 * records each disconnect and reconnect notification in order. The last test runs a probe program
 * in a fresh network namespace and compares the lines it prints.
 */
#include "QtTestSupport.h"

#include "app/NetworkMonitor.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RouteWatcher.h"

#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>

namespace {

using Type = app::NetworkMonitor::ConnectionType;
using platform::NetworkPath;

// Builds a path in which the kind string sets at most one interface flag. An empty or unrecognised
// kind leaves all three false, so path(true) is a satisfied path of no known kind.
NetworkPath path(bool satisfied, const char* kind = "") {
  NetworkPath p;
  p.satisfied = satisfied;
  p.usesWifi = QByteArray(kind) == "wifi";
  p.usesCellular = QByteArray(kind) == "cellular";
  p.usesWiredEthernet = QByteArray(kind) == "ethernet";
  return p;
}

// Follows the monitor's two announcements as "lost:<n ids>" and "back:<n ids>".
struct Announcements {
  QStringList seen;
  // Owner object handed to addObserver for both registrations, so each Announcements observes
  // under an object of its own.
  QObject context;
  Announcements() {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(&context, "internetDisconnected", [this](const platform::Notification& n) {
      // Records how many entries the notification's "pausedDownloads" list holds. The reconnect
      // observer below reads "resumeDownloads" instead.
      seen << "lost:" + QString::number(n.userInfo.value("pausedDownloads").toList().size());
    });
    center.addObserver(&context, "internetReconnected", [this](const platform::Notification& n) {
      seen << "back:" + QString::number(n.userInfo.value("resumeDownloads").toList().size());
    });
  }
};

}  // namespace

TEST(NetworkMonitor, AnnouncesOnlyTransitions) {
  const struct {
    const char* name;
    std::vector<NetworkPath> updates;
    bool connected;
    Type type;
    QStringList announced;
  } cases[] = {
      {"starting without a network", {path(false)}, false, Type::none, {"lost:0"}},
      {"starting on Wi-Fi", {path(true, "wifi")}, true, Type::wifi, {}},
      {"Wi-Fi to Ethernet without a loss", {path(true, "wifi"), path(true, "ethernet")}, true, Type::ethernet, {}},
      {"an interface of no known kind", {path(true)}, true, Type::unknown, {}},
      {"cellular", {path(true, "cellular")}, true, Type::cellular, {}},
      {"a second loss in a row", {path(false), path(false)}, false, Type::none, {"lost:0"}},
      {"loss and return", {path(true, "wifi"), path(false), path(true, "ethernet")}, true, Type::ethernet,
       {"lost:0", "back:0"}},
  };
  // A fresh clock, observer and monitor per case, so one case's announcements and state never
  // reach the next.
  for (const auto& c : cases) {
    platform::ScopedManualClock clock;
    Announcements announcements;
    auto source = std::make_unique<app::ManualConnectivitySource>();
    auto* manual = source.get();
    app::NetworkMonitor monitor(std::move(source));
    // Before any path arrives, the monitor reports itself connected with an unknown type.
    EXPECT_TRUE(monitor.isConnected()) << c.name << ": connected until told otherwise";
    EXPECT_EQ(monitor.connectionType(), Type::unknown) << c.name;
    for (const NetworkPath& update : c.updates) {
      manual->setPath(update);
      // Runs the clock's pending work after each update, so every update is handled before the
      // next one is set.
      clock->runPending();
    }
    EXPECT_EQ(monitor.isConnected(), c.connected) << c.name;
    EXPECT_EQ(monitor.connectionType(), c.type) << c.name;
    EXPECT_EQ(announcements.seen, c.announced) << c.name;
    // A disconnect time exists exactly in the cases that announced a loss. Two losses in a row
    // still give one "lost:0".
    EXPECT_EQ(monitor.lastDisconnectTime().has_value(), c.announced.contains("lost:0")) << c.name;
  }
}

TEST(NetworkMonitor, HandsBackTheDownloadsPausedAtTheLoss) {
  platform::ScopedManualClock clock;
  Announcements announcements;
  auto source = std::make_unique<app::ManualConnectivitySource>();
  auto* manual = source.get();
  app::NetworkMonitor monitor(std::move(source));
  // The download manager records its running downloads while it handles the loss.
  QObject downloadManager;
  platform::NotificationCenter::defaultCenter().addObserver(&downloadManager, "internetDisconnected",
                                                            [&](const platform::Notification&) {
                                                              monitor.addPausedDownloadBeforeDisconnect(QUuid::createUuid());
                                                              monitor.addPausedDownloadBeforeDisconnect(QUuid::createUuid());
                                                            });
  // Under the manual clock, the time taken here is the time the loss is stamped with.
  const QDateTime before = clock->now();
  manual->setOnline(false);
  clock->runPending();
  EXPECT_EQ(monitor.lastDisconnectTime(), before);
  // Five seconds later the link returns; the recorded disconnect time must not move.
  clock->advance(5000);
  manual->setOnline(true);
  clock->runPending();
  EXPECT_EQ(announcements.seen, (QStringList{"lost:0", "back:2"}));
  // After the reconnect announcement carries them, the paused list is empty again.
  EXPECT_TRUE(monitor.pausedDownloadsBeforeDisconnect().isEmpty());
  EXPECT_EQ(monitor.lastDisconnectTime(), before) << "only a loss records the time";
}

TEST(RouteReader, DefaultRouteOnAnUpInterfaceMeansConnected) {
  // Header row of the IPv4 table; each case appends its own rows under it.
  const QByteArray v4Header =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  auto v4 = [&](const char* rows) { return v4Header + rows; };
  // IPv6 table rows. One sits on loopback, the other on wlan0, and the IPv6-only case puts both
  // together.
  const QByteArray v6LoopbackReject =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
  const QByteArray v6DefaultOnWlan =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "fe800000000000000000000000000001 00000400 00000001 00000000 00450003    wlan0\n";
  // Interface states for the lookup. In the cases, eth1 serves as the down interface, lo as
  // loopback and wlan0 as the wireless one.
  const std::map<QString, platform::InterfaceState> interfaces{
      {"eth0", {true, false, false}},  {"wlan0", {true, false, true}}, {"eth1", {false, false, false}},
      {"lo", {true, true, false}},     {"tun0", {true, false, false}},
  };
  // Names missing from the table get a default-constructed state.
  auto lookup = [&](const QString& name) {
    auto it = interfaces.find(name);
    return it == interfaces.end() ? platform::InterfaceState{} : it->second;
  };
  const struct {
    const char* name;
    QByteArray ipv4;
    QByteArray ipv6;
    bool satisfied;
    const char* kind;
    const char* interfaceName;
  } cases[] = {
      {"empty tables (a fresh namespace)", v4(""), "", false, "", ""},
      {"loopback only", v4(""), v6LoopbackReject, false, "", ""},
      {"default route on ethernet", v4("eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"), "", true,
       "ethernet", "eth0"},
      {"default route on wireless", v4("wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"), "", true,
       "wifi", "wlan0"},
      {"only a local subnet", v4("eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"), "", false, "", ""},
      {"default route on a down interface", v4("eth1\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"), "",
       false, "", ""},
      {"a rejecting default route", v4("eth0\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n"), "", false, "",
       ""},
      {"the lowest metric wins", v4("eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                    "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t50\t00000000\t0\t0\t0\n"),
       "", true, "wifi", "wlan0"},
      {"a tunnel counts as wired", v4("tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"), "", true,
       "ethernet", "tun0"},
      {"IPv6 only", v4(""), v6LoopbackReject + v6DefaultOnWlan, true, "wifi", "wlan0"},
      {"garbage", "not a table\n\x01\x02", "0 0 0\n", false, "", ""},
  };
  // The whole NetworkPath is compared, so flags and interface name must all match. For example,
  // with metrics 100 on eth0 and 50 on wlan0, wlan0 must be chosen and reported as wifi.
  for (const auto& c : cases) {
    const NetworkPath p = platform::pathFromRoutes(c.ipv4, c.ipv6, lookup);
    NetworkPath expected = path(c.satisfied, c.kind);
    expected.interfaceName = c.interfaceName;
    EXPECT_EQ(p, expected) << c.name;
  }
}

// The real route watcher in a network namespace of its own: only loopback at first (disconnected),
// then a link with a default route (connected), then the link loses its carrier (disconnected).
TEST(RouteWatcher, FollowsTheRoutesOfARealNamespace) {
  // First checks, with a trivial command, whether an unprivileged user and network namespace can
  // be created, and skips the test if not.
  QProcess allowed;
  allowed.start("unshare", {"-rn", "true"});
  if (!allowed.waitForFinished(5000) || allowed.exitStatus() != QProcess::NormalExit || allowed.exitCode() != 0) {
    GTEST_SKIP() << "network namespaces are not allowed here (unshare -rn failed: "
                 << allowed.readAllStandardError().trimmed().toStdString() << allowed.errorString().toStdString() << ")";
  }
  QProcess probe;
  // The probe runs inside its own namespace and prints one line per announcement. It gets up to 40
  // seconds.
  probe.start("unshare", {"-rn", DRAVOLIN_NETWORK_PROBE});
  ASSERT_TRUE(probe.waitForFinished(40000));
  const QString output = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
  const QString errors = QString::fromUtf8(probe.readAllStandardError());
  ASSERT_EQ(probe.exitCode(), 0) << errors.toStdString();
  const QStringList lines = output.split('\n');
  ASSERT_FALSE(lines.isEmpty());
  // An empty namespace has only loopback, so the first report is always a loss.
  EXPECT_EQ(lines.first(), "lost connected=0 type=none");
  // When the probe reports it could not make virtual links, only the empty-namespace step is
  // checked.
  if (lines.size() == 2 && lines[1].startsWith("no virtual links")) {
    std::cout << "[ NOTE ] " << lines[1].toStdString() << ": only the empty namespace was checked\n";
    return;
  }
  // Link up with a default route means connected over ethernet; carrier lost means disconnected
  // again.
  EXPECT_EQ(lines, (QStringList{"lost connected=0 type=none", "back connected=1 type=ethernet",
                                "lost connected=0 type=none"}))
      << errors.toStdString();
}
