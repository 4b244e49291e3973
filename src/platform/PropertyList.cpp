/*
 * Turns a property list, binary ("bplist00") or XML, into a QVariant tree of maps, lists, strings,
 * byte arrays, integers, doubles, Booleans and UTC dates. parse picks the reader by the leading
 * bytes; readFile and readFileAt first check that the entry is a regular file under the size cap,
 * read it through readOpen, then hand the bytes to parse. Both readers refuse more than
 * kMaxObjects values or nesting deeper than kMaxDepth, and keep the first reason they failed,
 * which comes back in a Result with its Failure kind.
 */
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace platform::PropertyList {
namespace {

// Seconds from 1970-01-01 to 2001-01-01, the epoch of dates in property lists.
constexpr qint64 kEpoch2001Ms = 978307200000;
// Dates further than this from 2001 (about 31,700 years) are not dates anyone wrote.
constexpr double kMaxDateSeconds = 1e12;

// A Result with no value: only the failure kind and the reason are set.
Result failed(Failure failure, QString error) {
  Result r;
  r.failure = failure;
  r.error = std::move(error);
  return r;
}

std::optional<QDateTime> dateFrom2001(double seconds) {
  // The bound keeps the milliseconds far inside qint64, since 1e12 s is 1e15 ms; NaN and
  // infinities are refused the same way.
  if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxDateSeconds) return std::nullopt;
  // Rounded to the nearest millisecond: 1.5 s gives 1500 ms after the 2001 epoch, and 0.0005 s
  // rounds away from zero to 1 ms.
  const auto ms = static_cast<qint64>(std::llround(seconds * 1000.0));
  return QDateTime::fromMSecsSinceEpoch(kEpoch2001Ms + ms, Qt::UTC);
}

// ---------------------------------------------------------------- binary form

class BinaryReader {
 public:
  explicit BinaryReader(QByteArrayView bytes) : data_(bytes) {}

  // The trailer is checked before anything else is read, since every later bound comes from it;
  // onPath_ then gets one flag per object so any in-range index can be marked.
  Result run() {
    if (!readTrailer()) return failed(Failure::Malformed, error_);
    onPath_.assign(numObjects_, 0);
    QVariant top;
    if (!readObject(top_, 0, top)) return failed(Failure::Malformed, error_);
    Result r;
    r.value = std::move(top);
    return r;
  }

 private:
  static constexpr qsizetype kHeaderBytes = 8;
  static constexpr qsizetype kTrailerBytes = 32;

  // Keeps only the first reason, so the failure deepest in the recursion is the one reported, not
  // whatever the callers add while unwinding.
  bool fail(const char* why) {
    if (error_.isEmpty()) error_ = QString::fromLatin1(why);
    return false;
  }

  // No bounds check here: every caller has first compared the position with room() or the trailer
  // limits.
  uint8_t byteAt(uint64_t at) const { return static_cast<uint8_t>(data_[static_cast<qsizetype>(at)]); }

  // A big-endian unsigned number of `width` (1..8) bytes at `at`, which the caller has checked.
  uint64_t number(uint64_t at, unsigned width) const {
    uint64_t v = 0;
    // Big-endian: the bytes 01 02 at width 2 give 0x0102, which is 258.
    for (unsigned i = 0; i < width; ++i) v = (v << 8) | byteAt(at + i);
    return v;
  }

  bool readTrailer() {
    const auto size = static_cast<uint64_t>(data_.size());
    // 41 bytes at least: the 8-byte header, one byte of object and the 32-byte trailer.
    if (size < kHeaderBytes + kTrailerBytes + 1) return fail("too short for a binary property list");
    const uint64_t t = size - kTrailerBytes;
    // The trailer as read here: byte 6 is the offset width, byte 7 the reference width, then three
    // 8-byte numbers for the object count, the top object and the offset table's position.
    offsetSize_ = byteAt(t + 6);
    refSize_ = byteAt(t + 7);
    numObjects_ = number(t + 8, 8);
    top_ = number(t + 16, 8);
    tableOffset_ = number(t + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8) return fail("bad offset size");
    if (refSize_ < 1 || refSize_ > 8) return fail("bad reference size");
    if (numObjects_ < 1) return fail("no objects");
    if (numObjects_ > static_cast<uint64_t>(kMaxObjects)) return fail("too many objects");
    if (top_ >= numObjects_) return fail("top object out of range");
    // At least 9 keeps one byte of object between header and table, and the table must end before
    // the trailer: with 50 bytes t is 18, and a table at 17 holds one 1-byte offset (1 ≤ 18 − 17)
    // but not two.
    if (tableOffset_ < kHeaderBytes + 1 || tableOffset_ > t) return fail("offset table out of range");
    // numObjects_ is at most kMaxObjects, so the product cannot overflow.
    if (numObjects_ * offsetSize_ > t - tableOffset_) return fail("offset table runs past its end");
    return true;
  }

  // Where object `index` starts; objects lie between the header and the offset table.
  bool objectOffset(uint64_t index, uint64_t& at) {
    // index is below numObjects_, so the table entry read here lies inside the bounds readTrailer
    // checked.
    at = number(tableOffset_ + index * offsetSize_, offsetSize_);
    // The range from 8 up to tableOffset_ leaves at least the marker byte readable, so room(at) is
    // at least 1.
    if (at < kHeaderBytes || at >= tableOffset_) return fail("object offset out of range");
    return true;
  }

  // Bytes left for an object's body starting at `at` (at < tableOffset_).
  uint64_t room(uint64_t at) const { return tableOffset_ - at; }

  // The element count of the object whose marker is at `at`; `body` is set to where its body starts.
  bool count(uint64_t at, uint64_t& n, uint64_t& body) {
    // The low four bits are the count unless all four are set; then the next byte is an integer
    // marker 0x1N whose body of 1, 2, 4 or 8 bytes is the count. Example: 0x5F, 0x10, 0x14 gives
    // 20 elements.
    const unsigned info = byteAt(at) & 0x0F;
    body = at + 1;
    if (info != 0x0F) {
      n = info;
      return true;
    }
    if (room(body) < 1) return fail("length runs past the end");
    const uint8_t marker = byteAt(body);
    if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return fail("bad length");
    const unsigned width = 1u << (marker & 0x0F);
    if (room(body + 1) < width) return fail("length runs past the end");
    n = number(body + 1, width);
    if (width == 8 && n > static_cast<uint64_t>(INT64_MAX)) return fail("bad length");
    body += 1 + width;
    return true;
  }

  bool reference(uint64_t at, uint64_t& index) {
    index = number(at, refSize_);
    // Keeps every later onPath_ index and offset-table lookup in range.
    if (index >= numObjects_) return fail("object reference out of range");
    return true;
  }

  bool readObject(uint64_t index, int depth, QVariant& out) {
    // Every value counts, cached and repeated ones too, so a small file whose containers point at
    // the same object many times cannot expand past kMaxObjects values.
    if (++produced_ > kMaxObjects) return fail("too many values");
    // Reaching a container that is still being read means the references loop back to it.
    if (onPath_[index]) return fail("reference cycle");
    if (auto cached = leaves_.find(index); cached != leaves_.end()) {
      out = cached->second;
      return true;
    }
    uint64_t at = 0;
    if (!objectOffset(index, at)) return false;
    const uint8_t marker = byteAt(at);
    const unsigned type = marker >> 4;
    const unsigned info = marker & 0x0F;
    switch (type) {
      case 0x0:
        // Only the two Boolean markers are accepted in this group: 0x09 gives true, 0x08 false.
        if (marker == 0x08 || marker == 0x09) {
          out = QVariant(marker == 0x09);
          return true;
        }
        return fail("unsupported object");
      case 0x1:
        return readInteger(at, info, out);
      case 0x2:
        return readReal(at, info, out);
      case 0x3:
        return readDate(at, marker, out);
      case 0x4:
      case 0x5:
      case 0x6:
        if (!readBytes(at, type, out)) return false;
        leaves_.emplace(index, out);  // a shared string is held once, however often it is used
        return true;
      case 0xA:
      case 0xD:
        // Marked while its children are read and cleared on success; a failure ends the whole
        // read, so the flag is not cleared then. Containers are not cached, so one reached twice
        // is read twice, each time counted by produced_.
        onPath_[index] = 1;
        if (!(type == 0xA ? readArray(at, depth + 1, out) : readDictionary(at, depth + 1, out))) return false;
        onPath_[index] = 0;
        return true;
      default:
        return fail("unsupported object");
    }
  }

  bool readInteger(uint64_t at, unsigned info, QVariant& out) {
    // info 0 to 4 means 1, 2, 4, 8 or 16 bytes.
    if (info > 4) return fail("bad integer");
    const unsigned width = 1u << info;
    if (room(at + 1) < width) return fail("integer runs past the end");
    qint64 value = 0;
    if (width <= 4) {
      value = static_cast<qint64>(number(at + 1, width));  // 1, 2 and 4 bytes are unsigned
    } else if (width == 8) {
      // Eight bytes are taken as two's complement: all bytes FF read as -1.
      value = static_cast<qint64>(number(at + 1, 8));
    } else {
      // 16 bytes, two's complement: it must fit 64 bits (the high half only repeats the sign).
      const uint64_t high = number(at + 1, 8);
      const uint64_t low = number(at + 9, 8);
      // -1 in 16 bytes has both halves all ones: the sign of low is all ones, high matches it, and
      // -1 is returned; a high half of 1 with low 0 is refused.
      const uint64_t sign = (low >> 63) ? UINT64_MAX : 0;
      if (high != sign) return fail("integer does not fit 64 bits");
      value = static_cast<qint64>(low);
    }
    out = QVariant(static_cast<qlonglong>(value));
    return true;
  }

  bool readReal(uint64_t at, unsigned info, QVariant& out) {
    // 2 means a 4-byte float, widened to double; 3 means an 8-byte double.
    if (info != 2 && info != 3) return fail("bad real");
    const unsigned width = 1u << info;
    if (room(at + 1) < width) return fail("real runs past the end");
    const uint64_t bits = number(at + 1, width);
    if (width == 4) {
      const auto b32 = static_cast<uint32_t>(bits);
      float f = 0;
      // memcpy moves the bit pattern into the float without breaking aliasing rules.
      std::memcpy(&f, &b32, sizeof f);
      out = QVariant(static_cast<double>(f));
    } else {
      double d = 0;
      std::memcpy(&d, &bits, sizeof d);
      out = QVariant(d);
    }
    return true;
  }

  bool readDate(uint64_t at, uint8_t marker, QVariant& out) {
    // Only the 8-byte date marker is accepted; its body is a double of seconds counted from 2001.
    if (marker != 0x33) return fail("bad date");
    if (room(at + 1) < 8) return fail("date runs past the end");
    const uint64_t bits = number(at + 1, 8);
    double seconds = 0;
    std::memcpy(&seconds, &bits, sizeof seconds);
    const auto when = dateFrom2001(seconds);
    if (!when) return fail("date out of range");
    out = QVariant(*when);
    return true;
  }

  // Data (0x4), ASCII string (0x5) or UTF-16 string (0x6, big-endian code units).
  bool readBytes(uint64_t at, unsigned type, QVariant& out) {
    uint64_t n = 0, body = 0;
    if (!count(at, n, body)) return false;
    const uint64_t unit = type == 0x6 ? 2 : 1;
    // Dividing room by the unit instead of multiplying n cannot overflow: with 10 bytes of room a
    // UTF-16 string of 5 units fits, one of 6 does not.
    if (n > room(body) / unit) return fail("contents run past the end");
    const auto start = static_cast<qsizetype>(body);
    const auto bytes = static_cast<qsizetype>(n * unit);
    const QByteArrayView view = data_.sliced(start, bytes);
    if (type == 0x4) {
      out = QVariant(view.toByteArray());
    } else if (type == 0x5) {
      for (char c : view) {
        // Checked so that fromLatin1 yields exactly the ASCII text.
        if (static_cast<unsigned char>(c) > 0x7F) return fail("non-ASCII byte in an ASCII string");
      }
      out = QVariant(QString::fromLatin1(view));
    } else {
      QString text(static_cast<qsizetype>(n), Qt::Uninitialized);
      for (qsizetype i = 0; i < static_cast<qsizetype>(n); ++i) {
        // Each pair of bytes becomes one code unit; surrogate pairs pass through as two units.
        text[i] = QChar(static_cast<char16_t>((static_cast<uint8_t>(view[2 * i]) << 8) |
                                              static_cast<uint8_t>(view[2 * i + 1])));
      }
      out = QVariant(text);
    }
    return true;
  }

  bool readArray(uint64_t at, int depth, QVariant& out) {
    if (depth > kMaxDepth) return fail("nested too deeply");
    uint64_t n = 0, body = 0;
    if (!count(at, n, body)) return false;
    // The n references must fit before the offset table, which also bounds the reserve below by
    // the file's size.
    if (n > room(body) / refSize_) return fail("array runs past the end");
    QVariantList list;
    list.reserve(static_cast<qsizetype>(std::min<uint64_t>(n, kMaxObjects)));
    for (uint64_t i = 0; i < n; ++i) {
      uint64_t ref = 0;
      QVariant element;
      if (!reference(body + i * refSize_, ref) || !readObject(ref, depth, element)) return false;
      list.append(std::move(element));
    }
    out = QVariant(std::move(list));
    return true;
  }

  bool readDictionary(uint64_t at, int depth, QVariant& out) {
    if (depth > kMaxDepth) return fail("nested too deeply");
    uint64_t n = 0, body = 0;
    if (!count(at, n, body)) return false;
    // All n key references come first, then the n value references, so room for 2n references is
    // needed.
    if (n > room(body) / refSize_ / 2) return fail("dictionary runs past the end");
    QVariantMap map;
    for (uint64_t i = 0; i < n; ++i) {
      uint64_t keyRef = 0, valueRef = 0;
      QVariant key, value;
      // Key i is at body + i·refSize, its value at body + (n + i)·refSize.
      if (!reference(body + i * refSize_, keyRef) || !reference(body + (n + i) * refSize_, valueRef)) return false;
      if (!readObject(keyRef, depth, key)) return false;
      // Keys may be ASCII or UTF-16 strings; both read as QString.
      if (key.typeId() != QMetaType::QString) return fail("dictionary key is not a string");
      if (!readObject(valueRef, depth, value)) return false;
      // A repeated key replaces the earlier value, and the map keeps its keys sorted, not in file
      // order.
      map.insert(key.toString(), std::move(value));
    }
    out = QVariant(std::move(map));
    return true;
  }

  QByteArrayView data_;
  QString error_;
  unsigned offsetSize_ = 0;
  unsigned refSize_ = 0;
  uint64_t numObjects_ = 0;
  uint64_t top_ = 0;
  uint64_t tableOffset_ = 0;
  int produced_ = 0;
  std::vector<char> onPath_;                       // containers being read (a cycle comes back to one)
  std::unordered_map<uint64_t, QVariant> leaves_;  // strings and data already read
};

// ---------------------------------------------------------------- XML form

class XmlReader {
 public:
  explicit XmlReader(QByteArrayView bytes) : reader_(bytes.toByteArray()) {}

  Result run() {
    QVariant top;
    bool seenRoot = false;
    // Exactly one plist element is taken; comments, processing instructions and white space may
    // surround it, and anything else fails.
    while (!reader_.atEnd()) {
      switch (reader_.readNext()) {
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::EndDocument:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
          break;
        case QXmlStreamReader::DTD:
          // The plain <!DOCTYPE plist ...> line is fine; declarations of any kind are not.
          if (!reader_.entityDeclarations().isEmpty() || !reader_.notationDeclarations().isEmpty() ||
              reader_.text().contains(QLatin1Char('['))) {
            return failed(Failure::Malformed, QStringLiteral("document type declarations are not accepted"));
          }
          break;
        case QXmlStreamReader::Characters:
          if (!reader_.isWhitespace()) return failed(Failure::Malformed, QStringLiteral("text outside the list"));
          break;
        case QXmlStreamReader::StartElement:
          if (seenRoot || reader_.name() != QLatin1String("plist")) {
            return failed(Failure::Malformed, QStringLiteral("not a property list"));
          }
          seenRoot = true;
          // expectEnd requires the closing plist tag right after the single value.
          if (!nextElement() || !readValue(0, top) || !expectEnd()) return failed(Failure::Malformed, error());
          break;
        case QXmlStreamReader::EntityReference:
          return failed(Failure::Malformed, QStringLiteral("entity references are not accepted"));
        case QXmlStreamReader::Invalid:
        default:
          return failed(Failure::Malformed, error());
      }
    }
    // readNext can end the loop by setting an error, such as for a document that stops early, so
    // the error is checked after the loop.
    if (reader_.hasError()) return failed(Failure::Malformed, error());
    if (!seenRoot) return failed(Failure::Malformed, QStringLiteral("not a property list"));
    Result r;
    r.value = std::move(top);
    return r;
  }

 private:
  QString error() const {
    // The reader's own reason first, then the XML parser's message, else a generic one.
    if (!error_.isEmpty()) return error_;
    if (reader_.hasError()) return QStringLiteral("XML: ") + reader_.errorString();
    return QStringLiteral("malformed XML property list");
  }

  bool fail(const char* why) {
    if (error_.isEmpty()) error_ = QString::fromLatin1(why);
    return false;
  }

  // Moves to the next start or end element, allowing only white space and comments on the way.
  bool nextElement() {
    for (;;) {
      switch (reader_.readNext()) {
        case QXmlStreamReader::StartElement:
        case QXmlStreamReader::EndElement:
          return true;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
          continue;
        case QXmlStreamReader::Characters:
          if (reader_.isWhitespace()) continue;
          return fail("unexpected text");
        case QXmlStreamReader::EntityReference:
          return fail("entity references are not accepted");
        default:
          // The empty reason leaves error_ empty, so error() falls back to the XML parser's
          // message.
          return fail(reader_.hasError() ? "" : "unexpected end");
      }
    }
  }

  bool expectEnd() {
    if (!nextElement()) return false;
    // The element after the value must be the closing tag: a second value is refused.
    if (!reader_.isEndElement()) return fail("more than one value in the list");
    return true;
  }

  // The text of a leaf element; the reader stands on its start and ends on its end.
  bool text(QString& out) {
    // ErrorOnUnexpectedElement turns a child element inside a leaf into a parse error, which
    // hasError reports.
    out = reader_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    return !reader_.hasError();
  }

  // Reads the value whose start element the reader stands on.
  bool readValue(int depth, QVariant& out) {
    if (!reader_.isStartElement()) return fail("missing value");
    // Counts each value as the binary reader does, so both forms share the same limits.
    if (++produced_ > kMaxObjects) return fail("too many values");
    const QStringView name = reader_.name();
    if (name == QLatin1String("dict") || name == QLatin1String("array")) {
      // Depth counts containers: the top value is at 0, and each dict or array adds one.
      if (depth + 1 > kMaxDepth) return fail("nested too deeply");
      return name == QLatin1String("dict") ? readDictionary(depth + 1, out) : readArray(depth + 1, out);
    }
    QString t;
    if (!text(t)) return false;
    if (name == QLatin1String("string")) {
      out = QVariant(t);
    } else if (name == QLatin1String("integer")) {
      const QString s = t.trimmed();
      bool ok = false;
      qlonglong v = 0;
      // Hexadecimal needs the 0x prefix: "0x1F" is 31 and "-0x10" is -16; anything else is read as
      // decimal.
      if (s.startsWith(QLatin1String("0x")) || s.startsWith(QLatin1String("0X"))) {
        v = s.mid(2).toLongLong(&ok, 16);
      } else if (s.startsWith(QLatin1String("-0x")) || s.startsWith(QLatin1String("-0X"))) {
        v = s.mid(3).toLongLong(&ok, 16);
        v = ok && v >= 0 ? -v : 0;
      } else {
        v = s.toLongLong(&ok, 10);
      }
      if (!ok) return fail("bad integer");
      out = QVariant(v);
    } else if (name == QLatin1String("real")) {
      bool ok = false;
      const double v = t.trimmed().toDouble(&ok);
      if (!ok) return fail("bad real");
      out = QVariant(v);
    } else if (name == QLatin1String("true") || name == QLatin1String("false")) {
      if (!t.trimmed().isEmpty()) return fail("bad Boolean");
      out = QVariant(name == QLatin1String("true"));
    } else if (name == QLatin1String("date")) {
      // ISO 8601 text, stored in UTC whatever offset it was written with.
      QDateTime when = QDateTime::fromString(t.trimmed(), Qt::ISODate);
      if (!when.isValid()) return fail("bad date");
      out = QVariant(when.toUTC());
    } else if (name == QLatin1String("data")) {
      QByteArray packed = t.toLatin1();
      // The spaces and line breaks that wrap base64 text are removed; any other stray character
      // makes the strict decoding fail.
      packed.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
      auto decoded = QByteArray::fromBase64Encoding(packed, QByteArray::AbortOnBase64DecodingErrors);
      if (!decoded) return fail("bad data");
      out = QVariant(*decoded);
    } else {
      return fail("unknown element");
    }
    return true;
  }

  bool readArray(int depth, QVariant& out) {
    QVariantList list;
    for (;;) {
      // nextElement leaves the reader on the next child's start or on the array's end tag, which
      // ends the list.
      if (!nextElement()) return false;
      if (reader_.isEndElement()) break;
      QVariant element;
      if (!readValue(depth, element)) return false;
      list.append(std::move(element));
    }
    out = QVariant(std::move(list));
    return true;
  }

  bool readDictionary(int depth, QVariant& out) {
    QVariantMap map;
    for (;;) {
      if (!nextElement()) return false;
      if (reader_.isEndElement()) break;
      // Each entry is a key element followed by one value element; a key with no value reaches the
      // dict's end tag and fails as a missing value.
      if (reader_.name() != QLatin1String("key")) return fail("dictionary entry without a key");
      QString key;
      if (!text(key)) return false;
      if (!nextElement()) return false;
      QVariant value;
      if (!readValue(depth, value)) return false;
      // A repeated key keeps its last value.
      map.insert(key, std::move(value));
    }
    out = QVariant(std::move(map));
    return true;
  }

  QXmlStreamReader reader_;
  QString error_;
  int produced_ = 0;
};

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Reads the whole open file into memory under the cap and parses it; the descriptor stays open for
// the caller to close.
Result readOpen(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(Failure::Unreadable, errnoText(errno));
  if (!S_ISREG(st.st_mode)) return failed(Failure::NotRegularFile, QStringLiteral("not a regular file"));
  if (st.st_size > kMaxFileBytes) return failed(Failure::TooLarge, QStringLiteral("larger than 1 MiB"));
  QByteArray bytes;
  // One byte beyond the size fstat saw: if the file grew since, that byte fills and the loop keeps
  // reading.
  bytes.resize(static_cast<qsizetype>(st.st_size) + 1);
  qsizetype filled = 0;
  for (;;) {
    // Example: a file of 100 bytes gets a 101-byte buffer; reads return 100 and then 0, leaving
    // 100. Had it grown, the buffer fills at 101 and doubles to 202, but never beyond the cap plus
    // one byte.
    if (filled == bytes.size()) {
      // The file grew while it was read: read on, but never past the cap.
      if (bytes.size() > kMaxFileBytes) return failed(Failure::TooLarge, QStringLiteral("larger than 1 MiB"));
      bytes.resize(std::min<qsizetype>(bytes.size() * 2, kMaxFileBytes + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
    if (n < 0) {
      // A read interrupted by a signal is retried.
      if (errno == EINTR) continue;
      return failed(Failure::Unreadable, errnoText(errno));
    }
    if (n == 0) break;
    filled += n;
  }
  // Filling the byte past the cap is what shows the file is too large.
  if (filled > kMaxFileBytes) return failed(Failure::TooLarge, QStringLiteral("larger than 1 MiB"));
  bytes.truncate(filled);
  return parse(bytes);
}

}  // namespace

Result parse(QByteArrayView bytes) {
  if (bytes.isEmpty()) return failed(Failure::Malformed, QStringLiteral("empty"));
  if (bytes.size() > kMaxFileBytes) return failed(Failure::TooLarge, QStringLiteral("larger than 1 MiB"));
  // Bytes not starting with "bplist" go to the XML reader, which fails on anything that is not
  // XML.
  if (bytes.startsWith("bplist")) {
    if (!bytes.startsWith("bplist00")) return failed(Failure::Malformed, QStringLiteral("unsupported binary version"));
    return BinaryReader(bytes).run();
  }
  return XmlReader(bytes).run();
}

Result readFileAt(int dirFd, const QByteArray& name) {
  if (name.isEmpty()) return failed(Failure::Missing, QStringLiteral("no name"));
  // A first look without opening: a link, a FIFO or a device is refused before it is touched.
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW describes a link itself, so it can be refused below; ENOENT becomes
  // Missing, any other error Unreadable.
  if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    return failed(error == ENOENT ? Failure::Missing : Failure::Unreadable, errnoText(error));
  }
  if (S_ISLNK(st.st_mode)) return failed(Failure::NotRegularFile, QStringLiteral("a symbolic link"));
  if (!S_ISREG(st.st_mode)) return failed(Failure::NotRegularFile, QStringLiteral("not a regular file"));
  if (st.st_size > kMaxFileBytes) return failed(Failure::TooLarge, QStringLiteral("larger than 1 MiB"));
  // The entry can change between the look and the open, so the open itself neither follows a
  // link nor blocks, and the descriptor is checked again.
  const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // ELOOP is what O_NOFOLLOW gives when a link was put in place after the look.
    if (error == ELOOP) return failed(Failure::NotRegularFile, QStringLiteral("a symbolic link"));
    return failed(error == ENOENT ? Failure::Missing : Failure::Unreadable, errnoText(error));
  }
  // readOpen checks the descriptor again with fstat, so a FIFO or device that replaced the file is
  // still refused, and O_NONBLOCK kept its open from waiting.
  Result r = readOpen(fd);
  ::close(fd);
  return r;
}

// AT_FDCWD makes a relative path resolve from the current folder, while an absolute one is used as
// it is; only the last component is checked for a link.
Result readFile(const QString& path) { return readFileAt(AT_FDCWD, QFile::encodeName(path)); }

}  // namespace platform::PropertyList
