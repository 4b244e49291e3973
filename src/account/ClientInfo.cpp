/*
 * Collects what the account requests report about this computer, each value with a fixed fallback
 * when the system gives nothing: the firmware's product name, the system's readable product name
 * and time-zone id, and the locale's region and language codes.
 */
#include "account/ClientInfo.h"

#include <QFile>
#include <QSysInfo>
#include <QTimeZone>

namespace account {

QString ClientInfo::deviceModel() {
  QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
  QString model;
  if (file.open(QIODevice::ReadOnly)) {
    // At most 128 bytes are read and trimmed, and only printable characters are kept, so a name
    // made only of control bytes falls back to "unknown".
    for (const QChar c : QString::fromUtf8(file.read(128)).trimmed()) {
      if (c.isPrint()) model += c;
    }
  }
  return model.isEmpty() ? QStringLiteral("unknown") : model;
}

QString ClientInfo::osVersion() { return QSysInfo::prettyProductName(); }

QString ClientInfo::timeZoneId() { return QString::fromUtf8(QTimeZone::systemTimeZoneId()); }

QString ClientInfo::countryCode(const QLocale& locale) {
  const QString code = locale.territory() == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(locale.territory());
  return code.isEmpty() ? QStringLiteral("unknown") : code;
}

QString ClientInfo::languageCode(const QLocale& locale) {
  const QLocale::Language language = locale.language();
  // The C locale and AnyLanguage are given no code here and so fall back to "en".
  const QString code =
      language == QLocale::C || language == QLocale::AnyLanguage ? QString() : QLocale::languageToCode(language);
  return code.isEmpty() ? QStringLiteral("en") : code;
}

}  // namespace account
