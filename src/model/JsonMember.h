#pragma once

#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace model {

// One member of a stored JSON object, as far as record decoding needs it.
struct JsonMember {
  enum class Kind { Absent, Null, Bool, Number, Text, Object, Array };
  Kind kind = Kind::Absent;
  bool boolean = false;
  double number = 0;
  std::optional<qint64> exactInteger;  // a number that is a whole signed 64-bit value, exactly
  QString text;
  QMap<QString, QString> texts;  // an object's text members
  bool allTexts = true;          // false when the object holds a member that is not a text
  std::vector<qint64> integers;  // an array's elements, when every one is a whole number
  bool allIntegers = true;       // false when the array holds an element that is not a whole number

  static JsonMember fromJsonValue(const QJsonValue& value);
};

// The members of one object, by key, for a fixed set of keys that a record knows.
// Look-ups are cheapest in a steady order (the table's own, or sorted), so each side remembers
// where it is and tries the next key first.
class JsonMemberTable {
 public:
  explicit JsonMemberTable(const QStringList& keys);

  // Position of a key (its UTF-8 bytes) as the writer's key order meets it; -1 outside the set.
  int indexOf(std::string_view key);
  // The slot for a member about to be read; its previous value is gone.
  JsonMember& reset(int index);
  // The member under `key`, or an absent one.
  const JsonMember& get(std::string_view key) const;
  // Every member back to absent.
  void clear();

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  int find(std::string_view key) const;
  std::unordered_map<std::string, int, Hash, std::equal_to<>> index_;
  std::vector<std::string> names_;
  std::vector<int> nextSorted_;  // the key after each one in sorted order (-1 after the last)
  int firstSorted_ = -1;
  int lastFound_ = -1;
  mutable int nextAsked_ = 0;
  std::vector<JsonMember> values_;
  JsonMember absent_;
};

}  // namespace model
