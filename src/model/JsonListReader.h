#pragma once

#include "model/JsonMember.h"

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace model {

// Reads a JSON document that is an array of objects in one pass, without building a document
// tree: each element's members with keys of `table` are read into the table (other members are
// checked and skipped), then handed to `onElement`. Strict JSON (RFC 8259): any syntax error, or
// a document that is not an array, makes the whole reading fail.
class JsonListReader {
 public:
  // `record` is the element's members, or nullptr when the element is not an object.
  using ElementHandler = std::function<void(qsizetype index, const JsonMemberTable* record)>;

  JsonListReader(QByteArrayView json, JsonMemberTable& table);

  // True when the whole document was read; false (with `error()`) otherwise. Elements before a
  // syntax error have already been handed on.
  bool read(const ElementHandler& onElement);
  // The same for a text that is a run of one or more elements of an array without its brackets
  // (a part of a larger array, from its first element to its last).
  bool readElements(const ElementHandler& onElement);
  const QString& error() const { return error_; }

 private:
  bool fail(const char* what);
  void skipSpace();
  bool expect(char c);
  bool readValue(JsonMember* out, int depth);  // out == nullptr: check and skip
  bool readObject(JsonMember* out, int depth);
  bool readArray(JsonMember* out, int depth);  // out: its whole-number elements
  // After an element of an object or array: a ',' (more follow), the closing bracket, or an error.
  enum class Next { more, closed, failed };
  Next afterElement(char close);
  bool readString(QString* out);
  bool readNumber(JsonMember* out);
  bool readLiteral(const char* word);
  bool readRecord();
  // Elements up to `close` (0: up to the end of the text), the first one at the current place.
  bool readRun(const ElementHandler& onElement, char close);

  const char* begin_;
  const char* p_;
  const char* end_;
  JsonMemberTable& table_;
  QByteArray scratch_;
  QString error_;
};

}  // namespace model
