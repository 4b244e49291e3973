/*
 * Shows desktop notifications for finished and failed downloads and for stand-alone messages, and
 * acts on the user's clicks. Downloads go through show and send. These keep one Entry per request
 * identifier (the download's id, with "-failed" added for failures), and requestOf_ maps the
 * server's notification id back to that identifier. A newer notification therefore replaces the
 * older one, and an action or close leads back to its file. The two switches mirror stored
 * settings. generation_ voids replies still in flight after forgetAll, which runs when the server
 * changes.
 */
#include "app/NotificationManager.h"

#include "manager/DesktopFileOpener.h"
#include "manager/LaunchSafety.h"
#include "model/NotificationNames.h"
#include "model/Settings.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

#include <QPointer>
#include <QUrl>
#include <QUuid>

namespace app {
namespace {


const QString kOpenFile = QStringLiteral("OPEN_FILE");
const QString kShowInFinder = QStringLiteral("SHOW_IN_FINDER");
const QString kDefaultAction = QStringLiteral("default");  // a click on the notification itself

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// The subtitle on the first line, the text below it.
QString bodyText(const QString& subtitle, const QString& text) { return subtitle + QLatin1Char('\n') + text; }

}  // namespace

NotificationManager::NotificationManager(std::shared_ptr<platform::DesktopNotifications> desktop,
                                         std::shared_ptr<manager::FileOpener> opener,
                                         DownloadCompletionManager* completions, QObject* parent)
    : QObject(parent),
      desktop_(desktop ? std::move(desktop) : std::make_shared<platform::DesktopNotifications>()),
      opener_(std::move(opener)),
      completions_(completions),
      settings_(platform::Defaults::standard()) {
  loadSettings();
  // The switches follow their stored keys, whoever changes them (the settings window).
  connect(&settings_, &model::Settings::changed, this, [this](const QString& key) {
    // Only the two notification keys are followed; changes to any other key are ignored.
    if (key == QLatin1String(model::keys::notificationsEnabled.name)) {
      setEnabled(settings_.value(model::keys::notificationsEnabled));
    } else if (key == QLatin1String(model::keys::notificationSoundEnabled.name)) {
      setSoundEnabled(settings_.value(model::keys::notificationSoundEnabled));
    }
  });
  connect(desktop_.get(), &platform::DesktopNotifications::actionInvoked, this, &NotificationManager::onAction);
  connect(desktop_.get(), &platform::DesktopNotifications::notificationClosed, this,
          [this](quint32 id, quint32) { onClosed(id); });
  // Ids handed out by an earlier server mean nothing to a new one, so all entries are dropped.
  connect(desktop_.get(), &platform::DesktopNotifications::serverChanged, this, &NotificationManager::forgetAll);
}

NotificationManager::~NotificationManager() = default;

// ---- Settings -------------------------------------------------------------------------------

void NotificationManager::setEnabled(bool enabled) {
  // Setting the current value again emits nothing.
  if (enabled == isEnabled_) return;
  isEnabled_ = enabled;
  emit isEnabledChanged(enabled);
}

void NotificationManager::setSoundEnabled(bool enabled) {
  if (enabled == soundEnabled_) return;
  soundEnabled_ = enabled;
  emit soundEnabledChanged(enabled);
}

void NotificationManager::saveSettings() {
  settings_.set(model::keys::notificationsEnabled, isEnabled_);
  settings_.set(model::keys::notificationSoundEnabled, soundEnabled_);
}

void NotificationManager::loadSettings() {
  setSoundEnabled(settings_.value(model::keys::notificationSoundEnabled));
  // The raw stored object is read so that only a stored Boolean true enables notifications; a
  // stored value of any other type disables them.
  if (settings_.contains(model::keys::notificationsEnabled)) {
    const auto stored = settings_.store().object(QString::fromLatin1(model::keys::notificationsEnabled.name));
    setEnabled(stored->isBool() && stored->toBool());
  } else {
    // First launch: both switches are stored from now on.
    setEnabled(true);
    saveSettings();
  }
}

// ---- Permission -----------------------------------------------------------------------------

void NotificationManager::requestPermission(PermissionCompletion completion) {
  QPointer<NotificationManager> self(this);
  // The QPointer guards the callback: if the manager is gone when the server check answers, the
  // completion still runs, with false.
  desktop_->checkServer([self, completion](bool present, const QString& error) {
    if (self) {
      self->handlePermissionResult(present, error, completion);
    } else if (completion) {
      completion(false);
    }
  });
}

void NotificationManager::handlePermissionResult(bool granted, const QString& error, const PermissionCompletion& completion) {
  // An error overrides the reported presence, so the result is false.
  if (!error.isEmpty()) {
    platform::dlog(QStringLiteral("❌ Notification permission error: ") + error);
    granted = false;
  }
  if (completion) completion(granted);
}

// ---- Announcements --------------------------------------------------------------------------

void NotificationManager::notifyDownloadComplete(const model::DownloadItemPtr& item) {
  // When disabled, even the in-process completion notice is skipped.
  if (!isEnabled_ || !item) return;
  platform::NotificationCenter::defaultCenter().post(
      QString::fromLatin1(model::kDownloadCompleted), {{QStringLiteral("downloadItem"), QVariant::fromValue(item)}});

  // Only a stored Boolean false switches the popup off.
  if (settings_.value(model::keys::showCompletionWindow)) {
    // With the popup on, no desktop notification is sent; when completions_ is null, nothing is
    // shown at all.
    if (completions_) completions_->showCompletionWindow(item);
    return;
  }

  platform::DesktopNotification note;
  note.summary = QStringLiteral("Download Complete");
  note.body = bodyText(item->fileName(), QStringLiteral("Your download has been completed successfully"));
  // Actions are key and label pairs; "default" with an empty label catches a click on the
  // notification body.
  note.actions = {kOpenFile, QStringLiteral("Open"), kShowInFinder, QStringLiteral("Open with"), kDefaultAction, QString()};
  note.hints = hints("transfer.complete");
  // Details keep the save folder and file name, so a later click can open the file.
  show(uuidText(item->id()), note, Details{item->savePath(), item->fileName()},
       QStringLiteral("❌ Failed to send notification: "));
}

void NotificationManager::notifyDownloadFailed(const model::DownloadItemPtr& item, const std::optional<QString>& message) {
  if (!isEnabled_ || !item) return;
  platform::DesktopNotification note;
  note.summary = QStringLiteral("Download Failed");
  note.body = bodyText(item->fileName(), message.value_or(QStringLiteral("The download could not be completed")));
  note.hints = hints("transfer.error");
  // The "-failed" suffix gives a failure its own entry, so it does not replace a completion
  // notice. The empty folder makes any click on it do nothing.
  show(uuidText(item->id()) + QStringLiteral("-failed"), note, Details{QString(), item->fileName()},
       QStringLiteral("❌ Failed to send notification: "));
}

void NotificationManager::sendCustomNotification(const QString& title, const QString& body) {
  if (!isEnabled_) return;
  platform::dlog(QStringLiteral("🔔 Notification: ") + title + QStringLiteral(" - ") + body);
  emit customNotificationSent(title, body);
  showAlone(title, body, QStringLiteral("❌ Failed to send custom notification: "));
}

void NotificationManager::sendAnnouncement(const QString& title, const QString& body) {
  showAlone(title, body, QStringLiteral("❌ Failed to show notification: "));
}

void NotificationManager::showAlone(const QString& title, const QString& body, const QString& failureText) {
  platform::DesktopNotification note;
  note.summary = title;
  note.body = body;  // plain text: escaped for the server's markup when sent
  note.hints = hints(nullptr);
  // Each one stands alone: nothing replaces it and nothing is done with a click on it.
  desktop_->notify(note, [failureText](quint32, const QString& error) {
    if (!error.isEmpty()) platform::dlog(failureText + error);
  });
}

QVariantMap NotificationManager::hints(const char* category) const {
  // The desktop entry is always named. The category is left out when none is given, and the sound
  // is either named or suppressed.
  QVariantMap h{{QStringLiteral("desktop-entry"), QStringLiteral("dravolin")}};
  if (category) h.insert(QStringLiteral("category"), QString::fromLatin1(category));
  if (soundEnabled_) {
    h.insert(QStringLiteral("sound-name"), QStringLiteral("complete-download"));
  } else {
    h.insert(QStringLiteral("suppress-sound"), true);
  }
  return h;
}

// One notification per request identifier: a newer one replaces the one on screen. While the
// server has not yet answered for the last one, only the newest waiting content is kept.
void NotificationManager::show(const QString& requestId, platform::DesktopNotification note, const Details& details,
                               const QString& failureText) {
  // operator[] creates the entry on the first request for this identifier.
  Entry& entry = entries_[requestId];
  if (entry.sending) {
    // Any content already waiting is replaced by the newer content.
    entry.next.emplace(std::move(note), details);
    return;
  }
  send(requestId, std::move(note), details, failureText);
}

void NotificationManager::send(const QString& requestId, platform::DesktopNotification note, const Details& details,
                               const QString& failureText) {
  Entry& entry = entries_[requestId];
  entry.sending = true;
  // The server's id of the notification on screen, so the server updates it in place.
  note.replacesId = entry.serverId;
  QPointer<NotificationManager> self(this);
  const quint64 generation = generation_;
  desktop_->notify(note, [self, generation, requestId, details, failureText](quint32 id, const QString& error) {
    // A reply that arrives after destruction or after forgetAll is ignored.
    if (!self || self->generation_ != generation) return;
    const auto it = self->entries_.find(requestId);
    if (it == self->entries_.end()) return;
    Entry& done = it->second;
    done.sending = false;
    // An id of 0 means the server showed nothing; only a non-empty error is logged.
    if (id != 0) {
      // When the server gave a new id, the old id's mapping is dropped, so requestOf_ holds only
      // ids that are live.
      if (done.serverId != id) self->requestOf_.erase(done.serverId);
      done.serverId = id;
      done.details = details;
      self->requestOf_[id] = requestId;
    } else if (!error.isEmpty()) {
      platform::dlog(failureText + error);
    }
    // Waiting content is sent now and replaces the notification just shown.
    if (done.next) {
      auto [nextNote, nextDetails] = std::move(*done.next);
      done.next.reset();
      self->send(requestId, std::move(nextNote), nextDetails, failureText);
    } else if (done.serverId == 0) {
      self->entries_.erase(it);
    }
  });
}

void NotificationManager::onClosed(quint32 id) {
  // Ids the manager does not track, such as stand-alone notifications, are ignored.
  const auto it = requestOf_.find(id);
  if (it == requestOf_.end()) return;
  const auto entry = entries_.find(it->second);
  requestOf_.erase(it);
  if (entry == entries_.end()) return;
  // A replacement on its way keeps the entry; the next one starts afresh.
  entry->second.serverId = 0;
  if (!entry->second.sending) entries_.erase(entry);
}

void NotificationManager::forgetAll() {
  // Bumping the generation makes every reply still in flight ignore itself.
  ++generation_;
  entries_.clear();
  requestOf_.clear();
}

// ---- The user's choice ----------------------------------------------------------------------

void NotificationManager::onAction(quint32 id, const QString& action) {
  // A click on an untracked notification does nothing.
  const auto request = requestOf_.find(id);
  if (request == requestOf_.end()) return;
  const auto entry = entries_.find(request->second);
  if (entry == entries_.end()) return;
  handleNotificationResponse(entry->second.details, action);
}

void NotificationManager::handleNotificationResponse(const Details& details, const QString& action) {
  if (details.filePath.isEmpty()) return;  // failures carry no folder: nothing to open
  const QString folder = platform::Paths::expandTilde(details.filePath);
  if (action == kOpenFile) {
    if (details.fileName.isEmpty()) return;
    // When joinInside yields no path, nothing is opened.
    const auto path = platform::Paths::joinInside(folder, details.fileName);
    if (!path) return;
    // A downloaded program or script is never run: its folder is shown instead.
    if (manager::LaunchSafety::isLaunchable(*path)) {
      opener().revealInFolder(*path);
    } else {
      opener().openUrl(QUrl::fromLocalFile(*path));
    }
  } else if (action == kShowInFinder || action == kDefaultAction) {
    opener().revealInFolder(folder);
  }
}

manager::FileOpener& NotificationManager::opener() {
  // The desktop opener is created on first use only when none was given.
  if (!opener_) opener_ = std::make_shared<manager::DesktopFileOpener>();
  return *opener_;
}

}  // namespace app
