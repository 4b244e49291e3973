#pragma once

#include "app/MemoryManager.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace platform {
class SingleInstance;
class Timer;
}  // namespace platform

namespace app {

class LaunchServices;

// The application's delegate: everything of the program's shell that is not a view. It runs the
// launch sequence, receives the URLs and window requests of later launches, and keeps the
// buffer through which download requests that arrive before the download manager is ready
// reach it. One per process, created before the launch; it never waits for the view model.
class MainAppDelegate : public QObject {
  Q_OBJECT
 public:
  explicit MainAppDelegate(LaunchServices& services, QObject* parent = nullptr);
  ~MainAppDelegate() override;

  // The launch sequence; runs once, on the main thread. Later launches reach the delegate through
  // `instance` (may be null) from the sequence's last step on.
  void launch(platform::SingleInstance* instance = nullptr);

  // Closing the last window never ends the program.
  static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

  // Every URL that reaches the program from outside (a later launch with arguments, the desktop's
  // URL-scheme handler, the command line of this launch) comes through here: URLs of the program's
  // own scheme go on to handleDravolinURL, an http or https URL becomes a download request. A link
  // asked for that the add path refuses (not http or https, or with a user name or password; here
  // or in the scheme's "url") becomes none, and the user
  // is told so in a desktop notification "Download Refused".
  void handleURLEvent(const QString& url);
  // One URL of the "dravolin" scheme: "open" shows the main window, "youtube" asks for a video
  // download, any other host for a file download (a file host's download page resolved first).
  void handleDravolinURL(const QString& url);
  // Follows a file host's download page to the file, then posts the download request.
  void resolveWrapperURLAndPost(const QString& url, const QString& fileName, const std::optional<QString>& cookie,
                                const std::optional<QString>& referer, const std::optional<QString>& userAgent);
  // Asks for the main window to be shown and brought forward.
  void activateMainWindow();

  // A download request from a URL event: kept in the buffer until the download manager has
  // claimed it, posted under `name` ("newDownload", "youtubeDownloadRequest") afterwards. So every
  // request reaches the download manager exactly once.
  void postDownloadRequest(const QString& name, const QVariantMap& request);
  // Hands the buffered requests to the download manager, once; the buffer stays empty afterwards.
  QList<QVariantMap> takePendingDownloadInfos();
  const QList<QVariantMap>& pendingDownloadInfos() const { return pendingDownloadInfos_; }

  // Launch steps that run on their own.
  static QString languageCode(const QString& appLanguage);
  static void setupLanguage();
  static void cleanupStartupTempFiles();
  void postRefreshUIAfterLaunch();
  void observeNewDownload();

  MemoryManager& memoryManager() { return memoryManager_; }
  bool memoryCheckScheduled() const;

 signals:
  void showMainWindowRequested();

 private:
  LaunchServices& services_;
  MemoryManager memoryManager_;
  std::unique_ptr<platform::Timer> memoryTimer_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  QList<QVariantMap> pendingDownloadInfos_;
  bool pendingClaimed_ = false;
  bool launched_ = false;
};

}  // namespace app
