#include "app/NetworkMonitor.h"

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

namespace app {

NetworkMonitor::NetworkMonitor(std::unique_ptr<ConnectivitySource> source, QObject* parent)
    : QObject(parent), source_(std::move(source)) {
  source_->start([this](bool online) { pathChanged(online); });
}

void NetworkMonitor::pathChanged(bool online) {
  if (online == isConnected_) return;
  isConnected_ = online;
  platform::Dispatch::async(this, [this, online] {
    QVariantList ids;
    for (const QUuid& id : pausedDownloadsBeforeDisconnect_) ids << QVariant::fromValue(id);
    auto& center = platform::NotificationCenter::defaultCenter();
    if (!online) {
      lastDisconnectTime_ = platform::Clock::current().now();
      platform::dlog(QStringLiteral("📵 Network path lost"));
      center.post(QStringLiteral("internetDisconnected"), {{QStringLiteral("pausedDownloads"), ids}});
    } else {
      platform::dlog(QStringLiteral("📶 Network path restored"));
      center.post(QStringLiteral("internetReconnected"), {{QStringLiteral("resumeDownloads"), ids}});
      pausedDownloadsBeforeDisconnect_.clear();
    }
  });
}

}  // namespace app
