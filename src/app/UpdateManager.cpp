/*
 * Checks a release feed over HTTPS and reports whether a newer version exists, downloading
 * nothing. The daily timer, the delayed background call and the user's request all go through
 * startCheck, which keeps at most one reply open and arms the deadline. The reply ends in
 * finishCheck or abortWithError, both reaching endCheck, which clears the checking flag, records
 * or clears the last error and emits the results; endRequest stops the deadline and drops the
 * reply. installUpdate only opens the found release's page.
 */
#include "app/UpdateManager.h"

#include "app/BuildInfo.h"

#include "manager/DesktopFileOpener.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#ifndef DRAVOLIN_UPDATE_FEED_URL
// Left empty, the address comes only from the "UpdateFeedURL" setting; with neither set, every
// check fails with "No update feed is configured".
#define DRAVOLIN_UPDATE_FEED_URL ""
#endif

namespace app {

using platform::dlog;

UpdateManager::UpdateManager(std::shared_ptr<manager::FileOpener> opener, QObject* parent)
    : QObject(parent), opener_(std::move(opener)), network_(new QNetworkAccessManager(this)) {
  configureUpdater();
}

UpdateManager::~UpdateManager() { endRequest(); }

void UpdateManager::configureUpdater() {
  deadline_ = std::make_unique<platform::Timer>(platform::Clock::current());
  deadline_->setSingleShot(true);
  // Armed only while a reply is open (startCheck starts it, endRequest stops it), so a feed silent
  // for 30 s ends as a failed check.
  deadline_->onTimeout = [this] { abortWithError(QStringLiteral("The update feed did not answer in time")); };
  // A check once a day; nothing is ever downloaded or installed by the program itself.
  dailyCheck_ = std::make_unique<platform::Timer>(platform::Clock::current());
  dailyCheck_->onTimeout = [this] {
    dlog(QStringLiteral("🔄 UpdateManager: Checking for updates in background..."));
    startCheck();
  };
  // 86400000 ms is 24 hours, counted from construction.
  dailyCheck_->start(kCheckIntervalMs);
  dlog(QStringLiteral("✅ UpdateManager: Updater initialized (daily checks, no automatic downloads)"));
}

QString UpdateManager::currentVersion() { return programVersion(); }

QString UpdateManager::currentBuild() { return programBuild(); }

QUrl UpdateManager::feedURL() {
  QString address = platform::Defaults::standard().string(QStringLiteral("UpdateFeedURL")).trimmed();
  if (address.isEmpty()) address = QString::fromUtf8(DRAVOLIN_UPDATE_FEED_URL).trimmed();
  return QUrl(address, QUrl::StrictMode);
}

void UpdateManager::scheduleBackgroundCheck() {
  // Unlike checkForUpdates, leaves isCheckingForUpdates_ false, so the status shows no progress
  // for this check.
  platform::Dispatch::asyncAfter(5.0, this, [this] {
    dlog(QStringLiteral("🔄 UpdateManager: Checking for updates in background..."));
    startCheck();
  });
}

void UpdateManager::checkForUpdates() {
  dlog(QStringLiteral("🔄 UpdateManager: Checking for updates..."));
  // Set before startCheck, so a user check that joins one already under way still shows checking
  // until that one ends.
  isCheckingForUpdates_ = true;
  emit changed();
  startCheck();
}

void UpdateManager::installUpdate() {
  if (!updateAvailable_ || !updateInfo_) return;
  // The release page was checked to be an https address when the feed was read.
  const QUrl page(updateInfo_->releasePage, QUrl::StrictMode);
  if (page.scheme() != QLatin1String("https")) return;
  dlog(QStringLiteral("📦 UpdateManager: Opening the release page of version ") + updateInfo_->version +
       QStringLiteral(": ") + page.toString(QUrl::FullyEncoded));
  opener().openUrl(page);
}

UpdateStatus UpdateManager::currentStatus() const {
  UpdateStatus status;
  // Checking outranks a found update, which outranks an error; with none of these the default,
  // notAvailable, stays.
  if (isCheckingForUpdates_) {
    status.kind = UpdateStatus::Kind::checking;
  } else if (updateAvailable_ && updateInfo_) {
    status.kind = UpdateStatus::Kind::available;
    status.info = *updateInfo_;
  } else if (lastError_) {
    // A check that failed never reads as "up to date".
    status.kind = UpdateStatus::Kind::error;
    status.message = *lastError_;
  }
  return status;
}

QString UpdateManager::statusText(const UpdateStatus& status) {
  switch (status.kind) {
    case UpdateStatus::Kind::available:
      //: Update status available
      return QCoreApplication::translate("UpdateManager", "Update %1 available").arg(status.info.version);
    case UpdateStatus::Kind::error:
      //: Update status error
      return QCoreApplication::translate("UpdateManager", "Update check failed: %1").arg(status.message);
    case UpdateStatus::Kind::checking:
      //: Update status checking
      return QCoreApplication::translate("UpdateManager", "Checking for updates...");
    case UpdateStatus::Kind::notAvailable:
      //: Update status up to date
      return QCoreApplication::translate("UpdateManager", "You're up to date");
    case UpdateStatus::Kind::installing:
      //: Update status installing
      return QCoreApplication::translate("UpdateManager", "Installing update...");
  }
  // Reached only for a value outside the enum.
  return {};
}

void UpdateManager::startCheck() {
  if (reply_) return;  // the check under way answers for this one as well
  const QUrl url = feedURL();
  // An empty address fails at once; endCheck still runs, so a pending checking state is cleared.
  if (url.isEmpty()) {
    abortWithError(QStringLiteral("No update feed is configured"));
    return;
  }
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    abortWithError(QStringLiteral("The update feed must be an https address: ") + url.toString(QUrl::FullyEncoded));
    return;
  }
  QNetworkRequest request(url);
  // Certificates are verified as always; a redirect may never leave https.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Dravolin/") + currentVersion());
  received_.clear();
  reply_ = network_->get(request);
  connect(reply_, &QNetworkReply::readyRead, this, [this] {
    if (!reply_) return;
    received_.append(reply_->readAll());
    // Aborting here also ends and disconnects the reply, so its finished never reaches
    // finishCheck.
    if (received_.size() > kMaxAppcastBytes) abortWithError(QStringLiteral("The update feed is too large"));
  });
  connect(reply_, &QNetworkReply::finished, this, &UpdateManager::finishCheck);
  deadline_->start(kFeedTimeoutMs);
}

