#pragma once

#include <QLocale>
#include <QString>

#include <optional>

namespace account {

// The language of the account messages ("en" or "ar"), fixed once from the system's language,
// and the fixed table of those messages.
class LocalizationManager {
 public:
  // "ar" when the locale's language is Arabic, else "en".
  explicit LocalizationManager(const QLocale& locale = QLocale::system());

  const QString& currentLanguage() const { return currentLanguage_; }
  // The message in the manager's language.
  QString text(const char* key) const { return localizedString(QLatin1String(key), currentLanguage_); }

  // The table's text for `key` in `language` ("en", "ar"); the key itself for any other key or
  // language.
  static QString localizedString(const QString& key, const QString& language);

  // The checks of registration and sign-in input: nothing when it may be sent, else the message
  // of the first rule it breaks, in `language`.
  static std::optional<QString> validateRegistrationInput(const QString& email, const QString& password,
                                                          const QString& name, const QString& language);
  static std::optional<QString> validateLoginInput(const QString& email, const QString& password,
                                                   const QString& language);
  // The whole text is an e-mail address by the sign-in pattern.
  static bool isEmailAddress(const QString& text);
  // Characters as the user sees them (grapheme clusters).
  static int visibleLength(const QString& text);

 private:
  QString currentLanguage_;
};

}  // namespace account
