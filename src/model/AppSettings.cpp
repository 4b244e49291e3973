/*
 * Converts the settings record to and from JSON. toJson writes the stored theme text rather than
 * its translated name. fromJson reads every field through one JsonMemberReader and checks r.ok()
 * once at the end, so a single failure anywhere discards the whole record.
 */
#include "model/AppSettings.h"

#include "model/JsonMemberReader.h"

#include <QJsonDocument>

namespace model {

QJsonObject AppSettings::toJson() const {
  QJsonObject o;
  o.insert(QStringLiteral("launchAtStartup"), launchAtStartup);
  o.insert(QStringLiteral("language"), language);
  o.insert(QStringLiteral("showInMenuBar"), showInMenuBar);
  o.insert(QStringLiteral("useSystemTray"), useSystemTray);
  o.insert(QStringLiteral("showCompletionWindow"), showCompletionWindow);
  o.insert(QStringLiteral("theme"), appThemeText(theme));
  o.insert(QStringLiteral("dravolinPath"), dravolinPath);
  // The key is left out when there is no cookies path, and optionalText leaves it empty on the way
  // back, so a round trip keeps nullopt.
  if (cookiesPath) o.insert(QStringLiteral("cookiesPath"), *cookiesPath);
  return o;
}

QByteArray AppSettings::toJsonData() const { return QJsonDocument(toJson()).toJson(QJsonDocument::Compact); }

std::optional<AppSettings> AppSettings::fromJson(const QJsonObject& object, QString* error) {
  JsonMemberReader r(object);
  AppSettings s;
  s.launchAtStartup = r.requiredBool("launchAtStartup");
  s.language = r.requiredText("language");
  s.showInMenuBar = r.requiredBool("showInMenuBar");
  s.useSystemTray = r.requiredBool("useSystemTray");
  s.showCompletionWindow = r.requiredBool("showCompletionWindow");
  s.theme = r.requiredEnum("theme", appThemeFromText, AppTheme::auto_);
  s.dravolinPath = r.requiredText("dravolinPath");
  s.cookiesPath = r.optionalText("cookiesPath");
  // The reader's error is copied only when a caller asked for it. Either way the partly filled
  // record is dropped.
  if (!r.ok()) {
    if (error) *error = r.error();
    return std::nullopt;
  }
  return s;
}

std::optional<AppSettings> AppSettings::fromJsonData(const QByteArray& json, QString* error) {
  const auto object = parseJsonObject(json, error);
  // When parsing fails, fromJson is not called and the error already holds the parse failure.
  return object ? fromJson(*object, error) : std::nullopt;
}

}  // namespace model
