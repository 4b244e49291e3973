#include "app/ApplicationShell.h"

#include "app/ProcessCleanupManager.h"
#include "manager/ManagerServices.h"
#include "model/NotificationNames.h"
#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Signals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include <algorithm>
#include <memory>

namespace app {
namespace {

using platform::dlog;

// The bounds of the two waits for the download manager's saves, and of the children's exit.
constexpr int kProgressSaveWaitMs = 500;
constexpr int kStateSaveWaitMs = 1000;
constexpr int kChildGraceMs = 2000;
// The longest wait for a stop of children: their grace, and the wait for their reaping after a kill.
constexpr int kChildWaitMs = kChildGraceMs + platform::ChildProcesses::kKillWaitMs + 500;

}  // namespace

ApplicationShell::ApplicationShell(QObject* parent) : QObject(parent) {}

void ApplicationShell::start() {
  QPointer<ApplicationShell> self(this);
  platform::Signals::installQuitHandler([self](int sig) {
    if (!self) return;
    dlog(QStringLiteral("🛑 Received signal ") + QString::number(sig) + QStringLiteral(", quitting"));
    self->requestQuit();
  });
  QCoreApplication* application = QCoreApplication::instance();
  // QCoreApplication::quit() and the platform's own quit requests arrive as a Quit event.
  application->installEventFilter(this);
#if QT_CONFIG(sessionmanager)
  if (auto* gui = qobject_cast<QGuiApplication*>(application)) {
    connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { commitData(); });
  }
#endif
  connect(application, &QCoreApplication::aboutToQuit, this, [] {
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kApplicationWillTerminate));
    stopChildren();
  });
}

bool ApplicationShell::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
    requestQuit();
    return true;
  }
  return QObject::eventFilter(watched, event);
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

bool ApplicationShell::waitUntil(const std::function<bool()>& done, int maxMs) {
  const QDeadlineTimer deadline(maxMs);
  QTimer wake;  // the wait looks at its bound at least this often
  wake.start(20);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return done();
}

void ApplicationShell::stopChildren() {
  auto stopped = std::make_shared<bool>(false);
  platform::ChildProcesses::shared().stopAll(SIGTERM, kChildGraceMs, [stopped](const auto&) { *stopped = true; });
  waitUntil([stopped] { return *stopped; }, kChildWaitMs);
}

void ApplicationShell::requestQuit() {
  if (quitting_) return;
  quitting_ = true;
  terminate();
  QCoreApplication::exit(0);
}

void ApplicationShell::terminate() {
  dlog(QStringLiteral("🛑 Dravolin is terminating, saving download states..."));
  postSaveActualProgress();
  postSaveDownloadStates();
  forceStopAllProcesses();
  auto cleaned = std::make_shared<bool>(false);
  ProcessCleanupManager::cleanupOnAppTermination([cleaned] { *cleaned = true; });
  waitUntil([cleaned] { return *cleaned; }, kChildWaitMs);
  dlog(QStringLiteral("✅ Dravolin termination cleanup completed"));
}

void ApplicationShell::postSaveActualProgress() {
  dlog(QStringLiteral("💾 AppDelegate: Saving actual progress from files before termination..."));
  platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kSaveActualProgressFromFiles));
  // The observers hand follow-up steps to the main queue; they run here, and the wait ends once
  // none is left within the bound.
  settle(kProgressSaveWaitMs);
  dlog(QStringLiteral("✅ AppDelegate: Actual progress save notification sent"));
}

void ApplicationShell::postSaveDownloadStates() {
  dlog(QStringLiteral("💾 Saving download states before app termination..."));
  platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kSaveDownloadStatesBeforeTermination));
  settle(kStateSaveWaitMs);
  platform::Defaults::standard().synchronize();
  dlog(QStringLiteral("✅ Download states saved and synchronized before termination"));
}

void ApplicationShell::forceStopAllProcesses() {
  dlog(QStringLiteral("🛑 AppDelegate: Force stopping all Dravolin processes on termination..."));
  // The torrent tool first (it keeps its own records), then every other child this program
  // started; the kill requests after that catch a tool process that is still there.
  manager::ManagerServices::shared().torrents().forceStopAllToolProcesses();
  stopChildren();
  auto signalled = std::make_shared<bool>(false);
  ProcessCleanupManager::signalChildrenInTurn(
      ProcessCleanupManager::toolCommands(),
      [](const CleanupCommand& command, int) {
        dlog(QStringLiteral("✅ AppDelegate: Dravolin cleanup command executed: ") + command.line);
      },
      [signalled] { *signalled = true; });
  waitUntil([signalled] { return *signalled; }, kChildWaitMs);
  dlog(QStringLiteral("✅ AppDelegate: All Dravolin processes force stopped on termination"));
}

void ApplicationShell::commitData() {
  dlog(QStringLiteral("💾 Session ending: saving download states..."));
  platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kSaveDownloadStatesBeforeTermination));
  platform::Defaults::standard().synchronize();
  dlog(QStringLiteral("✅ Download states saved and synchronized for the session"));
}

}  // namespace app
