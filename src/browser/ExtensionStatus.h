#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace platform {
class Defaults;
}

namespace browser {

// Whether the program's browser extension is in use: `enabled` when an extension reached the
// program within the last ten minutes (a relayed native message, or an admitted WebSocket
// connection from an extension's page), `disabled` when a native-messaging manifest of ours is
// in one of the browsers' folders, `notInstalled` otherwise. `checking` is the state of a view
// whose check has not finished.
enum class ExtensionStatus { checking, enabled, disabled, notInstalled };

struct ExtensionStatusCheck {
  static constexpr const char* kLastContactKey = "LastBrowserExtensionContact";
  static constexpr qint64 kRecentContactSeconds = 10 * 60;
  static constexpr const char* kManifestName = "com.dravolin.native_host.json";

  // Notes that an extension reached the program now.
  static void recordContact(platform::Defaults& defaults, const QDateTime& now);
  // The browsers' folders of native-messaging manifests: the user's (under `home`, and
  // `configHome` in place of ~/.config) and the system's.
  static QStringList manifestFolders(const QString& home, const QString& configHome);
  // The folders of the environment (HOME, XDG_CONFIG_HOME).
  static QStringList manifestFolders();
  static ExtensionStatus check(const platform::Defaults& defaults, const QDateTime& now, const QStringList& folders);
  // The standard defaults, the platform clock and the environment's folders.
  static ExtensionStatus check();
  // "checking", "enabled", "disabled", "notInstalled".
  static QString name(ExtensionStatus status);
};

}  // namespace browser
