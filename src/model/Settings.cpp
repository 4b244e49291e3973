#include "model/Settings.h"

#include "platform/Defaults.h"

namespace model {

const std::vector<SettingRow>& settingsTable() {
  using T = SettingType;
  using D = SettingDomain;
  static const std::vector<SettingRow> table = {
      // The download list, the settings record and the statistics (JSON documents as data).
      {"downloadItems", T::data, D::standard, QJsonValue()},
      {"appSettings", T::data, D::standard, QJsonValue()},
      {"downloadStatistics", T::data, D::standard, QJsonValue()},
      // The completion popup; a mirror of the settings record's field. Only a stored false
      // switches the popup off.
      {keys::showCompletionWindow.name, T::boolean, D::standard, true},
      // The notification switches: a first launch stores both (notifications on, sound as read).
      {keys::notificationsEnabled.name, T::boolean, D::standard, true},
      {keys::notificationSoundEnabled.name, T::boolean, D::standard, false},
      // The main window's first-appearance questions.
      {keys::notificationPermissionRequested.name, T::boolean, D::standard, false},
      {keys::hasCheckedSafariExtensionStatus.name, T::boolean, D::standard, false},
      {keys::forceShowExtensionStatus.name, T::boolean, D::standard, false},
      // The main window's appearance.
      {keys::appTransparency.name, T::number, D::standard, 1.0},
      {keys::appColorTint.name, T::number, D::standard, 0.5},
      // Language and theme.
      {keys::appLanguage.name, T::text, D::standard, QJsonValue()},
      {keys::appleLanguages.name, T::list, D::standard, QJsonValue()},
      {keys::appTheme.name, T::text, D::standard, QStringLiteral("Auto")},
      {keys::migratedToAutoTheme.name, T::boolean, D::standard, false},
      // The device identifier (created at the first launch).
      {keys::deviceUUID.name, T::text, D::standard, QJsonValue()},
      // Where the update feed and the video-conversion service are (the build's own when absent).
      {keys::updateFeedURL.name, T::text, D::standard, QString()},
      {keys::videoServiceOrigin.name, T::text, D::standard, QJsonValue()},
      // Where the account server and the Google sign-in are (the build's own when absent), and the
      // signed-in user's record (JSON as data).
      {keys::accountServerOrigin.name, T::text, D::standard, QJsonValue()},
      {keys::googleClientID.name, T::text, D::standard, QJsonValue()},
      {keys::googleClientSecret.name, T::text, D::standard, QJsonValue()},
      {keys::googleAuthorizationEndpoint.name, T::text, D::standard, QJsonValue()},
      {keys::googleTokenEndpoint.name, T::text, D::standard, QJsonValue()},
      {keys::googleUserInfoEndpoint.name, T::text, D::standard, QJsonValue()},
      {keys::currentUser, T::data, D::standard, QJsonValue()},
      // A sign-out whose removal from the keychain is still owed.
      {keys::accountSignOutPending.name, T::boolean, D::standard, false},
      // The suite shared with the browser extension: only a stored false switches interception
      // off; the extension's queue of downloads.
      {keys::enableSafariInterception.name, T::boolean, D::appGroup, true},
      {keys::pendingDownloads.name, T::list, D::appGroup, QJsonArray()},
  };
  return table;
}

const SettingRow* settingRow(const QString& name) {
  for (const SettingRow& row : settingsTable()) {
    if (name == QLatin1String(row.name)) return &row;
  }
  return nullptr;
}

Settings::Settings(platform::Defaults& store, QObject* parent) : QObject(parent), store_(store) {
  for (const SettingRow& row : settingsTable()) {
    if (row.type == SettingType::data) continue;
    const QString name = QString::fromLatin1(row.name);
    seen_.insert(name, store_.object(name).value_or(QJsonValue(QJsonValue::Undefined)));
  }
  connect(&store_, &platform::Defaults::changed, this, &Settings::storeChanged);
}

void Settings::storeChanged(const QString& key) {
  const auto it = seen_.find(key);
  if (it == seen_.end()) return;  // data, or a key outside the table
  const QJsonValue now = store_.object(key).value_or(QJsonValue(QJsonValue::Undefined));
  if (now == *it) return;
  *it = now;
  emit changed(key);
}

std::optional<QJsonValue> Settings::stored(const char* name) const { return store_.object(QString::fromLatin1(name)); }

QJsonValue Settings::firstLaunch(const char* name) const {
  const SettingRow* row = settingRow(QString::fromLatin1(name));
  return row ? row->firstLaunch : QJsonValue();
}

bool Settings::contains(const char* name) const { return store_.contains(QString::fromLatin1(name)); }

bool Settings::value(SettingKey<bool> key) const {
  const auto v = stored(key.name);
  return v && v->isBool() ? v->toBool() : firstLaunch(key.name).toBool();
}

double Settings::value(SettingKey<double> key) const {
  const auto v = stored(key.name);
  return v && v->isDouble() ? v->toDouble() : firstLaunch(key.name).toDouble();
}

QString Settings::value(SettingKey<QString> key) const {
  const auto v = stored(key.name);
  return v && v->isString() ? v->toString() : firstLaunch(key.name).toString();
}

QJsonArray Settings::value(SettingKey<QJsonArray> key) const {
  const auto v = stored(key.name);
  return v && v->isArray() ? v->toArray() : firstLaunch(key.name).toArray();
}

bool Settings::store(const char* name, const QJsonValue& v) {
  const auto current = stored(name);
  if (current && *current == v) return true;
  return store_.setObject(QString::fromLatin1(name), v);
}

bool Settings::set(SettingKey<bool> key, bool v) { return store(key.name, v); }
bool Settings::set(SettingKey<double> key, double v) { return store(key.name, v); }
bool Settings::set(SettingKey<QString> key, const QString& v) { return store(key.name, v); }
bool Settings::set(SettingKey<QJsonArray> key, const QJsonArray& v) { return store(key.name, v); }

}  // namespace model
