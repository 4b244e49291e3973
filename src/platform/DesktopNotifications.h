#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>

class QDBusMessage;

namespace platform {

// One notification as the desktop's notification server takes it.
struct DesktopNotification {
  QString summary;      // plain text
  QString body;         // plain text; escaped for the server's markup when sent
  QStringList actions;  // identifier, label, identifier, label, ...
  QVariantMap hints;
  quint32 replacesId = 0;  // the server's id of a notification this one replaces, or 0
};

// A client of the desktop's notification server (org.freedesktop.Notifications on the session
// bus). Nothing here waits for the server: calls are sent asynchronously and their answers
// arrive on the main thread. Without a bus every call answers at once with "nothing shown".
//
// Only the notifications this client sent are followed: an action or a close is reported when
// its id is one the server gave us and the signal comes from that same server connection.
class DesktopNotifications : public QObject {
  Q_OBJECT
 public:
  // The session bus, connected on first use.
  explicit DesktopNotifications(QObject* parent = nullptr);
  // A given connection (a private bus in tests).
  explicit DesktopNotifications(const QDBusConnection& bus, QObject* parent = nullptr);
  ~DesktopNotifications() override;

  // Called once with the server's id of the shown notification, or with 0 and the reason when
  // nothing was shown (the reason is empty when there is simply no bus or no server).
  using Shown = std::function<void(quint32 id, const QString& error)>;
  void notify(const DesktopNotification& notification, Shown shown);

  // Called once with whether a server owns the service name (at once, false, without a bus).
  using Presence = std::function<void(bool present, const QString& error)>;
  void checkServer(Presence answer);

  // The body text in the server's markup: "&", "<", ">" and quotes become entities.
  static QString escapeBody(const QString& text);

  static constexpr const char* kService = "org.freedesktop.Notifications";

 signals:
  // The user chose `action` on notification `id` ("default" for a click on the notification).
  void actionInvoked(quint32 id, const QString& action);
  // Notification `id` is gone from the screen (expired, dismissed, closed).
  void notificationClosed(quint32 id, quint32 reason);
  // The server went away or another took its place; earlier ids mean nothing now.
  void serverChanged();

 private slots:
  void onActionInvoked(uint id, const QString& action, const QDBusMessage& message);
  void onNotificationClosed(uint id, uint reason, const QDBusMessage& message);
  void onOwnerChanged();

 private:
  // The connection, set up on first use; nullopt when there is no bus.
  std::optional<QDBusConnection> bus();
  bool fromIssuer(uint id, const QDBusMessage& message) const;

  std::optional<QDBusConnection> bus_;
  bool useSessionBus_ = false;
  bool setUp_ = false;
  std::map<quint32, QString> issuer_;  // id → unique bus name of the server that gave it
};

}  // namespace platform
