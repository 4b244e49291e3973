#pragma once

#include "model/DownloadItem.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantMap>

namespace manager {

// What the download manager needs of the application shell. The shell registers its
// implementations in ManagerServices at start-up.

// User notifications and the announcement of finished downloads.
class NotificationService {
 public:
  virtual ~NotificationService() = default;
  virtual bool isEnabled() const = 0;
  // Announces one finished download: posts "downloadCompleted" {"downloadItem": record} while
  // enabled, then shows the completion popup or a desktop notification.
  virtual void notifyDownloadComplete(const model::DownloadItemPtr& item) = 0;
  // A desktop notification with a title and a body, shown when enabled and permitted.
  virtual void sendCustomNotification(const QString& title, const QString& body) = 0;
  // The same, shown whatever the notification switch says; its sound follows the sound switch.
  virtual void sendAnnouncement(const QString& title, const QString& body) = 0;
  // A desktop notification that the download failed, with `message` as its body.
  virtual void notifyDownloadFailed(const model::DownloadItemPtr& item, const QString& message) {
    (void)item;
    (void)message;
  }
};

// The count of active downloads behind the limit of concurrent downloads.
class PerformanceService {
 public:
  virtual ~PerformanceService() = default;
  virtual int activeDownloadCount() const = 0;
  virtual bool isPerformanceModeEnabled() const = 0;
  virtual void updateActiveDownloadCount(int count) = 0;
};

// Clean-up of helper processes after a delete.
class ProcessCleanupService {
 public:
  virtual ~ProcessCleanupService() = default;
  virtual void performSimpleCleanup() = 0;
  // The torrent tool's runs in progress: while any is, the clean-up leaves the tool alone.
  virtual void torrentOperationStarted() {}
  virtual void torrentOperationEnded() {}
};

// The connectivity monitor's record of downloads that were running when the connection dropped.
class ConnectivityService {
 public:
  virtual ~ConnectivityService() = default;
  virtual void addPausedDownloadBeforeDisconnect(const QUuid& id) = 0;
  virtual QSet<QUuid> pausedDownloadsBeforeDisconnect() const = 0;
};

// Download requests that the application received before the view model existed.
class LaunchRequestBuffer {
 public:
  virtual ~LaunchRequestBuffer() = default;
  // Returns the buffered requests in arrival order and empties the buffer.
  virtual QList<QVariantMap> takePendingDownloadInfos() = 0;
};

}  // namespace manager
