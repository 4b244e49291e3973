/*
 * Runs the one-time launch sequence, buffers download requests until the download manager claims
 * them, and does launch chores: the language choice, the periodic memory check and removal of
 * leftover partial files in Downloads. launch calls the services in a fixed order, starts a
 * five-minute timer that drives the MemoryManager, sends the file clean-up to the thread pool and
 * connects the single-instance signals last. postDownloadRequest and takePendingDownloadInfos
 * share the buffer and the claimed flag: before the claim, requests are kept; after it, they are
 * posted at once.
 */
#include "app/MainAppDelegate.h"

#include "app/LaunchServices.h"
#include "model/NotificationNames.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {
namespace {

using platform::dlog;

// 300000 ms, so the memory check runs every five minutes.
constexpr int64_t kMemoryCheckIntervalMs = 300000;

// Leftovers of interrupted transfers in the Downloads folder. The program's own hidden working
// folders carry these endings as whole names and are never touched.
bool isStartupLeftover(const QString& name) {
  // For example, "film.mkv.downloading" and "a.temp" are leftovers, while ".temp" and
  // ".dravolin_temp" themselves are not.
  if (name == QLatin1String(".temp") || name == QLatin1String(".dravolin_temp")) return false;
  return name.endsWith(QLatin1String(".temp")) || name.endsWith(QLatin1String(".downloading"));
}

// Reads errno when called, so it must be evaluated right after the failing call, as it is inside
// the log expressions below.
QString errorText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

MainAppDelegate::MainAppDelegate(LaunchServices& services, QObject* parent) : QObject(parent), services_(services) {}

MainAppDelegate::~MainAppDelegate() = default;

void MainAppDelegate::launch(platform::SingleInstance* instance) {
  // A second call returns at once, so nothing is registered or started twice.
  if (launched_) return;
  launched_ = true;
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // Only a GUI application has this switch; with it false, closing every window leaves the
    // program running.
    gui->setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
  }

  // The diagnostics switch is set when the process starts (ApplicationShell::configureDiagnostics),
  // before anything can log; the standard streams stay open for the native-messaging channel.
  dlog(QStringLiteral("✅ Dravolin started successfully"));
  services_.configureSignIn();
  dlog(QStringLiteral("🔧 Device UUID verified at startup: ") + services_.ensureUUIDConsistency());
  observeNewDownload();
  platform::Dispatch::asyncAfter(0.5, this, [this] { postRefreshUIAfterLaunch(); });
  platform::Dispatch::asyncAfter(2.0, this, [this] { postRefreshUIAfterLaunch(); });
  setupLanguage();
  services_.setupMainMenu();
  services_.createProcessCleanupManager();
  services_.ensureTempDirectories();

  memoryTimer_ = std::make_unique<platform::Timer>(platform::Clock::current());
  memoryTimer_->onTimeout = [this] { memoryManager_.checkMemoryUsage(); };
  memoryTimer_->start(kMemoryCheckIntervalMs);

  // Only a weak reference reaches the worker: if the delegate is destroyed before the task starts,
  // the clean-up is skipped.
  std::weak_ptr<int> alive = alive_;
  QThreadPool::globalInstance()->start([alive] {
    if (!alive.expired()) cleanupStartupTempFiles();
  });

  dlog(QStringLiteral("🔄 UpdateManager initialized"));
  services_.scheduleBackgroundUpdateCheck();

  // These are connected last, so URLs and activation requests from later launches reach a delegate
  // whose launch steps have all run.
  if (instance) {
    connect(instance, &platform::SingleInstance::urlsReceived, this, [this](const QStringList& urls) {
      for (const QString& url : urls) handleURLEvent(url);
    });
    connect(instance, &platform::SingleInstance::activationRequested, this, &MainAppDelegate::activateMainWindow);
  }
}

bool MainAppDelegate::memoryCheckScheduled() const { return memoryTimer_ && memoryTimer_->isActive(); }

void MainAppDelegate::activateMainWindow() {
  dlog(QStringLiteral("🪟 Bringing the main window forward"));
  emit showMainWindowRequested();
}

void MainAppDelegate::postDownloadRequest(const QString& name, const QVariantMap& request) {
  // Before the claim, requests are buffered in arrival order and nothing is posted.
  if (!pendingClaimed_) {
    pendingDownloadInfos_.append(request);
    return;
  }
  platform::NotificationCenter::defaultCenter().post(name, request);
}

