#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>

class QDBusServiceWatcher;

namespace platform {

class Timer;

// Waits until a tray icon can be created so that a panel shows it. Qt decides once per process,
// at its first tray call, whether the panel's status-notifier protocol is there, and keeps that
// answer: an icon made before the panel's watcher (org.kde.StatusNotifierWatcher) owns its name
// stays out of that panel for the whole run. So `ready` is called once: at once when the watcher
// already has an owner or there is no session bus; when the watcher appears later; or, with no
// watcher, after `fallbackMs` anyway (an X11 system tray may take the icon then).
class StatusNotifierHostWait : public QObject {
  Q_OBJECT
 public:
  enum class Reason { noSessionBus, watcherPresent, watcherAppeared, fallback };
  static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
  static constexpr int64_t kFallbackMs = 10000;

  // Checks the bus at once; `ready` may run before the constructor returns. The fallback comes
  // from the platform clock.
  StatusNotifierHostWait(const QDBusConnection& bus, std::function<void(Reason)> ready,
                         int64_t fallbackMs = kFallbackMs, QObject* parent = nullptr);
  ~StatusNotifierHostWait() override;

  bool isWaiting() const { return ready_ != nullptr; }

 private:
  void finish(Reason reason);

  std::function<void(Reason)> ready_;
  QDBusServiceWatcher* watcher_ = nullptr;
  std::unique_ptr<Timer> fallback_;
};

}  // namespace platform
