#include "app/ApplicationShell.h"

#include "manager/ManagerServices.h"
#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Signals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>

#include <algorithm>

namespace app {

ApplicationShell::ApplicationShell(QObject* parent) : QObject(parent) {}

void ApplicationShell::start() {
  QPointer<ApplicationShell> self(this);
  platform::Signals::installQuitHandler([self](int sig) {
    if (!self) return;
    platform::dlog(QStringLiteral("🛑 Received signal ") + QString::number(sig) + QStringLiteral(", quitting"));
    self->requestQuit();
  });
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [] {
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(platform::kApplicationWillTerminate));
    platform::ChildProcesses::shared().stopAll(SIGTERM, 2000);
  });
}

void ApplicationShell::configureDiagnostics() {
  platform::Log::setEnabled(false);
  platform::Log::applyEnvironment();
  platform::connectEngineLog();
}

void ApplicationShell::settle(int maxMs) {
  const QDeadlineTimer deadline(maxMs);
  auto& clock = platform::Clock::current();
  while (!deadline.hasExpired()) {
    const int64_t next = clock.nextDeferredStep();
    if (next < 0 || next - clock.monotonicMs() > deadline.remainingTime()) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents,
                                    static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 20)));
  }
}

void ApplicationShell::requestQuit() {
  if (quitting_) return;
  quitting_ = true;
  auto& center = platform::NotificationCenter::defaultCenter();
  platform::dlog(QStringLiteral("🛑 Dravolin is terminating, saving download states..."));
  center.post(QStringLiteral("SaveActualProgressFromFiles"));
  settle(500);
  center.post(QStringLiteral("SaveDownloadStatesBeforeTermination"));
  settle(1000);
  platform::Defaults::standard().synchronize();
  manager::ManagerServices::shared().torrents().forceStopAllToolProcesses();
  platform::dlog(QStringLiteral("✅ Dravolin termination cleanup completed"));
  QCoreApplication::exit(0);
}

}  // namespace app
