#pragma once

#include "app/UpdateFeed.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace manager {
class FileOpener;
}

namespace platform {
class Timer;
}

namespace app {

// A release that the feed offers above the running version.
struct UpdateInfo {
  QString version;
  QString title;
  QString description;
  QString releaseNotes;
  QString downloadURL;  // the feed's file address, only shown, never fetched
  QString releasePage;  // the https page that "Update Now" opens
  std::optional<QDateTime> publishDate;  // when the update was found
};

struct UpdateStatus {
  enum class Kind { available, error, checking, notAvailable, installing };
  Kind kind = Kind::notAvailable;
  UpdateInfo info;  // available
  QString message;  // error
};

// Keeps the program up to date without installing anything itself: it reads the update feed over
// HTTPS (5 s after launch, then once a day, and when the user asks), tells whether a newer release
// exists, and opens that release's page in the browser on request. The feed's address is a build
// setting; the "UpdateFeedURL" setting replaces it (tests).
class UpdateManager : public QObject {
  Q_OBJECT
 public:
  // The desktop's opener unless another is given.
  explicit UpdateManager(std::shared_ptr<manager::FileOpener> opener = {}, QObject* parent = nullptr);
  ~UpdateManager() override;

  // The published state; `changed` follows every assignment.
  bool isCheckingForUpdates() const { return isCheckingForUpdates_; }
  bool updateAvailable() const { return updateAvailable_; }
  const std::optional<UpdateInfo>& updateInfo() const { return updateInfo_; }

  // A background check 5 s from now (the published state shows no check in progress).
  void scheduleBackgroundCheck();
  // The user's check: the state shows "checking" until the feed has answered.
  void checkForUpdates();
  // Opens the found release's page; does nothing while no update is available.
  void installUpdate();

  UpdateStatus currentStatus() const;
  static QString statusText(const UpdateStatus& status);
  QString statusText() const { return statusText(currentStatus()); }

  static QString currentVersion();
  static QString currentBuild();
  // The feed address in use: the setting, else the build setting (may be empty).
  static QUrl feedURL();

  // How long a feed may take before the check counts as failed.
  static constexpr int64_t kFeedTimeoutMs = 30000;
  static constexpr int64_t kCheckIntervalMs = 86400000;

 signals:
  void changed();
  // A check ended in an error (the published state keeps what it had, except "checking").
  void checkFailed(const QString& message);

 private:
  void configureUpdater();
  void startCheck();
  void finishCheck();
  void foundValidUpdate(const AppcastItem& item);
  void didNotFindUpdate();
  void abortWithError(const QString& message);
  void endRequest();
  manager::FileOpener& opener();

  bool isCheckingForUpdates_ = false;
  bool updateAvailable_ = false;
  std::optional<UpdateInfo> updateInfo_;
  std::shared_ptr<manager::FileOpener> opener_;
  QNetworkAccessManager* network_ = nullptr;
  QPointer<QNetworkReply> reply_;
  QByteArray received_;
  std::unique_ptr<platform::Timer> deadline_;
  std::unique_ptr<platform::Timer> dailyCheck_;
};

}  // namespace app
