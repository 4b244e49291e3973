/*
 * Sends desktop notifications through the freedesktop notification service over D-Bus and passes
 * on its action and close signals. `bus()` sets up the connection on first use: it subscribes to
 * both signals from any sender and watches who owns the service name. Calls are asynchronous, and
 * their answers arrive through `whenFinished`. `issuer_` maps each notification id to the bus name
 * that returned it, so signals from any other sender are dropped. Without a connected bus,
 * `notify` and `checkServer` answer at once with id 0 or false and an empty error.
 */
#include "platform/DesktopNotifications.h"

#include "platform/Log.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace platform {
namespace {

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAppName = QStringLiteral("Dravolin");

// Errors that only say nobody is there to show anything.
bool meansNoServer(const QDBusError& error) {
  // `notify` turns these errors into an empty error string, so a caller can tell a missing server
  // from a real failure.
  return error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::NoServer ||
         error.type() == QDBusError::Disconnected;
}

// Runs `then` with the finished call on the main thread; the watcher goes with `owner`.
void whenFinished(QObject* owner, const QDBusPendingCall& call, std::function<void(QDBusPendingCallWatcher&)> then) {
  auto* watcher = new QDBusPendingCallWatcher(call, owner);
  // `deleteLater` only deletes once control is back in the event loop, so `w` stays valid while
  // `then` runs. Because the watcher is parented to `owner`, it also goes away if `owner` is
  // deleted first.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner, [then](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    then(*w);
  });
}

}  // namespace

DesktopNotifications::DesktopNotifications(QObject* parent) : QObject(parent), useSessionBus_(true) {}

DesktopNotifications::DesktopNotifications(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {}

DesktopNotifications::~DesktopNotifications() = default;

std::optional<QDBusConnection> DesktopNotifications::bus() {
  // The setup runs only once. If the bus was missing then, every later call returns nullopt,
  // because the connection is only rechecked and never made again.
  if (!setUp_) {
    setUp_ = true;
    if (useSessionBus_) bus_ = QDBusConnection::sessionBus();
    if (bus_ && bus_->isConnected()) {
      // Signals are taken from any sender and checked against the issuer of each id.
      bus_->connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString, QDBusMessage)));
      bus_->connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
      auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kService), *bus_,
                                              QDBusServiceWatcher::WatchForOwnerChange, this);
      connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &DesktopNotifications::onOwnerChanged);
    } else {
      dlog(QStringLiteral("⚠️ Warning: No session bus found, notifications disabled"));
    }
  }
  if (!bus_ || !bus_->isConnected()) return std::nullopt;
  return bus_;
}

void DesktopNotifications::notify(const DesktopNotification& n, Shown shown) {
  const auto connection = bus();
  if (!connection) {
    shown(0, QString());
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), kPath, kInterface, QStringLiteral("Notify"));
  // These are the Notify arguments in order: app name, id to replace (0 asks for a new one), an
  // empty icon, summary, body, actions, hints, and an expiry of -1, which leaves the timeout to
  // the server.
  call << kAppName << static_cast<uint>(n.replacesId) << QString() << n.summary << escapeBody(n.body) << n.actions
       << n.hints << static_cast<int>(-1);
  whenFinished(this, connection->asyncCall(call), [this, shown](QDBusPendingCallWatcher& w) {
    QDBusPendingReply<uint> reply = w;
    if (reply.isError()) {
      shown(0, meansNoServer(reply.error()) ? QString() : reply.error().message());
      return;
    }
    const quint32 id = reply.value();
    // `service()` is the unique bus name that answered; `fromIssuer` later checks signals against
    // it. An id of 0 is never stored.
    if (id != 0) issuer_[id] = reply.reply().service();
    shown(id, id != 0 ? QString() : QStringLiteral("the server gave no id"));
  });
}

void DesktopNotifications::checkServer(Presence answer) {
  const auto connection = bus();
  if (!connection) {
    answer(false, QString());
    return;
  }
  QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  // NameHasOwner asks the bus daemon whether the service name has an owner right now, without
  // starting the service.
  ask << QString::fromLatin1(kService);
  whenFinished(this, connection->asyncCall(ask), [answer](QDBusPendingCallWatcher& w) {
    QDBusPendingReply<bool> reply = w;
    if (reply.isError()) {
      answer(false, reply.error().message());
    } else {
      answer(reply.value(), QString());
    }
  });
}

// Escaping keeps `<` and `&` in the text from being read as markup by servers that render markup
// in the body.
QString DesktopNotifications::escapeBody(const QString& text) { return text.toHtmlEscaped(); }

bool DesktopNotifications::fromIssuer(uint id, const QDBusMessage& message) const {
  const auto it = issuer_.find(id);
  return it != issuer_.end() && it->second == message.service();
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action, const QDBusMessage& message) {
  if (fromIssuer(id, message)) emit actionInvoked(id, action);
}

void DesktopNotifications::onNotificationClosed(uint id, uint reason, const QDBusMessage& message) {
  if (!fromIssuer(id, message)) return;
  // The entry is dropped so the map only holds ids that are still shown.
  issuer_.erase(id);
  emit notificationClosed(id, reason);
}

void DesktopNotifications::onOwnerChanged() {
  // A new owner has none of the old notifications, so no stored id can match its signals.
  issuer_.clear();
  emit serverChanged();
}

}  // namespace platform
