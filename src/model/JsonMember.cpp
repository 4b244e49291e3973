/*
 * Converts JSON values into JsonMember form and keeps a fixed set of record keys, with one
 * reusable JsonMember slot per key. fromJsonValue serves readers that start from a QJsonObject.
 * The table is filled by the streaming reader through indexOf and reset, read back through get,
 * and cleared through clear before each new object. Lookups try guessed positions first and fall
 * back to a hash map, remembering their place in lastFound_ and nextAsked_.
 */
#include "model/JsonMember.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace model {

JsonMember JsonMember::fromJsonValue(const QJsonValue& v) {
  JsonMember m;
  switch (v.type()) {
    case QJsonValue::Null: m.kind = Kind::Null; break;
    case QJsonValue::Bool:
      m.kind = Kind::Bool;
      m.boolean = v.toBool();
      break;
    case QJsonValue::Double: {
      m.kind = Kind::Number;
      m.number = v.toDouble();
      // Integers read from text are held exactly; integral doubles convert without loss.
      constexpr double kTwoTo63 = 9223372036854775808.0;
      if (std::isfinite(m.number) && m.number == std::trunc(m.number) && m.number >= -kTwoTo63 && m.number < kTwoTo63) {
        m.exactInteger = v.toInteger(static_cast<qint64>(m.number));
      }
      break;
    }
    case QJsonValue::String:
      m.kind = Kind::Text;
      m.text = v.toString();
      break;
    case QJsonValue::Object: {
      m.kind = Kind::Object;
      const QJsonObject o = v.toObject();
      for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        // Only text members are kept; any other member turns allTexts false, so texts may hold
        // only part of the object.
        if (it.value().isString()) {
          m.texts.insert(it.key(), it.value().toString());
        } else {
          m.allTexts = false;
        }
      }
      break;
    }
    case QJsonValue::Array: {
      m.kind = Kind::Array;
      // Each element is converted recursively, but only its exactInteger counts: 3 and 3.0 are
      // kept, while "3" or [3] mark the array as not all integers.
      for (const QJsonValue& element : v.toArray()) {
        const JsonMember e = fromJsonValue(element);
        if (e.exactInteger) {
          m.integers.push_back(*e.exactInteger);
        } else {
          m.allIntegers = false;
        }
      }
      // A mixed array ends with an empty list, as it does in JsonListReader::readArray.
      if (!m.allIntegers) m.integers.clear();
      break;
    }
    // Undefined, which QJsonObject::value returns for a missing key, leaves the member Absent.
    case QJsonValue::Undefined: break;
  }
  return m;
}

JsonMemberTable::JsonMemberTable(const QStringList& keys)
    : nextSorted_(static_cast<size_t>(keys.size()), -1), values_(static_cast<size_t>(keys.size())) {
  // For a repeated key, emplace keeps the index of its first occurrence in index_, while names_
  // holds both.
  for (int i = 0; i < keys.size(); ++i) {
    names_.push_back(keys[i].toStdString());
    index_.emplace(names_.back(), i);
  }
  std::vector<int> sorted(names_.size());
  std::iota(sorted.begin(), sorted.end(), 0);
  // Example with keys b, a, c: sorted becomes 1, 0, 2, so firstSorted_ is 1, nextSorted_[1] is 0,
  // nextSorted_[0] is 2 and nextSorted_[2] stays -1.
  std::sort(sorted.begin(), sorted.end(), [this](int a, int b) { return names_[a] < names_[b]; });
  for (size_t k = 0; k + 1 < sorted.size(); ++k) nextSorted_[static_cast<size_t>(sorted[k])] = sorted[k + 1];
  if (!sorted.empty()) firstSorted_ = sorted.front();
}

int JsonMemberTable::find(std::string_view key) const {
  auto it = index_.find(key);
  return it == index_.end() ? -1 : it->second;
}

int JsonMemberTable::indexOf(std::string_view key) {
  // Our own writer lists the keys in table order; other writers often sort them.
  const int inTableOrder = lastFound_ + 1 < static_cast<int>(names_.size()) ? lastFound_ + 1 : -1;
  const int inSortedOrder = lastFound_ < 0 ? firstSorted_ : nextSorted_[static_cast<size_t>(lastFound_)];
  int i = -1;
  for (int guess : {inTableOrder, inSortedOrder}) {
    if (guess >= 0 && names_[static_cast<size_t>(guess)] == key) {
      i = guess;
      break;
    }
  }
  if (i < 0) i = find(key);
  // A miss leaves lastFound_ unchanged, so the next guess still follows the last known key.
  if (i >= 0) lastFound_ = i;
  return i;
}

JsonMember& JsonMemberTable::reset(int index) {
  JsonMember& m = values_[static_cast<size_t>(index)];
  m.kind = JsonMember::Kind::Absent;
  // readNumber sets exactInteger only for whole numbers, so an older value would otherwise survive
  // into a later non-integral number.
  m.exactInteger.reset();
  m.integers.clear();
  m.allIntegers = true;
  return m;
}

const JsonMember& JsonMemberTable::get(std::string_view key) const {
  // A record asks in table order, and an optional member twice in a row.
  int i = -1;
  for (int guess : {nextAsked_, nextAsked_ - 1}) {
    if (guess >= 0 && guess < static_cast<int>(names_.size()) && names_[static_cast<size_t>(guess)] == key) {
      i = guess;
      break;
    }
  }
  if (i < 0) i = find(key);
  // Keys outside the set get the shared absent_ member and do not move nextAsked_.
  if (i < 0) return absent_;
  nextAsked_ = i + 1;
  return values_[static_cast<size_t>(i)];
}

void JsonMemberTable::clear() {
  // Only the kind decides what a member holds; its buffers are kept for the next object.
  for (JsonMember& m : values_) m.kind = JsonMember::Kind::Absent;
  lastFound_ = -1;
  nextAsked_ = 0;
}

}  // namespace model
