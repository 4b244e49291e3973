/*
 * Plays the desktop notification service on one D-Bus connection. start() exports the scriptable
 * slots at the standard path and only then claims the service name, so the program's Notify,
 * GetCapabilities and CloseNotification calls land in the slots below. Notify records every call
 * in calls_ and tracks the ids still shown in open_. close() drops an id from open_ and emits
 * NotificationClosed from the same connection, so the signal comes from the name owner. The
 * destructor releases name and object only while the connection is up.
 */
#include "FakeNotificationServer.h"

#include <QDBusMessage>
#include <QTest>

#include <algorithm>

namespace testsupport {
namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
}  // namespace

FakeNotificationServer::FakeNotificationServer(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {}

FakeNotificationServer::~FakeNotificationServer() {
  if (bus_.isConnected()) {
    bus_.unregisterService(kService);
    bus_.unregisterObject(kPath);
  }
}

bool FakeNotificationServer::start() {
  return bus_.isConnected() && bus_.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots) &&
         bus_.registerService(kService);
}

bool FakeNotificationServer::waitForCalls(size_t count, int timeoutMs) const {
  return QTest::qWaitFor([&] { return calls_.size() >= count; }, timeoutMs);
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString&, const QString& summary,
                                    const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
  uint id = replacesId;
  // An id is kept only when it is nonzero and still open. Example: with 1 and 2 open and nextId_
  // at 3, replacesId 2 answers 2, while 0 or a closed 7 answers 3 and opens it.
  if (id == 0 || std::find(open_.begin(), open_.end(), id) == open_.end()) {
    id = nextId_++;
    open_.push_back(id);
  }
  calls_.push_back({appName, replacesId, summary, body, actions, hints, id});
  return id;
}

QStringList FakeNotificationServer::GetCapabilities() {
  return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
}

// Reason 3 is the standard code for a notification closed through a CloseNotification call.
void FakeNotificationServer::CloseNotification(uint id) { close(id, 3); }

void FakeNotificationServer::invokeAction(uint id, const QString& action) { sendActionInvoked(bus_, id, action); }

void FakeNotificationServer::close(uint id, uint reason) {
  open_.erase(std::remove(open_.begin(), open_.end(), id), open_.end());
  QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("NotificationClosed"));
  signal << id << reason;
  bus_.send(signal);
}

void FakeNotificationServer::sendActionInvoked(QDBusConnection& from, uint id, const QString& action) {
  QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
  signal << id << action;
  from.send(signal);
}

}  // namespace testsupport
