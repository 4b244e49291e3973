#pragma once

#include "model/AppTheme.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace model {

// The settings record. A default-constructed record holds the one fixed set of defaults.
struct AppSettings {
  bool launchAtStartup = false;
  QString language = QStringLiteral("English");
  bool showInMenuBar = true;
  bool useSystemTray = false;
  bool showCompletionWindow = true;
  AppTheme theme = AppTheme::auto_;
  QString dravolinPath = QStringLiteral("/usr/local/bin/Dravolin");  // the torrent tool
  std::optional<QString> cookiesPath;

  bool operator==(const AppSettings&) const = default;

  // JSON form: seven keys, plus "cookiesPath" only when there is one.
  QJsonObject toJson() const;
  QByteArray toJsonData() const;
  // Every key but "cookiesPath" is required with its type, and "theme" must name a theme;
  // otherwise nullopt (with the reason in `error`). Unknown keys are ignored.
  static std::optional<AppSettings> fromJson(const QJsonObject& object, QString* error = nullptr);
  static std::optional<AppSettings> fromJsonData(const QByteArray& json, QString* error = nullptr);
};

}  // namespace model
