/*
 * Works out whether the browser extension is in use from two signs: a stored time of its last
 * contact and a native-messaging manifest file in one of the browsers' folders. The `check` that
 * takes the defaults, the time and the folders depends only on those inputs. The overloads without
 * arguments fill them in from the standard defaults, the platform clock and the environment.
 * `recordContact` writes the same key that `check` reads.
 */
#include "browser/ExtensionStatus.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Paths.h"

#include <QFileInfo>

namespace browser {

void ExtensionStatusCheck::recordContact(platform::Defaults& defaults, const QDateTime& now) {
  defaults.setDate(QLatin1String(kLastContactKey), now);
}

QStringList ExtensionStatusCheck::manifestFolders(const QString& home, const QString& configHome) {
  // An empty `configHome` falls back to "<home>/.config", so home "/home/u" gives
  // "/home/u/.config/chromium/NativeMessagingHosts" as the first folder.
  const QString config = configHome.isEmpty() ? home + QStringLiteral("/.config") : configHome;
  return {config + QStringLiteral("/chromium/NativeMessagingHosts"),
          config + QStringLiteral("/google-chrome/NativeMessagingHosts"),
          home + QStringLiteral("/.mozilla/native-messaging-hosts"),
          QStringLiteral("/etc/chromium/native-messaging-hosts"),
          QStringLiteral("/etc/opt/chrome/native-messaging-hosts"),
          QStringLiteral("/usr/lib/mozilla/native-messaging-hosts")};
}

QStringList ExtensionStatusCheck::manifestFolders() {
  return manifestFolders(platform::Paths::home(), platform::Paths::configHome());
}

ExtensionStatus ExtensionStatusCheck::check(const platform::Defaults& defaults, const QDateTime& now,
                                            const QStringList& folders) {
  // Contact is tested first, so a recent contact means enabled even when no manifest is found.
  if (const auto last = defaults.date(QLatin1String(kLastContactKey))) {
    const qint64 age = last->secsTo(now);
    // A negative age is a stored time later than `now`, and it falls through to the manifest
    // search. Age 600 is still enabled; 601 is not.
    if (age >= 0 && age <= kRecentContactSeconds) return ExtensionStatus::enabled;
  }
  for (const QString& folder : folders) {
    // A link counts too: the README asks for links to the installed manifests.
    if (QFileInfo::exists(folder + u'/' + QLatin1String(kManifestName))) return ExtensionStatus::disabled;
  }
  return ExtensionStatus::notInstalled;
}

ExtensionStatus ExtensionStatusCheck::check() {
  return check(platform::Defaults::standard(), platform::Clock::current().now(), manifestFolders());
}

QString ExtensionStatusCheck::name(ExtensionStatus status) {
  switch (status) {
    case ExtensionStatus::checking: return QStringLiteral("checking");
    case ExtensionStatus::enabled: return QStringLiteral("enabled");
    case ExtensionStatus::disabled: return QStringLiteral("disabled");
    case ExtensionStatus::notInstalled: return QStringLiteral("notInstalled");
  }
  // Reached only for a value outside the four enumerators, and gives an empty string.
  return {};
}

}  // namespace browser
