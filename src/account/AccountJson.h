#pragma once

#include "model/JsonMemberReader.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// Helpers shared by the readers of the account records and the server's messages.
namespace account::json {

// The value read, or nothing with the reader's reason in `error`.
template <typename Value>
std::optional<Value> finish(const model::JsonMemberReader& reader, Value value, QString* error) {
  if (!reader.ok()) {
    if (error) *error = reader.error();
    return std::nullopt;
  }
  return value;
}

// A nested object read as `Value` by its own rules; its failure fails `reader`, naming the member.
template <typename Value>
Value nested(model::JsonMemberReader& reader, const char* key) {
  const QJsonObject object = reader.requiredObject(key);
  if (!reader.ok()) return {};
  QString why;
  std::optional<Value> value = Value::fromJson(object, &why);
  if (!value) {
    reader.fail(QStringLiteral("member \"") + QLatin1String(key) + QStringLiteral("\": ") + why);
    return {};
  }
  return *value;
}

}  // namespace account::json
