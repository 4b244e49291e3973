/*
 * Builds compact UTF-8 JSON by appending each piece to the end of one growing buffer. The
 * needComma_ flag carries the comma state from call to call. Each element first calls separate(),
 * which writes a comma if the flag is set and then sets it. Openers and keys clear the flag, so
 * neither the first member nor a value after a colon gets a comma. Closers set it, so the next
 * sibling gets one. The writer keeps no record of nesting, so calls must come in a valid JSON
 * order.
 */
#include "model/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace model {

JsonWriter::JsonWriter(qsizetype reserve) {
  // With a non-positive reserve the buffer starts at its default capacity; extend() grows it as
  // needed in either case.
  if (reserve > 0) out_.reserve(reserve);
}

void JsonWriter::separate() {
  if (needComma_) put(',');
  needComma_ = true;
}

void JsonWriter::beginArray() {
  separate();
  put('[');
  needComma_ = false;
}

void JsonWriter::endArray() {
  put(']');
  needComma_ = true;
}

void JsonWriter::beginObject() {
  separate();
  put('{');
  needComma_ = false;
}

void JsonWriter::endObject() {
  put('}');
  needComma_ = true;
}

void JsonWriter::key(const char* name) {
  const qsizetype n = static_cast<qsizetype>(std::strlen(name));
  // Comma, quotes, name and colon come from one extend: n + 3 bytes, plus 1 for a comma. Example:
  // "id" after a sibling takes 6 bytes, ,"id":. The name is copied without escaping.
  char* o = extend(n + 3 + (needComma_ ? 1 : 0));
  if (needComma_) *o++ = ',';
  *o++ = '"';
  std::memcpy(o, name, static_cast<size_t>(n));
  o[n] = '"';
  o[n + 1] = ':';
  // The coming value's separate() must not write a comma after the colon; it sets the flag again
  // for the member after it.
  needComma_ = false;
}

void JsonWriter::key(const QString& name) {
  separate();
  appendString(name);
  put(':');
  needComma_ = false;
}

void JsonWriter::value(const QUuid& id) {
  separate();
  static const char hex[] = "0123456789ABCDEF";
  const QByteArray raw = id.toRfc4122();
  // 38 bytes are 2 quotes, 32 hex digits and 4 dashes. toRfc4122 gives the 16 bytes in big-endian
  // order.
  char* o = extend(38);
  *o++ = '"';
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 split the 32 digits into 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) *o++ = '-';
    const auto b = static_cast<unsigned char>(raw[i]);
    *o++ = hex[b >> 4];
    *o++ = hex[b & 0xF];
  }
  *o = '"';
}

void JsonWriter::value(const QString& text) {
  separate();
  appendString(text);
}

void JsonWriter::value(qint64 number) {
  separate();
  // A qint64 needs at most 20 characters, a sign and 19 digits.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, number);
  put(buf, r.ptr - buf);
}

void JsonWriter::value(double number) {
  separate();
  // JSON has no NaN or infinity.
  if (!std::isfinite(number)) number = 0;
  char buf[32];
  // The shortest text that reads back as the same double.
  const auto r = std::to_chars(buf, buf + sizeof buf, number);
  put(buf, r.ptr - buf);
}

void JsonWriter::value(bool flag) {
  separate();
  if (flag) {
    put("true", 4);
  } else {
    put("false", 5);
  }
}

void JsonWriter::null() {
  separate();
  put("null", 4);
}

QByteArray JsonWriter::quoted(const QString& text) {
  JsonWriter w;
  // appendString skips separate(), so a fresh writer's text is just the literal, with no comma.
  w.appendString(text);
  return w.take();
}

void JsonWriter::appendString(const QString& text) {
  static const char hex[] = "0123456789abcdef";
  const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype n = text.size();
  put('"');
  qsizetype i = 0;
  while (i < n) {
    // Runs of plain ASCII go in one piece.
    qsizetype j = i;
    while (j < n && s[j] < 0x80 && s[j] >= 0x20 && s[j] != u'"' && s[j] != u'\\') ++j;
    // Every unit in the run is below 0x80, so each narrows to one byte unchanged.
    if (j > i) {
      char* o = extend(j - i);
      for (qsizetype k = i; k < j; ++k) *o++ = static_cast<char>(s[k]);
      i = j;
      // If the text ends in a plain run, only the closing quote is left to write.
      if (i >= n) break;
    }
    const char16_t c = s[i++];
    if (c < 0x80) {
      switch (c) {
        case u'"': put("\\\"", 2); break;
        case u'\\': put("\\\\", 2); break;
        case u'\b': put("\\b", 2); break;
        case u'\f': put("\\f", 2); break;
        case u'\n': put("\\n", 2); break;
        case u'\r': put("\\r", 2); break;
        case u'\t': put("\\t", 2); break;
        default: {
          const char esc[6] = {'\\', 'u', '0', '0', hex[(c >> 4) & 0xF], hex[c & 0xF]};
          put(esc, 6);
        }
      }
      continue;
    }
    char32_t cp = c;
    // A high surrogate followed by a low one forms one code point. Example: D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
      cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      cp = 0xFFFD;  // an unpaired surrogate
    }
    // Two-byte UTF-8, e.g. U+00E9 gives 0xC0|3 = C3 and 0x80|0x29 = A9.
    if (cp < 0x800) {
      const char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
      put(b, 2);
    } else if (cp < 0x10000) {
      const char b[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (cp & 0x3F))};
      put(b, 3);
    } else {
      const char b[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                         static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
      put(b, 4);
    }
  }
  put('"');
}

}  // namespace model
