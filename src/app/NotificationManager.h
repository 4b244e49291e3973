#pragma once

#include "manager/ports/ShellServices.h"

#include <QObject>

Q_DECLARE_METATYPE(model::DownloadItemPtr)

namespace app {

// The program's user notifications: announces finished downloads ("downloadCompleted" on the
// notification centre, then the completion popup or a desktop notification) and shows the
// notifications other parts ask for. `customNotificationSent` lets views and tests follow them.
class NotificationManager : public QObject, public manager::NotificationService {
  Q_OBJECT
 public:
  explicit NotificationManager(QObject* parent = nullptr);

  bool isEnabled() const override { return isEnabled_; }
  void setEnabled(bool enabled) { isEnabled_ = enabled; }
  bool soundEnabled() const { return soundEnabled_; }

  void notifyDownloadComplete(const model::DownloadItemPtr& item) override;
  void sendCustomNotification(const QString& title, const QString& body) override;

 signals:
  void customNotificationSent(const QString& title, const QString& body);

 private:
  bool isEnabled_ = true;
  bool soundEnabled_ = true;
};

}  // namespace app
