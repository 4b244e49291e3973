#pragma once

#include <QByteArray>
#include <QString>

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
  void value(qint64 number);
  void value(double number);
  void value(bool flag);
  void null();

  const QByteArray& text() const { return out_; }
  QByteArray take() { return std::move(out_); }

  // A text as a JSON string literal (quotes included), for tests and single values.
  static QByteArray quoted(const QString& text);

 private:
  void separate();
  void appendString(const QString& text);

  QByteArray out_;
  bool needComma_ = false;
};

}  // namespace model
