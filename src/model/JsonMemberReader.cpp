/*
 * Reads typed values from one JSON object, held either as a QJsonObject converted member by member
 * or as a JsonMemberTable filled by the streaming reader. Every typed accessor goes through take,
 * which checks presence and form and records the first failure in error_. Once error_ is set,
 * every later accessor returns its fallback without looking at the data. Optional accessors test
 * isAbsent first and then defer to the required ones, so a present member in the wrong form still
 * fails. Dates are stored as seconds from a fixed reference and converted by toReferenceSeconds
 * and fromReferenceSeconds.
 */
#include "model/JsonMemberReader.h"

#include <QJsonDocument>

#include <cmath>

namespace model {

std::optional<QJsonObject> parseJsonObject(const QByteArray& json, QString* error) {
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
  // A syntax error and valid JSON whose top level is not an object give the same message.
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
    if (error) *error = QStringLiteral("not a JSON object");
    return std::nullopt;
  }
  return doc.object();
}
namespace {

// Every date we can hold comfortably: about ±290,000 years around 2001.
constexpr double kMaxReferenceSeconds = 9.0e12;

// Prefix of every member error; for example quoted("size") gives: member "size".
QString quoted(const char* key) { return QStringLiteral("member \"") + QLatin1String(key) + QLatin1Char('"'); }

}  // namespace

double toReferenceSeconds(const QDateTime& when) {
  // An invalid date is written as 0, which reads back as the reference instant itself, not as an
  // invalid date.
  if (!when.isValid()) return 0;
  return static_cast<double>(when.toMSecsSinceEpoch() - kReferenceDateMSecs) / 1000.0;
}

std::optional<QDateTime> fromReferenceSeconds(double seconds) {
  // 9e12 seconds is 9e15 ms after scaling, well inside qint64, so the multiplication and the added
  // offset cannot overflow.
  if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxReferenceSeconds) return std::nullopt;
  // Rounds to the nearest millisecond: 1.5 gives 978307201500 ms, and 0.0004 rounds to the
  // reference instant exactly.
  const qint64 ms = static_cast<qint64>(std::llround(seconds * 1000.0)) + kReferenceDateMSecs;
  QDateTime when = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
  if (!when.isValid()) return std::nullopt;
  return when;
}

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

void JsonMemberReader::fail(const QString& reason) {
  if (error_.isEmpty()) error_ = reason;
}

const JsonMember& JsonMemberReader::member(const char* key) {
  // In object mode the member is converted into scratch_, so the returned reference stays valid
  // only until the next call.
  if (table_) return table_->get(key);
  scratch_ = JsonMember::fromJsonValue(object_->value(QLatin1StringView(key)));
  return scratch_;
}

// Null counts as absent for optional members, while take reports it as an error for required ones.
bool JsonMemberReader::isAbsent(const char* key) {
  const JsonMember::Kind kind = member(key).kind;
  return kind == JsonMember::Kind::Absent || kind == JsonMember::Kind::Null;
}

const JsonMember* JsonMemberReader::take(const char* key, Form form) {
  if (!ok()) return nullptr;
  const JsonMember& m = member(key);
  if (m.kind == JsonMember::Kind::Absent) {
    fail(quoted(key) + QStringLiteral(" is missing"));
    return nullptr;
  }
  if (m.kind == JsonMember::Kind::Null) {
    fail(quoted(key) + QStringLiteral(" is null"));
    return nullptr;
  }
  bool good = false;
  const char* what = "";
  switch (form) {
    case Form::Text:
      good = m.kind == JsonMember::Kind::Text;
      what = "a text";
      break;
    case Form::Number:
      good = m.kind == JsonMember::Kind::Number;
      what = "a number";
      break;
    case Form::Integer:
      // 2 and 2.0 pass as whole numbers; 2.5 or a value outside qint64 fails with "is not a whole
      // number".
      good = m.kind == JsonMember::Kind::Number && m.exactInteger.has_value();
      what = "a whole number";
      break;
    case Form::Bool:
      good = m.kind == JsonMember::Kind::Bool;
      what = "true or false";
      break;
    case Form::Object:
      good = m.kind == JsonMember::Kind::Object;
      what = "an object";
      break;
    case Form::Array:
      good = m.kind == JsonMember::Kind::Array;
      what = "an array";
      break;
  }
  if (!good) {
    fail(quoted(key) + QStringLiteral(" is not ") + QLatin1String(what));
    return nullptr;
  }
  return &m;
}

