#include "model/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace model {

JsonWriter::JsonWriter(qsizetype reserve) {
  if (reserve > 0) out_.reserve(reserve);
}

void JsonWriter::separate() {
  if (needComma_) out_.append(',');
  needComma_ = true;
}

void JsonWriter::beginArray() {
  separate();
  out_.append('[');
  needComma_ = false;
}

void JsonWriter::endArray() {
  out_.append(']');
  needComma_ = true;
}

void JsonWriter::beginObject() {
  separate();
  out_.append('{');
  needComma_ = false;
}

void JsonWriter::endObject() {
  out_.append('}');
  needComma_ = true;
}

void JsonWriter::key(const char* name) {
  separate();
  out_.append('"');
  out_.append(name, static_cast<qsizetype>(std::strlen(name)));
  out_.append("\":", 2);
  needComma_ = false;
}

void JsonWriter::key(const QString& name) {
  separate();
  appendString(name);
  out_.append(':');
  needComma_ = false;
}

void JsonWriter::value(const QString& text) {
  separate();
  appendString(text);
}

void JsonWriter::value(qint64 number) {
  separate();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, number);
  out_.append(buf, r.ptr - buf);
}

void JsonWriter::value(double number) {
  separate();
  if (!std::isfinite(number)) number = 0;
  char buf[32];
  // The shortest text that reads back as the same double.
  const auto r = std::to_chars(buf, buf + sizeof buf, number);
  out_.append(buf, r.ptr - buf);
}

void JsonWriter::value(bool flag) {
  separate();
  out_.append(flag ? "true" : "false");
}

void JsonWriter::null() {
  separate();
  out_.append("null", 4);
}

QByteArray JsonWriter::quoted(const QString& text) {
  JsonWriter w;
  w.appendString(text);
  return w.take();
}

void JsonWriter::appendString(const QString& text) {
  static const char hex[] = "0123456789abcdef";
  const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype n = text.size();
  out_.append('"');
  qsizetype i = 0;
  while (i < n) {
    // Runs of plain ASCII go in one piece.
    qsizetype j = i;
    while (j < n && s[j] < 0x80 && s[j] >= 0x20 && s[j] != u'"' && s[j] != u'\\') ++j;
    if (j > i) {
      const qsizetype start = out_.size();
      out_.resize(start + (j - i));
      char* o = out_.data() + start;
      for (qsizetype k = i; k < j; ++k) *o++ = static_cast<char>(s[k]);
      i = j;
      if (i >= n) break;
    }
    const char16_t c = s[i++];
    if (c < 0x80) {
      switch (c) {
        case u'"': out_.append("\\\"", 2); break;
        case u'\\': out_.append("\\\\", 2); break;
        case u'\b': out_.append("\\b", 2); break;
        case u'\f': out_.append("\\f", 2); break;
        case u'\n': out_.append("\\n", 2); break;
        case u'\r': out_.append("\\r", 2); break;
        case u'\t': out_.append("\\t", 2); break;
        default: {
          const char esc[6] = {'\\', 'u', '0', '0', hex[(c >> 4) & 0xF], hex[c & 0xF]};
          out_.append(esc, 6);
        }
      }
      continue;
    }
    char32_t cp = c;
    if (c >= 0xD800 && c <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
      cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      cp = 0xFFFD;  // an unpaired surrogate
    }
    if (cp < 0x800) {
      const char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
      out_.append(b, 2);
    } else if (cp < 0x10000) {
      const char b[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (cp & 0x3F))};
      out_.append(b, 3);
    } else {
      const char b[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                         static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
      out_.append(b, 4);
    }
  }
  out_.append('"');
}

}  // namespace model
