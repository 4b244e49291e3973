#pragma once

#include "app/DownloadCompletionManager.h"
#include "manager/ports/ShellServices.h"
#include "model/Settings.h"
#include "platform/DesktopNotifications.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace manager {
class FileOpener;
}

namespace app {

// The program's user notifications: announces finished downloads ("downloadCompleted" on the
// notification centre, then the completion popup or a desktop notification), shows failures and
// the notifications other parts ask for, and acts on the user's choice on a notification.
// Keeps its two switches under "NotificationsEnabled" and "NotificationSoundEnabled".
// `customNotificationSent` lets views and tests follow the free-text notifications.
class NotificationManager : public QObject, public manager::NotificationService {
  Q_OBJECT
 public:
  // The desktop's notification server on the session bus and the desktop's file opener unless
  // others are given. Finished downloads ask `completions` for their popup (none: no popup).
  explicit NotificationManager(std::shared_ptr<platform::DesktopNotifications> desktop = {},
                               std::shared_ptr<manager::FileOpener> opener = {},
                               DownloadCompletionManager* completions = nullptr, QObject* parent = nullptr);
  ~NotificationManager() override;

  bool isEnabled() const override { return isEnabled_; }
  void setEnabled(bool enabled);
  bool soundEnabled() const { return soundEnabled_; }
  void setSoundEnabled(bool enabled);
  void saveSettings();
  void loadSettings();

  // Whether notifications can be shown: true when a notification server is on the session bus.
  // Answers without asking the user; at once (false) when there is no bus.
  using PermissionCompletion = std::function<void(bool granted)>;
  void requestPermission(PermissionCompletion completion);
  void handlePermissionResult(bool granted, const QString& error, const PermissionCompletion& completion);

  void notifyDownloadComplete(const model::DownloadItemPtr& item) override;
  void notifyDownloadFailed(const model::DownloadItemPtr& item, const std::optional<QString>& message = std::nullopt);
  void notifyDownloadFailed(const model::DownloadItemPtr& item, const QString& message) override {
    notifyDownloadFailed(item, std::optional<QString>(message));
  }
  void sendCustomNotification(const QString& title, const QString& body) override;
  void sendAnnouncement(const QString& title, const QString& body) override;

 signals:
  void isEnabledChanged(bool enabled);
  void soundEnabledChanged(bool enabled);
  void customNotificationSent(const QString& title, const QString& body);

 private:
  // What a shown notification carries for the actions on it.
  struct Details {
    QString filePath;  // the record's save folder (may begin with "~"); empty when not given
    QString fileName;
  };
  // One of our notifications on the desktop, by its request identifier.
  struct Entry {
    quint32 serverId = 0;
    bool sending = false;
    Details details;
    std::optional<std::pair<platform::DesktopNotification, Details>> next;  // waits for the answer
  };

  void show(const QString& requestId, platform::DesktopNotification note, const Details& details, const QString& failureText);
  // A notification that nothing replaces and nothing acts on.
  void showAlone(const QString& title, const QString& body, const QString& failureText);
  void send(const QString& requestId, platform::DesktopNotification note, const Details& details, const QString& failureText);
  QVariantMap hints(const char* category) const;
  void onAction(quint32 id, const QString& action);
  void onClosed(quint32 id);
  void forgetAll();
  void handleNotificationResponse(const Details& details, const QString& action);
  manager::FileOpener& opener();

  bool isEnabled_ = true;
  bool soundEnabled_ = true;
  std::shared_ptr<platform::DesktopNotifications> desktop_;
  std::shared_ptr<manager::FileOpener> opener_;
  QPointer<DownloadCompletionManager> completions_;
  model::Settings settings_;
  std::map<QString, Entry> entries_;
  std::map<quint32, QString> requestOf_;  // server id → request identifier
  quint64 generation_ = 0;                // moves on when the server changes
};

}  // namespace app
