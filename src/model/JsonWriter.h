#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <optional>

namespace model {

// Writes compact JSON text straight into a byte buffer (UTF-8), for documents that are written
// often and whole. Commas are placed by the writer; non-finite numbers are written as 0.
class JsonWriter {
 public:
  explicit JsonWriter(qsizetype reserve = 0);

  void beginArray();
  void endArray();
  void beginObject();
  void endObject();
  // The name of the next member (an ASCII literal that needs no escaping).
  void key(const char* name);
  void key(const QString& name);  // any text, escaped as needed

  void value(const QString& text);
  // A UUID in its stored form: upper-case hexadecimal digits in 8-4-4-4-12 groups.
  void value(const QUuid& id);
  void value(qint64 number);
  void value(double number);
  void value(bool flag);
  void null();

  const QByteArray& text() const { return out_; }
  QByteArray take() { return std::move(out_); }
  // Empties the text written so far (after it was handed on) without leaving the document: the
  // next element still gets its comma. The buffer keeps its capacity.
  void clearText() { out_.resize(0); }

  // A text as a JSON string literal (quotes included), for tests and single values.
  static QByteArray quoted(const QString& text);

 private:
  void separate();
  void appendString(const QString& text);
  // Room for `n` more bytes at the end of the text (which grows by n); the caller fills it.
  char* extend(qsizetype n) {
    const qsizetype at = out_.size();
    if (out_.capacity() - at < n) out_.reserve(std::max<qsizetype>(out_.capacity() * 2, at + n + 256));
    out_.resize(at + n);
    return out_.data() + at;
  }
  void put(const char* bytes, qsizetype n) { std::memcpy(extend(n), bytes, static_cast<size_t>(n)); }
  void put(char c) { *extend(1) = c; }

  QByteArray out_;
  bool needComma_ = false;
};

}  // namespace model
