/*
 * Turns connectivity-path reports into the monitor's connected state and connection type, and
 * announces only the moves from online to offline and back. The source's reports are queued onto
 * the main queue and applied in order by updateConnectionStatus. On disconnection it posts the set
 * recorded through addPausedDownloadBeforeDisconnect; on reconnection it posts the same set and
 * then clears it.
 */
#include "app/NetworkMonitor.h"

#include "model/NotificationNames.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

namespace app {

void RouteConnectivitySource::start(std::function<void(const platform::NetworkPath&)> onPath) {
  // The watcher is the connection's context object, so the callback is dropped together with the
  // watcher.
  QObject::connect(&watcher_, &platform::RouteWatcher::pathChanged, &watcher_, std::move(onPath));
  watcher_.start();
}

NetworkMonitor::NetworkMonitor(std::unique_ptr<ConnectivitySource> source, QObject* parent)
    : QObject(parent), source_(std::move(source)) {
  // Each report reaches the monitor through the main queue, in order.
  source_->start([this](const platform::NetworkPath& path) {
    platform::Dispatch::async(this, [this, path] { updateConnectionStatus(path); });
  });
}

void NetworkMonitor::updateConnectionStatus(const platform::NetworkPath& path) {
  const bool wasConnected = isConnected_;
  isConnected_ = path.satisfied;
  // The first matching kind wins: Wi-Fi, then cellular, then Ethernet. A satisfied path with no
  // kind flag is unknown, and an unsatisfied one is none.
  if (path.usesWifi) {
    connectionType_ = ConnectionType::wifi;
  } else if (path.usesCellular) {
    connectionType_ = ConnectionType::cellular;
  } else if (path.usesWiredEthernet) {
    connectionType_ = ConnectionType::ethernet;
  } else {
    connectionType_ = path.satisfied ? ConnectionType::unknown : ConnectionType::none;
  }
  emit changed();
  // isConnected_ starts true, so a first report that is not satisfied counts as a disconnection.
  if (wasConnected && !isConnected_) {
    handleDisconnection();
  } else if (!wasConnected && isConnected_) {
    handleReconnection();
  }
}

namespace {
QVariantList idList(const QSet<QUuid>& ids) {
  QVariantList list;
  for (const QUuid& id : ids) list << QVariant::fromValue(id);
  return list;
}
}  // namespace

void NetworkMonitor::handleDisconnection() {
  platform::dlog(QStringLiteral("🔴 Internet disconnected"));
  lastDisconnectTime_ = platform::Clock::current().now();
  // Emitted a second time once lastDisconnectTime_ is set, so views see the new time.
  emit changed();
  platform::NotificationCenter::defaultCenter().post(
      QString::fromLatin1(model::kInternetDisconnected), {{QStringLiteral("pausedDownloads"), idList(pausedDownloadsBeforeDisconnect_)}});
}

void NetworkMonitor::handleReconnection() {
  platform::dlog(QStringLiteral("🟢 Internet reconnected"));
  platform::NotificationCenter::defaultCenter().post(
      QString::fromLatin1(model::kInternetReconnected), {{QStringLiteral("resumeDownloads"), idList(pausedDownloadsBeforeDisconnect_)}});
  // Cleared only after the post, so the resume set is sent once and the next outage starts from an
  // empty set.
  pausedDownloadsBeforeDisconnect_.clear();
}

}  // namespace app
