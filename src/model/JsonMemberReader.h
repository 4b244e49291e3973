#pragma once

#include "model/JsonMember.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace model {

// Dates in stored JSON are seconds (with fraction) since 2001-01-01 00:00:00 UTC.
inline constexpr qint64 kReferenceDateMSecs = 978307200000LL;
double toReferenceSeconds(const QDateTime& when);
std::optional<QDateTime> fromReferenceSeconds(double seconds);

// A number ready for the JSON writer: NaN and infinities become 0, so one bad value never makes a
// whole document unwritable.
double finiteOrZero(double value);

// The JSON object in `json`, or nullopt (with "not a JSON object" in `error`).
std::optional<QJsonObject> parseJsonObject(const QByteArray& json, QString* error);

// Reads the members of one stored JSON object with the stored forms' rules:
//  - a required member must be present, non-null and of its form;
//  - an optional member that is absent or null takes its fallback, but one present in the wrong
//    form (or naming no enumeration case) fails;
//  - the first failure ends the reading: later reads return fallbacks and `error()` names it.
// Keys are ASCII literals.
class JsonMemberReader {
 public:
  explicit JsonMemberReader(const QJsonObject& object) : object_(&object) {}
  explicit JsonMemberReader(const JsonMemberTable& table) : table_(&table) {}

  bool ok() const { return error_.isEmpty(); }
  const QString& error() const { return error_; }

  QString requiredText(const char* key);
  qint64 requiredInteger(const char* key);
  double requiredNumber(const char* key);
  bool requiredBool(const char* key);
  QDateTime requiredDate(const char* key);

  QString text(const char* key, const QString& fallback);
  qint64 integer(const char* key, qint64 fallback);
  double number(const char* key, double fallback);
  bool boolean(const char* key, bool fallback);
  std::optional<QString> optionalText(const char* key);
  std::optional<QDateTime> optionalDate(const char* key);
  std::optional<QMap<QString, QString>> optionalTextObject(const char* key);
  // An array of whole numbers, each at least `minimum`.
  std::optional<std::vector<qint64>> optionalIntegerList(const char* key, qint64 minimum);

  // An enumeration stored as its text. `parse` maps a text to a case (nullopt for none).
  template <typename E, typename Parse>
  E requiredEnum(const char* key, Parse parse, E fallback) {
    const QString t = requiredText(key);
    return ok() ? checkEnum(key, t, parse(t), fallback) : fallback;
  }
  template <typename E, typename Parse>
  E enumeration(const char* key, Parse parse, E fallback) {
    if (!ok() || isAbsent(key)) return fallback;
    return requiredEnum(key, parse, fallback);
  }

  // Marks the reading failed (keeps the first reason).
  void fail(const QString& reason);

 private:
  enum class Form { Text, Integer, Number, Bool, Object, Array };
  const JsonMember& member(const char* key);
  bool isAbsent(const char* key);
  // The member when present in `form`; nullptr (and a failure) otherwise.
  const JsonMember* take(const char* key, Form form);
  template <typename E>
  E checkEnum(const char* key, const QString& text, std::optional<E> value, E fallback) {
    if (!value) {
      fail(QStringLiteral("member \"") + QLatin1String(key) + QStringLiteral("\" names no case (\"") + text.left(40) +
           QStringLiteral("\")"));
      return fallback;
    }
    return *value;
  }

  const QJsonObject* object_ = nullptr;
  const JsonMemberTable* table_ = nullptr;
  JsonMember scratch_;
  QString error_;
};

}  // namespace model
