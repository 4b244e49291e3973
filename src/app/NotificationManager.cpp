#include "app/NotificationManager.h"

#include "platform/Log.h"
#include "platform/NotificationCenter.h"

namespace app {

NotificationManager::NotificationManager(QObject* parent) : QObject(parent) {}

void NotificationManager::notifyDownloadComplete(const model::DownloadItemPtr& item) {
  if (!isEnabled_ || !item) return;
  platform::NotificationCenter::defaultCenter().post(
      QStringLiteral("downloadCompleted"), {{QStringLiteral("downloadItem"), QVariant::fromValue(item)}});
}

void NotificationManager::sendCustomNotification(const QString& title, const QString& body) {
  if (!isEnabled_) return;
  platform::dlog(QStringLiteral("🔔 Notification: ") + title + QStringLiteral(" - ") + body);
  emit customNotificationSent(title, body);
}

}  // namespace app
