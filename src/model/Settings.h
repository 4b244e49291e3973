#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace platform {
class Defaults;
}

namespace model {

// What a stored setting holds. Data values (a JSON document kept as data) are read and written
// by their owners (the storage and statistics managers); the facade only names them.
enum class SettingType { boolean, number, text, list, data };

// Where a key lives: the standard defaults, or the suite shared with the browser extension.
enum class SettingDomain { standard, appGroup };

// One row of the table of every stored key: its name, type, domain and the value a first launch
// reads while the key is absent (null: the reader tells absent from present itself).
struct SettingRow {
  const char* name;
  SettingType type;
  SettingDomain domain;
  QJsonValue firstLaunch;
};

// A key with the C++ type it is read and written as.
template <typename T>
struct SettingKey {
  const char* name;
};

// The program's stored keys, typed. Their types and first-launch values are in `settingsTable()`.
namespace keys {
inline constexpr SettingKey<bool> showCompletionWindow{"showCompletionWindow"};
inline constexpr SettingKey<bool> notificationsEnabled{"NotificationsEnabled"};
inline constexpr SettingKey<bool> notificationSoundEnabled{"NotificationSoundEnabled"};
inline constexpr SettingKey<bool> notificationPermissionRequested{"NotificationPermissionRequested"};
inline constexpr SettingKey<bool> hasCheckedSafariExtensionStatus{"HasCheckedSafariExtensionStatus"};
inline constexpr SettingKey<bool> forceShowExtensionStatus{"ForceShowExtensionStatus"};
inline constexpr SettingKey<double> appTransparency{"AppTransparency"};
inline constexpr SettingKey<double> appColorTint{"AppColorTint"};
inline constexpr SettingKey<QString> appLanguage{"AppLanguage"};
inline constexpr SettingKey<QJsonArray> appleLanguages{"AppleLanguages"};
inline constexpr SettingKey<QString> appTheme{"AppTheme"};
inline constexpr SettingKey<bool> migratedToAutoTheme{"MigratedToAutoTheme_v2"};
inline constexpr SettingKey<QString> deviceUUID{"device_uuid"};
inline constexpr SettingKey<QString> updateFeedURL{"UpdateFeedURL"};
inline constexpr SettingKey<QString> videoServiceOrigin{"VideoServiceOrigin"};
inline constexpr SettingKey<QString> accountServerOrigin{"AccountServerOrigin"};
inline constexpr SettingKey<QString> googleClientID{"GoogleClientID"};
inline constexpr SettingKey<QString> googleClientSecret{"GoogleClientSecret"};
inline constexpr SettingKey<QString> googleAuthorizationEndpoint{"GoogleAuthorizationEndpoint"};
inline constexpr SettingKey<QString> googleTokenEndpoint{"GoogleTokenEndpoint"};
inline constexpr SettingKey<QString> googleUserInfoEndpoint{"GoogleUserInfoEndpoint"};
// Data, read and written by its owner (the account's authentication).
inline constexpr const char* currentUser = "current_user";
// A signed-out session may still be in the keychain: the next launch removes it instead of
// restoring it. Names nothing of the session.
inline constexpr SettingKey<bool> accountSignOutPending{"AccountSignOutPending"};
// The shared suite of the browser extension.
inline constexpr SettingKey<bool> enableSafariInterception{"enableSafariInterception"};
inline constexpr SettingKey<QJsonArray> pendingDownloads{"pendingDownloads"};
}  // namespace keys

// Every stored key of the program, once.
const std::vector<SettingRow>& settingsTable();
// The row of `name`, if the table has one.
const SettingRow* settingRow(const QString& name);

// A typed facade over one defaults store: each read gives the key's type (the first-launch value
// while the key is absent or holds another type), each write stores the value only when it
// differs from the stored one. `changed(key)` comes once for every change of a key of the table
// (whoever wrote it: this facade, another one, the store directly), and never for a write of the
// value already stored. The stored form is the store's own, unchanged.
class Settings : public QObject {
  Q_OBJECT
 public:
  explicit Settings(platform::Defaults& store, QObject* parent = nullptr);

  platform::Defaults& store() const { return store_; }

  bool contains(const char* name) const;
  template <typename T>
  bool contains(SettingKey<T> key) const {
    return contains(key.name);
  }

  bool value(SettingKey<bool> key) const;
  double value(SettingKey<double> key) const;
  QString value(SettingKey<QString> key) const;
  QJsonArray value(SettingKey<QJsonArray> key) const;

  // False when the store refused the write; true when the value is stored (also when it was
  // already).
  bool set(SettingKey<bool> key, bool v);
  bool set(SettingKey<double> key, double v);
  bool set(SettingKey<QString> key, const QString& v);
  bool set(SettingKey<QJsonArray> key, const QJsonArray& v);

 signals:
  void changed(const QString& key);

 private:
  std::optional<QJsonValue> stored(const char* name) const;
  QJsonValue firstLaunch(const char* name) const;
  bool store(const char* name, const QJsonValue& v);
  void storeChanged(const QString& key);

  platform::Defaults& store_;
  // The last value seen of each key of the table that is not data (absent: undefined).
  QHash<QString, QJsonValue> seen_;
};

}  // namespace model