QString JsonMemberReader::requiredText(const char* key) {
  const JsonMember* m = take(key, Form::Text);
  return m ? m->text : QString();
}

qint64 JsonMemberReader::requiredInteger(const char* key) {
  const JsonMember* m = take(key, Form::Integer);
  return m ? *m->exactInteger : 0;
}

double JsonMemberReader::requiredNumber(const char* key) {
  const JsonMember* m = take(key, Form::Number);
  return m ? m->number : 0.0;
}

bool JsonMemberReader::requiredBool(const char* key) {
  const JsonMember* m = take(key, Form::Bool);
  return m ? m->boolean : false;
}

QDateTime JsonMemberReader::requiredDate(const char* key) {
  // A date must be a number; a finite value beyond the bound, such as 1e13, fails as "not a usable
  // date".
  const JsonMember* m = take(key, Form::Number);
  if (!m) return {};
  auto when = fromReferenceSeconds(m->number);
  if (!when) {
    fail(quoted(key) + QStringLiteral(" is not a usable date"));
    return {};
  }
  return *when;
}

QString JsonMemberReader::text(const char* key, const QString& fallback) {
  // An absent or null member gives the fallback; a present one goes through the required reader,
  // which fails on the wrong form.
  if (!ok() || isAbsent(key)) return fallback;
  return requiredText(key);
}

qint64 JsonMemberReader::integer(const char* key, qint64 fallback) {
  if (!ok() || isAbsent(key)) return fallback;
  return requiredInteger(key);
}

double JsonMemberReader::number(const char* key, double fallback) {
  if (!ok() || isAbsent(key)) return fallback;
  return requiredNumber(key);
}

bool JsonMemberReader::boolean(const char* key, bool fallback) {
  if (!ok() || isAbsent(key)) return fallback;
  return requiredBool(key);
}

std::optional<QString> JsonMemberReader::optionalText(const char* key) {
  if (!ok() || isAbsent(key)) return std::nullopt;
  QString t = requiredText(key);
  // requiredText returns an empty QString on failure, so ok() is what tells an empty text from a
  // failed read.
  if (!ok()) return std::nullopt;
  return t;
}

std::optional<QDateTime> JsonMemberReader::optionalDate(const char* key) {
  if (!ok() || isAbsent(key)) return std::nullopt;
  QDateTime when = requiredDate(key);
  if (!ok()) return std::nullopt;
  return when;
}

std::optional<QMap<QString, QString>> JsonMemberReader::optionalTextObject(const char* key) {
  if (!ok() || isAbsent(key)) return std::nullopt;
  const JsonMember* m = take(key, Form::Object);
  if (!m) return std::nullopt;
  // An object with any non-text member fails as a whole instead of returning only its text
  // members.
  if (!m->allTexts) {
    fail(quoted(key) + QStringLiteral(" holds a value that is not a text"));
    return std::nullopt;
  }
  return m->texts;
}

std::optional<std::vector<qint64>> JsonMemberReader::optionalIntegerList(const char* key, qint64 minimum) {
  if (!ok() || isAbsent(key)) return std::nullopt;
  const JsonMember* m = take(key, Form::Array);
  if (!m) return std::nullopt;
  // The minimum is checked first; when allIntegers is false the list is already empty, so this
  // loop does nothing and the next check reports the problem. Example: minimum 0 with [3, -1]
  // fails as "holds a number below 0".
  for (qint64 value : m->integers) {
    if (value < minimum) {
      fail(quoted(key) + QStringLiteral(" holds a number below ") + QString::number(minimum));
      return std::nullopt;
    }
  }
  if (!m->allIntegers) {
    fail(quoted(key) + QStringLiteral(" holds a value that is not a whole number"));
    return std::nullopt;
  }
  return m->integers;
}

}  // namespace model
