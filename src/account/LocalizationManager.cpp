/*
 * Gives the account messages in English or Arabic from a fixed table and checks sign-up and
 * sign-in input before it is sent. Each validation runs its rules in a set order and returns the
 * first broken rule's message through the same lookup. A caller therefore gets text in the
 * language it asked for, or the bare key for any language other than "en" or "ar". Lengths count
 * grapheme clusters, not UTF-16 units.
 */
#include "account/LocalizationManager.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace account {
namespace {

// One row per message: the lookup key, then the English and Arabic text as UTF-8 literals.
struct Message {
  const char* key;
  const char* en;
  const char* ar;
};

constexpr Message kMessages[] = {
    {"email_required", "Email is required", "البريد الإلكتروني مطلوب"},
    {"password_required", "Password is required", "كلمة المرور مطلوبة"},
    {"name_required", "Name is required", "الاسم مطلوب"},
    {"invalid_email_format", "Invalid email format. Please enter a valid email address",
     "صيغة البريد الإلكتروني غير صحيحة. يرجى إدخال بريد إلكتروني صحيح"},
    {"password_too_short", "Password must be at least 6 characters long", "كلمة المرور يجب أن تكون 6 أحرف على الأقل"},
    {"name_too_short", "Name must be at least 2 characters long", "الاسم يجب أن يكون حرفين على الأقل"},
    {"email_already_exists", "Email already exists. Please use a different email or sign in",
     "البريد الإلكتروني مستخدم بالفعل. يرجى استخدام بريد إلكتروني آخر أو تسجيل الدخول"},
    {"email_not_registered", "Email not registered. Please check your email or create a new account",
     "البريد الإلكتروني غير مسجل. يرجى التحقق من البريد الإلكتروني أو إنشاء حساب جديد"},
    {"incorrect_password", "Incorrect password. Please check your password",
     "كلمة المرور غير صحيحة. يرجى التحقق من كلمة المرور"},
    {"account_banned", "Account banned. Please contact support for assistance",
     "تم حظر حسابك من قبل الإدارة. يرجى التواصل مع الدعم الفني"},
    {"bad_request", "Bad Request - Invalid data provided", "طلب غير صحيح - البيانات المقدمة غير صالحة"},
    {"unauthorized", "Unauthorized - Invalid credentials", "غير مصرح - بيانات الدخول غير صحيحة"},
    {"forbidden", "Forbidden - Account banned or restricted", "محظور - الحساب محظور أو مقيد"},
    {"server_not_available", "Server not available. Please check your internet connection and try again",
     "الخادم غير متاح. يرجى التحقق من اتصال الإنترنت والمحاولة مرة أخرى"},
    {"server_error", "Server error. Please try again later", "خطأ في الخادم. يرجى المحاولة مرة أخرى لاحقاً"},
    {"network_connection_error", "Network connection error. Please check your internet connection and try again",
     "خطأ في الاتصال بالشبكة. يرجى التحقق من اتصال الإنترنت والمحاولة مرة أخرى"},
    {"connection_timeout", "Connection timeout. Please check your internet connection and try again",
     "انتهت مهلة الاتصال. يرجى التحقق من اتصال الإنترنت والمحاولة مرة أخرى"},
    {"no_internet_connection", "No internet connection. Please check your network and try again",
     "لا يوجد اتصال بالإنترنت. يرجى التحقق من الشبكة والمحاولة مرة أخرى"},
    {"unexpected_error", "An unexpected error occurred. Please try again", "حدث خطأ غير متوقع. يرجى المحاولة مرة أخرى"},
    {"registration_failed", "Registration failed", "فشل في التسجيل"},
    {"login_failed", "Login failed", "فشل في تسجيل الدخول"},
};

}  // namespace

LocalizationManager::LocalizationManager(const QLocale& locale)
    : currentLanguage_(locale.language() == QLocale::Arabic ? QStringLiteral("ar") : QStringLiteral("en")) {}

QString LocalizationManager::localizedString(const QString& key, const QString& language) {
  const bool english = language == QLatin1String("en");
  // A language outside the table returns the key unchanged, so ("login_failed", "fr") gives
  // "login_failed".
  if (!english && language != QLatin1String("ar")) return key;
  // This is a linear search of the table; a key not found falls through to return the key itself.
  for (const Message& m : kMessages) {
    if (key == QLatin1String(m.key)) return QString::fromUtf8(english ? m.en : m.ar);
  }
  return key;
}

bool LocalizationManager::isEmailAddress(const QString& text) {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral(R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,64})")));
  return pattern.match(text).hasMatch();
}

int LocalizationManager::visibleLength(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

std::optional<QString> LocalizationManager::validateRegistrationInput(const QString& email, const QString& password,
                                                                      const QString& name, const QString& language) {
  auto fail = [&language](const char* key) { return localizedString(QLatin1String(key), language); };
  // Presence checks come before the format and length checks, so an empty field is reported as
  // missing, not as malformed. The email and name are trimmed for this test but the password is
  // not, so a password of spaces counts as given.
  if (email.trimmed().isEmpty()) return fail("email_required");
  if (password.isEmpty()) return fail("password_required");
  if (name.trimmed().isEmpty()) return fail("name_required");
  if (!isEmailAddress(email)) return fail("invalid_email_format");
  if (visibleLength(password) < 6) return fail("password_too_short");
  // The name is measured after trimming, so "A " counts as one character and fails.
  if (visibleLength(name.trimmed()) < 2) return fail("name_too_short");
  return std::nullopt;
}

std::optional<QString> LocalizationManager::validateLoginInput(const QString& email, const QString& password,
                                                               const QString& language) {
  auto fail = [&language](const char* key) { return localizedString(QLatin1String(key), language); };
  if (email.trimmed().isEmpty()) return fail("email_required");
  if (password.isEmpty()) return fail("password_required");
  // Sign-in asks only that the fields be present and the address be well formed; the length rules
  // apply at registration alone.
  if (!isEmailAddress(email)) return fail("invalid_email_format");
  return std::nullopt;
}

}  // namespace account