QList<QVariantMap> MainAppDelegate::takePendingDownloadInfos() {
  // The flag is set before the buffer is emptied, so any request that arrives afterwards is posted
  // directly; a second call returns an empty list.
  pendingClaimed_ = true;
  QList<QVariantMap> taken = std::exchange(pendingDownloadInfos_, {});
  if (!taken.isEmpty()) {
    dlog(QStringLiteral("🚀 Claimed ") + QString::number(taken.size()) +
         QStringLiteral(" pending downloads from AppDelegate buffer"));
  }
  return taken;
}

void MainAppDelegate::postRefreshUIAfterLaunch() {
  platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kRefreshUIAfterLaunch));
}

void MainAppDelegate::observeNewDownload() {
  // A request for the quick-download window alone would make the program an accessory
  // application; desktops here have no such mode, so it is only noted.
  platform::NotificationCenter::defaultCenter().addObserver(
      this, QString::fromLatin1(model::kNewDownload), [](const platform::Notification& note) {
        const QVariant only = note.userInfo.value(QStringLiteral("showAddDownloadOnly"));
        // Only a real boolean true counts; a string or a number under that key is ignored.
        if (only.typeId() == QMetaType::Bool && only.toBool()) {
          dlog(QStringLiteral("🪟 Quick download window only: the main window stays where it is"));
        }
      });
}

QString MainAppDelegate::languageCode(const QString& appLanguage) {
  // Only the exact native names match; anything else, empty text included, maps to "en".
  if (appLanguage == QStringLiteral("العربية")) return QStringLiteral("ar");
  if (appLanguage == QStringLiteral("Français")) return QStringLiteral("fr");
  return QStringLiteral("en");
}

void MainAppDelegate::setupLanguage() {
  auto& defaults = platform::Defaults::standard();
  const std::optional<QJsonValue> stored = defaults.object(QStringLiteral("AppLanguage"));
  // A stored language name wins: its code is written as the one-element "AppleLanguages" array and
  // flushed right away.
  if (stored && stored->isString()) {
    const QString name = stored->toString();
    const QString code = languageCode(name);
    defaults.setObject(QStringLiteral("AppleLanguages"), QJsonArray{code});
    defaults.synchronize();
    dlog(QStringLiteral("🌍 Language set to: ") + name + QStringLiteral(" (") + code + QStringLiteral(")"));
    return;
  }
  const QLocale locale = QLocale::system();
  QString code = QLocale::languageToCode(locale.language());
  // The C locale, an unspecified language or a language with no code falls back to "en"; this
  // branch only logs the result.
  if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage || code.isEmpty()) {
    code = QStringLiteral("en");
  }
  dlog(QStringLiteral("🌍 System language detected: ") + code);
}

void MainAppDelegate::cleanupStartupTempFiles() {
  dlog(QStringLiteral("🧹 Cleaning temp files on startup (.dravolin_temp directory preserved)..."));
  const QByteArray folder = QFile::encodeName(platform::Paths::downloads());
  // Only the top level of the Downloads folder is scanned; sub-folders are not entered.
  DIR* dir = ::opendir(folder.constData());
  if (!dir) {
    dlog(QStringLiteral("⚠️ Failed to cleanup temp files on startup: ") + errorText());
    return;
  }
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const QString name = QFile::decodeName(entry->d_name);
    if (!isStartupLeftover(name)) continue;
    // Regular files only: a folder or a link with such a name is not ours to remove.
    struct stat st {};
    // With AT_SYMLINK_NOFOLLOW the link itself is examined, so even a link that points at a
    // regular file fails the S_ISREG test.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // The first failed removal stops the scan; the directory is closed before returning.
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) != 0) {
      dlog(QStringLiteral("⚠️ Failed to cleanup temp files on startup: ") + name + QStringLiteral(": ") + errorText());
      ::closedir(dir);
      return;
    }
    dlog(QStringLiteral("🗑️ Deleted temp file on startup: ") + name);
    ++removed;
  }
  ::closedir(dir);
  if (removed > 0) {
    dlog(QStringLiteral("✅ Cleaned up ") + QString::number(removed) +
         QStringLiteral(" temp files on startup (.dravolin_temp preserved)"));
  } else {
    dlog(QStringLiteral("✅ Startup cleanup completed - no temp files to clean (.dravolin_temp preserved)"));
  }
}

}  // namespace app
