/*
 * Opens downloads through the desktop: the default handler, the file manager's reveal, or the
 * portal's application chooser. Each D-Bus path first asks the bus daemon, without blocking,
 * whether the service has an owner, then sends the call asynchronously. Absence or failure falls
 * back step by step: the chooser falls back to reveal, and reveal to opening the containing folder
 * with QDesktopServices. A local file that LaunchSafety considers launchable is revealed rather
 * than opened. Each pending-call watcher deletes itself from its own finished callback.
 */
#include "manager/DesktopFileOpener.h"

#include "manager/LaunchSafety.h"
#include "platform/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

namespace manager {
namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kOpenUriInterface = QStringLiteral("org.freedesktop.portal.OpenURI");

void openFolderOf(const QString& path) {
  const QFileInfo info(path);
  // A folder opens itself; a file opens the folder that contains it.
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// Calls `then` with the answer to "does this bus name have an owner?", without blocking.
void whenNameHasOwner(QDBusConnection bus, const QString& name, std::function<void(bool)> then) {
  // Without a session bus the answer is "no owner" at once, so the caller goes straight to its
  // fallback.
  if (!bus.isConnected()) {
    then(false);
    return;
  }
  QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  ask << name;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [then](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<bool> reply = *w;
    w->deleteLater();
    // An error reply counts as "no owner".
    then(!reply.isError() && reply.value());
  });
}

// Sends the call; `onError` runs when it fails.
void callAsync(QDBusConnection bus, const QDBusMessage& call, std::function<void()> onError) {
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [onError](QDBusPendingCallWatcher* w) {
    const bool failed = w->isError();
    if (failed) platform::dlog(QStringLiteral("⚠️ Desktop call failed: ") + w->error().message());
    w->deleteLater();
    if (failed) onError();
  });
}

void revealPath(const QString& path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  whenNameHasOwner(bus, kFileManagerService, [bus, path](bool present) {
    if (!present) {
      openFolderOf(path);
      return;
    }
    const bool isFolder = QFileInfo(path).isDir();
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerService,
                                                       isFolder ? QStringLiteral("ShowFolders") : QStringLiteral("ShowItems"));
    // ShowItems and ShowFolders take a list of URIs and a startup id, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    callAsync(bus, call, [path] { openFolderOf(path); });
  });
}

}  // namespace

void DesktopFileOpener::openUrl(const QUrl& url) {
  // Folders and non-launchable files go to the default handler; launchable local files are only
  // shown in their folder.
  if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isDir() && LaunchSafety::isLaunchable(url.toLocalFile())) {
    revealInFolder(url.toLocalFile());
    return;
  }
  QDesktopServices::openUrl(url);
}

void DesktopFileOpener::revealInFolder(const QString& path) { revealPath(path); }

void DesktopFileOpener::openWithChooser(const QString& path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  whenNameHasOwner(bus, kPortalService, [bus, path](bool present) {
    // The portal call passes a descriptor, so a bus that cannot carry one takes the reveal path.
    if (!present || !(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
      revealPath(path);
      return;
    }
    // The portal takes a local file as a descriptor; it refuses file:// URIs.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      revealPath(path);
      return;
    }
    const QDBusUnixFileDescriptor descriptor(fd);  // keeps its own copy
    ::close(fd);
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kOpenUriInterface, QStringLiteral("OpenFile"));
    // The empty first argument is the parent window; "ask" makes the portal show the chooser
    // instead of picking a handler silently.
    call << QString() << QVariant::fromValue(descriptor) << QVariantMap{{QStringLiteral("ask"), true}};
    callAsync(bus, call, [path] { revealPath(path); });
  });
}

}  // namespace manager
