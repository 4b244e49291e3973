/*
 * Holds back tray-icon creation until the status-notifier watcher service is on the session bus,
 * then reports once through `ready` with the reason the wait ended. The constructor subscribes to
 * the service's registration, then asks whether it is already registered, and otherwise arms a
 * single-shot fallback timer. Every outcome goes through finish, which fires the callback at most
 * once and silences the other trigger.
 */
#include "platform/StatusNotifierHost.h"

#include "platform/Clock.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>

namespace platform {

StatusNotifierHostWait::StatusNotifierHostWait(const QDBusConnection& bus, std::function<void(Reason)> ready,
                                               int64_t fallbackMs, QObject* parent)
    : QObject(parent), ready_(std::move(ready)) {
  const QString service = QString::fromLatin1(kWatcherService);
  if (!bus.isConnected() || !bus.interface()) {
    finish(Reason::noSessionBus);
    return;
  }
  // Watch first, then ask: a watcher that comes between the two is not missed.
  watcher_ = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForRegistration, this);
  connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { finish(Reason::watcherAppeared); });
  const QDBusReply<bool> present = bus.interface()->isServiceRegistered(service);
  if (present.isValid() && present.value()) {
    finish(Reason::watcherPresent);
    return;
  }
  fallback_ = std::make_unique<Timer>(Clock::current());
  fallback_->setSingleShot(true);
  fallback_->onTimeout = [this] { finish(Reason::fallback); };
  fallback_->start(fallbackMs);
}

StatusNotifierHostWait::~StatusNotifierHostWait() = default;

void StatusNotifierHostWait::finish(Reason reason) {
  // A second trigger, such as the timer firing after the service appeared, finds ready_ empty and
  // does nothing.
  if (!ready_) return;
  auto ready = std::move(ready_);
  // Nulled explicitly because a moved-from std::function is left unspecified; this way isWaiting()
  // is already false while the callback runs.
  ready_ = nullptr;
  if (fallback_) fallback_->stop();
  // Emptying the watched list stops further serviceRegistered signals while the watcher object
  // itself stays alive.
  if (watcher_) watcher_->setWatchedServices({});
  ready(reason);
}

}  // namespace platform
