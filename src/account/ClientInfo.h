#pragma once

#include <QLocale>
#include <QString>

namespace account {

// What the account requests tell the server about this computer and its settings.
struct ClientInfo {
  // The hardware model (the firmware's product name), "unknown" when there is none.
  static QString deviceModel();
  // The operating system's name and version as people read it.
  static QString osVersion();
  // The identifier of the system's time zone ("Europe/Paris").
  static QString timeZoneId();
  // The locale's region code ("FR"), "unknown" without one.
  static QString countryCode(const QLocale& locale = QLocale::system());
  // The locale's language code ("fr"), "en" without one.
  static QString languageCode(const QLocale& locale = QLocale::system());
};

}  // namespace account
