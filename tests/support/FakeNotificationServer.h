#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace testsupport {

// One Notify call as the server received it.
struct NotifyCall {
  QString appName;
  uint replacesId = 0;
  QString summary;
  QString body;
  QStringList actions;
  QVariantMap hints;
  uint id = 0;  // the id the server answered with
};

// A desktop notification server for tests: owns org.freedesktop.Notifications on the given bus,
// records every Notify call, answers with an id (the replaced one when asked to replace a
// notification it shows), and sends ActionInvoked and NotificationClosed on request.
class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  explicit FakeNotificationServer(const QDBusConnection& bus, QObject* parent = nullptr);
  ~FakeNotificationServer() override;

  // Registers the object and takes the service name; false when either fails.
  bool start();

  const std::vector<NotifyCall>& calls() const { return calls_; }
  // Runs the event loop until `count` calls arrived; false on timeout.
  bool waitForCalls(size_t count, int timeoutMs = 10000) const;

  // The user chose `action` on notification `id`.
  void invokeAction(uint id, const QString& action);
  // Notification `id` went away (2: dismissed by the user).
  void close(uint id, uint reason = 2);
  // Sends ActionInvoked from any connection (to check that strangers are not listened to).
  static void sendActionInvoked(QDBusConnection& from, uint id, const QString& action);

 public slots:
  Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                           const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
  Q_SCRIPTABLE QStringList GetCapabilities();
  Q_SCRIPTABLE void CloseNotification(uint id);

 private:
  QDBusConnection bus_;
  std::vector<NotifyCall> calls_;
  std::vector<uint> open_;
  uint nextId_ = 1;
};

}  // namespace testsupport