void UpdateManager::finishCheck() {
  if (!reply_) return;
  QNetworkReply* reply = reply_;
  if (reply->error() != QNetworkReply::NoError) {
    abortWithError(reply->errorString());
    return;
  }
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Only 200 counts; any other status, even one without a network error such as 204, fails the
  // check with its number.
  if (status != 200) {
    abortWithError(QStringLiteral("The update feed answered with status ") + QString::number(status));
    return;
  }
  received_.append(reply->readAll());
  // Taken before endRequest, which clears received_ and deletes the reply.
  const QByteArray body = std::exchange(received_, {});
  endRequest();
  const Appcast feed = parseAppcast(body);
  if (!feed.error.isEmpty()) {
    abortWithError(feed.error);
    return;
  }
  // A running version that does not parse compares as 0, so no update is reported then; an equal
  // version is up to date.
  if (feed.newest && compareVersions(feed.newest->version, currentVersion()).value_or(0) > 0) {
    foundValidUpdate(*feed.newest);
  } else {
    didNotFindUpdate();
  }
}

void UpdateManager::foundValidUpdate(const AppcastItem& item) {
  dlog(QStringLiteral("✅ UpdateManager: Found valid update - ") + item.version);
  UpdateInfo info;
  info.version = item.version;
  info.title = item.title.isEmpty() ? QStringLiteral("Dravolin Update") : item.title;
  info.description = item.description;
  info.releaseNotes = item.description;
  info.downloadURL = item.enclosureURL;
  info.releasePage = item.link;
  // The time the update was found, not a date read from the feed.
  info.publishDate = platform::Clock::current().now();
  updateAvailable_ = true;
  updateInfo_ = std::move(info);
  endCheck(UpdateCheckOutcome::Kind::found);
}

void UpdateManager::didNotFindUpdate() {
  dlog(QStringLiteral("ℹ️ UpdateManager: No updates available"));
  updateAvailable_ = false;
  updateInfo_.reset();
  endCheck(UpdateCheckOutcome::Kind::upToDate);
}

void UpdateManager::abortWithError(const QString& message) {
  // Ending the request first stops the deadline and ignores late reply signals; it also works when
  // no request was started, as endRequest checks each member.
  endRequest();
  dlog(QStringLiteral("❌ UpdateManager: Update check failed with error: ") + message);
  endCheck(UpdateCheckOutcome::Kind::failed, message);
  emit checkFailed(message);
}

void UpdateManager::endCheck(UpdateCheckOutcome::Kind kind, const QString& message) {
  // The outcome records whether the user was waiting, taken from the flag before it is cleared.
  const UpdateCheckOutcome outcome{kind, isCheckingForUpdates_, message};
  isCheckingForUpdates_ = false;
  // Only a failure sets lastError_; updateAvailable_ and updateInfo_ stay as they were, so
  // currentStatus, ranking available above error, keeps showing an earlier update.
  if (kind == UpdateCheckOutcome::Kind::failed) {
    lastError_ = message;
  } else {
    lastError_.reset();
  }
  emit changed();
  emit checkEnded(outcome);
}

void UpdateManager::endRequest() {
  if (deadline_) deadline_->stop();
  received_.clear();
  if (QNetworkReply* reply = reply_) {
    // Nulled and disconnected before abort, so signals abort emits cannot re-enter readyRead or
    // finishCheck; deleteLater because this may run inside one of the reply's own signals.
    reply_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
  }
}

manager::FileOpener& UpdateManager::opener() {
  // Made on first use when the constructor was given none.
  if (!opener_) opener_ = std::make_shared<manager::DesktopFileOpener>();
  return *opener_;
}

}  // namespace app
