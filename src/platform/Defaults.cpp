/*
 * Stores settings as one JSON object in a file, with one Defaults instance per path. In Cached
 * mode the file is read once: small members are parsed into cache_, while large {"$data": base64}
 * members stay in the open file and are decoded on demand. Changes set dirty_ and schedule a
 * delayed write on the platform Clock, which rewrites the whole file through QSaveFile and then
 * repoints data values at their place in the new file. In Shared mode every read parses the file
 * anew, and every change is a read-modify-write under a lock file, so several processes can share
 * one suite.
 */
#include "platform/Defaults.h"

#include "engine/DravoFileName.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace platform {
namespace {

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr qint64 kReferenceEpoch = 978307200;
// Data values from this size on are read back from the file instead of being held in memory.
constexpr qsizetype kHeldBelow = 64 * 1024;
// A large file waits longer between writes while changes come: writing it takes at most about a
// fifteenth of the time (a write runs at some 240 MB/s).
constexpr qint64 kPacedBytesPerMs = 16 * 1024;
// Pieces in which large values are encoded, copied and decoded (multiples of 3 and of 4 bytes).
constexpr qsizetype kRawChunk = 3 * 64 * 1024;
// 196,608 raw bytes encode to exactly 262,144 characters, so chunk boundaries in the text and in
// the bytes line up without padding inside a value.
constexpr qsizetype kTextChunk = 4 * 64 * 1024;

const QString kDataKey = QStringLiteral("$data");
const QString kDateKey = QStringLiteral("$date");

// The mutex guards only creation. The mode is fixed by the first caller for a path, and the map's
// destruction at exit runs each destructor's final write.
Defaults& instanceFor(const QString& path, Defaults::Mode mode) {
  static QMutex mutex;
  // One per file for the life of the process; freed (pending changes written) at exit.
  static std::map<QString, std::unique_ptr<Defaults>> instances;
  QMutexLocker lock(&mutex);
  auto it = instances.find(path);
  if (it == instances.end()) it = instances.emplace(path, std::make_unique<Defaults>(path, mode)).first;
  return *it->second;
}

const std::array<int8_t, 256>& base64Table() {
  static const std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t{};
    // Every byte outside the alphabet, "=" included, maps to -1, which the decoder treats as
    // invalid.
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  return table;
}

// Base64 of `n` bytes with padding, the standard alphabet; two characters per look-up, for the
// megabytes of a long list.
QByteArray encodeBase64(const char* raw, qsizetype n) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Maps each 12-bit value to its two characters, so a 3-byte group takes two look-ups. For the
  // bytes "Man", v = 0x4D616E, v >> 12 = 0x4D6 gives "TW" and v & 4095 = 0x16E gives "Fu".
  static const std::array<std::array<char, 2>, 4096> pairs = [] {
    std::array<std::array<char, 2>, 4096> t{};
    for (int i = 0; i < 4096; ++i) t[static_cast<size_t>(i)] = {alphabet[i >> 6], alphabet[i & 63]};
    return t;
  }();
  // Room for padded output: n = 4 gives 8 characters, the last two of them "==".
  QByteArray out((n + 2) / 3 * 4, Qt::Uninitialized);
  char* o = out.data();
  const auto* in = reinterpret_cast<const unsigned char*>(raw);
  qsizetype i = 0;
  for (; i + 3 <= n; i += 3, o += 4) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    std::memcpy(o, pairs[v >> 12].data(), 2);
    std::memcpy(o + 2, pairs[v & 4095].data(), 2);
  }
  // One or two leftover bytes are zero-extended and padded with "==" or "=" respectively.
  if (n - i == 1) {
    const uint32_t v = uint32_t{in[i]} << 16;
    o[0] = alphabet[v >> 18];
    o[1] = alphabet[(v >> 12) & 63];
    o[2] = o[3] = '=';
  } else if (n - i == 2) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8);
    o[0] = alphabet[v >> 18];
    o[1] = alphabet[(v >> 12) & 63];
    o[2] = alphabet[(v >> 6) & 63];
    o[3] = '=';
  }
  return out;
}

// Decodes canonical base64 (the form `encodeData` writes: a multiple of four characters, "=" only
// as padding at the very end) from `n` characters at `s`, appending to `out`. `last`: the padding
// may end this piece. False for anything else, which then goes through Qt's strict decoder.
template <typename Char>
bool decodeCanonicalBase64(const Char* s, qsizetype n, bool last, char*& out) {
  const auto& table = base64Table();
  if (n % 4 != 0) return false;
  auto sextet = [&](qsizetype i) -> int {
    const auto c = static_cast<std::make_unsigned_t<Char>>(s[i]);
    // Wide characters above 255, which occur when decoding UTF-16 text, count as invalid.
    return c < 256 ? table[c] : -1;
  };
  // Padding is looked for only in a piece that may end the value. The check n > 0 keeps s[n - 1]
  // in range, and with n a multiple of 4 that also covers s[n - 2].
  const qsizetype pad = last && n > 0 ? (s[n - 1] == '=' ? (s[n - 2] == '=' ? 2 : 1) : 0) : 0;
  // A padded piece decodes its last quad separately, below.
  const qsizetype whole = pad ? n - 4 : n;
  for (qsizetype i = 0; i < whole; i += 4) {
    const int a = sextet(i), b = sextet(i + 1), c = sextet(i + 2), d = sextet(i + 3);
    // The OR is negative exactly when some character was -1, which rejects "=" or a foreign
    // character in mid-text.
    if ((a | b | c | d) < 0) return false;
    const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
    *out++ = char(v >> 16);
    *out++ = char(v >> 8);
    *out++ = char(v);
  }
  if (pad) {
    // With two padding characters the third position is an "=" and is taken as 0; only the bytes
    // the padding leaves are written.
    const int a = sextet(n - 4), b = sextet(n - 3), c = pad == 1 ? sextet(n - 2) : 0;
    if ((a | b | c) < 0) return false;
    const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6);
    *out++ = char(v >> 16);
    if (pad == 1) *out++ = char(v >> 8);
  }
  return true;
}

std::optional<QByteArray> decodeBase64Text(const QByteArray& text) {
  const qsizetype n = text.size();
  // The fast path covers the form this code writes. Anything else, such as missing padding, goes
  // to Qt's strict decoder, and a failure there becomes nullopt.
  if (n % 4 == 0) {
    // The buffer holds the most the text can decode to and is cut to the bytes actually written.
    QByteArray out(n / 4 * 3, Qt::Uninitialized);
    char* o = out.data();
    if (decodeCanonicalBase64(text.constData(), n, true, o)) {
      out.truncate(o - out.constData());
      return out;
    }
  }
  auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  return *result;
}

// One JSON value in its compact text form.
QByteArray compactJson(const QJsonValue& value) {
  // QJsonDocument serializes only objects and arrays, so the value is wrapped in a one-element
  // array and the brackets are cut off: the string a becomes ["a"], then "a".
  const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return wrapped.mid(1, wrapped.size() - 2);
}

// Walks the top level of the defaults file: one JSON object whose members are found by position,
// without building a document of the whole file (whose data values can be large).
class TopLevelReader {
 public:
  // Offsets count from the start of the text, and valueEnd points one past the value. dataStart
  // stays -1 unless findData recognises the $data form.
  struct Member {
    QString key;
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;
    // A value of the form {"$data":"<text without escapes>"}: where the text lies.
    qsizetype dataStart = -1;
    qsizetype dataLength = 0;
  };

  TopLevelReader(const char* text, qsizetype size) : begin_(text), p_(text), end_(text + size) {}

  // Accepts only one object followed by nothing but whitespace. Members are appended in file
  // order, so a repeated key appears twice.
  bool read(std::vector<Member>* members) {
    space();
    if (!take('{')) return false;
    space();
    if (take('}')) return atEnd();
    for (;;) {
      Member m;
      const char* keyStart = p_;
      bool escaped = false;
      if (!string(&escaped)) return false;
      if (escaped) {
        // An escaped key is decoded by Qt's parser as a one-element array. A plain key is sliced
        // between its quotes.
        const QJsonDocument doc = QJsonDocument::fromJson('[' + QByteArray(keyStart, p_ - keyStart) + ']');
        if (!doc.isArray()) return false;
        m.key = doc.array().at(0).toString();
      } else {
        m.key = QString::fromUtf8(keyStart + 1, p_ - keyStart - 2);
      }
      space();
      if (!take(':')) return false;
      space();
      m.valueStart = p_ - begin_;
      if (!value(0)) return false;
      m.valueEnd = p_ - begin_;
      findData(&m);
      members->push_back(std::move(m));
      space();
      if (take(',')) {
        space();
        continue;
      }
      if (!take('}')) return false;
      return atEnd();
    }
  }

 private:
  bool atEnd() {
    space();
    return p_ == end_;
  }
  void space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool take(char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }
  // A string from its opening quote past its closing one. Long strings (the stored list) are
  // crossed by searching for the next quote and the next backslash rather than byte by byte.
  bool string(bool* escaped) {
    if (!take('"')) return false;
    while (p_ < end_) {
      const auto* quote = static_cast<const char*>(std::memchr(p_, '"', static_cast<size_t>(end_ - p_)));
      if (!quote) break;
      // A quote counts as closing only when no backslash comes before it in this span. Otherwise
      // the scan resumes past the escaped character, so in "a\"b" the escaped quote is stepped
      // over and the final one ends the string.
      const auto* slash = static_cast<const char*>(std::memchr(p_, '\\', static_cast<size_t>(quote - p_)));
      if (!slash) {
        p_ = quote + 1;
        return true;
      }
      *escaped = true;
      // A backslash in the last byte has nothing to escape, and the string is unterminated.
      if (end_ - slash < 2) break;
      p_ = slash + 2;  // past the backslash and the character it escapes
    }
    p_ = end_;
    return false;
  }
  // Skips one value; its syntax is checked later by the JSON parser (data values by their decoder).
  bool value(int depth) {
    // Nesting is capped at 512 levels so hostile input cannot exhaust the stack through recursion.
    if (depth > 512 || p_ == end_) return false;
    bool escaped = false;
    switch (*p_) {
      case '"':
        return string(&escaped);
      case '{':
      case '[': {
        const char close = *p_ == '{' ? '}' : ']';
        ++p_;
        for (;;) {
          space();
          if (p_ == end_) return false;
          if (*p_ == close) {
            ++p_;
            return true;
          }
          // Commas and colons inside containers are stepped over without checking their placement.
          // A closer of the wrong kind fails as an empty scalar in the default case.
          if (*p_ == ',' || *p_ == ':') {
            ++p_;
            continue;
          }
          if (!value(depth + 1)) return false;
        }
      }
      default: {
        const char* start = p_;
        while (p_ < end_ && !strchr(",:{}[]\" \t\r\n", *p_)) ++p_;
        // A scalar is any run of bytes up to a delimiter and must not be empty.
        return p_ > start;
      }
    }
  }
  // Rescans a finished value to see whether it is exactly {"$data":"text"} with no escapes
  // anywhere. If so, it records where the text lies without its quotes, then restores the scan
  // position.
  void findData(Member* m) {
    const char* saved = p_;
    p_ = begin_ + m->valueStart;
    const char* stop = begin_ + m->valueEnd;
    const char* text = nullptr;
    bool escaped = false;
    auto within = [&] { return p_ <= stop; };
    space();
    if (take('{')) {
      space();
      const char* key = p_;
      // Seven bytes is the key with both of its quotes; an escaped key never matches.
      if (string(&escaped) && !escaped && p_ - key == 7 && std::equal(key, p_, "\"$data\"")) {
        space();
        if (take(':')) {
          space();
          text = p_;
          if (string(&escaped) && !escaped) {
            const char* textEnd = p_;
            space();
            // The closing brace must lie inside the value's span and be followed only by
            // whitespace up to its end, so an object with more members is not taken as data.
            if (take('}') && within() && (space(), p_ == stop)) {
              m->dataStart = text + 1 - begin_;
              m->dataLength = textEnd - text - 2;
            }
          }
        }
      }
    }
    p_ = saved;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
};

// The file whole or not at all, readable by the user only.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error) {
  if (!writeFileAtomically(path, bytes, error)) return false;
  ::chmod(QFile::encodeName(path).constData(), 0600);
  return true;
}

}  // namespace

Defaults& Defaults::standard() {
  // The standard file is Cached and lives in the config directory.
  return instanceFor(Paths::configDir() + QStringLiteral("/defaults.json"), Mode::Cached);
}

Defaults& Defaults::suite(const QString& name) {
  // Suites are Shared, and the name is sanitised before it becomes a file name.
  const QString file = QString::fromStdString(dravo::SanitizeFileName(name.toStdString()));
  return instanceFor(Paths::configDir() + QLatin1Char('/') + file + QStringLiteral(".json"), Mode::Shared);
}

Defaults::Defaults(QString filePath, Mode mode, QObject* parent)
    : QObject(parent), path_(std::move(filePath)), mode_(mode) {
  // The directory is created user-only, and leftovers are cleared before the first read.
  Paths::ensureDir(QFileInfo(path_).absolutePath(), 0700);
  removeStrayTemporaries();
  if (mode_ == Mode::Cached) readCached();
}

Defaults::~Defaults() {
  QMutexLocker lock(&mutex_);
  // The scheduled write is cancelled only while its clock still lives; a destroyed test clock has
  // already dropped it.
  if (scheduledWrite_ != 0 && !scheduledClockAlive_.expired()) scheduledClock_->cancel(scheduledWrite_);
  scheduledWrite_ = 0;
  // At exit the logger may already be gone: a last write says nothing.
  if (mode_ == Mode::Cached && dirty_) writeCached(/*quiet=*/true);
}

// QSaveFile writes "<file>.XXXXXX" beside the file; a write cut short by a crash leaves it.
void Defaults::removeStrayTemporaries() {
  const QFileInfo info(path_);
  const QString prefix = info.fileName() + QLatin1Char('.');
  std::unique_ptr<QLockFile> lock;
  if (mode_ == Mode::Shared) {
    // Another process may be writing the suite right now: only with its lock held.
    lock = std::make_unique<QLockFile>(path_ + QStringLiteral(".lock"));
    // A lock older than ten seconds counts as stale. tryLock(0) never waits, and if another
    // process holds the lock nothing is removed; the lock is released when it goes out of scope.
    lock->setStaleLockTime(10000);
    if (!lock->tryLock(0)) return;
  }
  const QDir dir(info.absolutePath());
  const QStringList names = dir.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    const QStringView tail = QStringView(name).mid(prefix.size());
    // Only names with six ASCII letters or digits after the prefix count as QSaveFile leftovers,
    // and symbolic links are left alone.
    const bool random = tail.size() == 6 && std::all_of(tail.begin(), tail.end(), [](QChar c) {
                          return c.unicode() < 128 && (c.isLetterOrNumber());
                        });
    const QString path = dir.filePath(name);
    if (!random || QFileInfo(path).isSymLink()) continue;
    if (QFile::remove(path)) dlog(QStringLiteral("🧹 Removed a stray temporary file of the defaults: ") + path);
  }
}

// ---------------------------------------------------------------- cached mode

void Defaults::readCached() {
  // A missing, unreadable or empty file reads as no settings.
  auto file = std::make_unique<QFile>(path_);
  if (!file->exists() || !file->open(QIODevice::ReadOnly)) return;
  const qint64 size = file->size();
  if (size <= 0) return;
  // Mapped, not copied: only the small values are parsed; large data values stay in the file.
  QByteArray copy;
  uchar* mapped = file->map(0, size);
  if (!mapped) copy = file->readAll();
  const char* text = mapped ? reinterpret_cast<const char*>(mapped) : copy.constData();
  const qsizetype length = mapped ? static_cast<qsizetype>(size) : copy.size();

  std::vector<TopLevelReader::Member> members;
  bool corrupt = !TopLevelReader(text, length).read(&members);
  // Whitespace only is not corruption: it reads as empty, and no backup copy is kept.
  const bool blank = corrupt && QByteArray::fromRawData(text, length).trimmed().isEmpty();
  for (const auto& m : members) {
    if (corrupt) break;
    // Clears any earlier member of the same key, so the last occurrence in the file wins.
    data_.erase(m.key);
    cache_.remove(m.key);
    // Data text of 64 KiB or more stays in the file as an offset and length, and it is decoded
    // only when asked for.
    if (m.dataStart >= 0 && m.dataLength >= kHeldBelow) {
      data_[m.key] = DataValue{QByteArray(), m.dataStart, m.dataLength, {}};
      continue;
    }
    // Each value is parsed on its own, wrapped in a one-element array. One bad value marks the
    // whole file corrupt.
    const QJsonDocument doc =
        QJsonDocument::fromJson('[' + QByteArray::fromRawData(text + m.valueStart, m.valueEnd - m.valueStart) + ']');
    if (!doc.isArray() || doc.array().size() != 1) {
      corrupt = true;
      break;
    }
    cache_.insert(m.key, doc.array().at(0));
  }
  if (mapped) file->unmap(mapped);
  if (blank) return;
  // Everything read so far is discarded. fileWasCorrupt_ makes the next write keep a copy of the
  // unreadable file first.
  if (corrupt) {
    cache_ = {};
    data_.clear();
    fileWasCorrupt_ = true;
    dlog(QStringLiteral("⚠️ Defaults file does not parse, reading it as empty: ") + path_);
    return;
  }
  // The file stays open only after a clean parse, and the recorded offsets of data values point
  // into it.
  file_ = std::move(file);
}

QByteArray Defaults::referenceText(const DataValue& value) const {
  // Gives empty text when there is no open file or the seek fails.
  if (!file_ || !file_->seek(value.offset)) return {};
  return file_->read(value.length);
}

std::optional<QByteArray> Defaults::readReference(const DataValue& value) const {
  if (!file_) return std::nullopt;
  // A long value (the download list) is decoded in a few runs at once, straight from the mapped file.
  constexpr qint64 kRun = 1 << 20;
  // Runs are min(4, cores, whole MiB of text). For 3,145,728 characters on an eight-core machine
  // that is 3 runs, each starting at a multiple of 4: 0, 1,048,576 and 2,097,152.
  const int runs = static_cast<int>(std::min<qint64>({4, std::max(1u, std::thread::hardware_concurrency()),
                                                      value.length / kRun}));
  if (runs > 1 && value.length % 4 == 0) {
    if (uchar* mapped = file_->map(value.offset, value.length)) {
      const auto* text = reinterpret_cast<const char*>(mapped);
      QByteArray out(value.length / 4 * 3, Qt::Uninitialized);
      std::vector<std::future<qsizetype>> parts;  // each: the bytes it wrote, or -1
      for (int k = 0; k < runs; ++k) {
        const qint64 from = value.length / 4 * k / runs * 4;
        const qint64 to = value.length / 4 * (k + 1) / runs * 4;
        // Either policy may be chosen. Every future is waited on below before the buffer, the
        // mapping or value go out of scope.
        parts.push_back(std::async(std::launch::async | std::launch::deferred, [&out, text, from, to, &value] {
          // Each run writes into its own slice, three bytes per four characters of its starting
          // offset, so the slices never overlap.
          char* start = out.data() + from / 4 * 3;
          char* o = start;
          // Only the last run may meet padding; the others must decode whole quads.
          return decodeCanonicalBase64(text + from, to - from, to == value.length, o) ? o - start : qsizetype{-1};
        }));
      }
      qsizetype written = 0;
      bool canonical = true;
      for (auto& part : parts) {
        const qsizetype n = part.get();
        canonical = canonical && n >= 0;
        // Only the last slice can come out short, so the sum is the exact decoded length.
        written += std::max<qsizetype>(n, 0);
      }
      file_->unmap(mapped);
      // If any run fails, the whole text is decoded again by the strict decoder, which decides.
      if (!canonical) return decodeBase64Text(referenceText(value));  // the strict decoder decides
      out.truncate(written);
      return out;
    }
  }
  if (!file_->seek(value.offset)) return std::nullopt;
  QByteArray out(value.length / 4 * 3, Qt::Uninitialized);
  char* o = out.data();
  QByteArray piece;
  // Chunks are a multiple of 4, so every chunk except the last decodes without padding.
  for (qint64 done = 0; done < value.length;) {
    const qint64 n = std::min<qint64>(kTextChunk, value.length - done);
    piece = file_->read(n);
    // A short read means the file shrank, and the value is reported missing.
    if (piece.size() != n) return std::nullopt;
    done += n;
    if (!decodeCanonicalBase64(piece.constData(), n, done == value.length, o)) {
      return decodeBase64Text(referenceText(value));  // not the canonical form: the strict decoder decides
    }
  }
  out.truncate(o - out.constData());
  return out;
}

// Keys from both stores are written in sorted order. places records, for each data value, where
// its base64 text lands in the new file. position counts the bytes written so far.
bool Defaults::writeMembers(QSaveFile& out, std::map<QString, std::pair<qint64, qint64>>* places,
                            QString* error) const {
  std::vector<QString> keys;
  keys.reserve(static_cast<size_t>(cache_.size()) + data_.size());
  for (auto it = cache_.begin(); it != cache_.end(); ++it) keys.push_back(it.key());
  for (const auto& [key, value] : data_) {
    // A value whose producer is gone before it ever had one is not written at all.
    if (!value.producer.expired() || value.offset >= 0 || !value.bytes.isNull()) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());

  qint64 position = 0;
  auto put = [&](QByteArrayView bytes) {
    position += bytes.size();
    return writeAll(out, bytes.data(), bytes.size(), error);
  };
  // Raw bytes as base64, in pieces; up to two bytes wait for the next piece.
  QByteArray carry;
  // carry holds at most two bytes between calls, so producer pieces of any size encode as one
  // continuous base64 text and only the last call pads. Pieces of 4 and then 4 bytes encode 3,
  // then 3, and the final call encodes the last 2 with one "=".
  auto putBase64 = [&](QByteArrayView raw, bool last) {
    QByteArray joined;
    if (!carry.isEmpty()) {
      joined = carry + QByteArray(raw.data(), raw.size());
      raw = joined;
      carry.clear();
    }
    const qsizetype whole = last ? raw.size() : raw.size() / 3 * 3;
    for (qsizetype at = 0; at < whole; at += kRawChunk) {
      const qsizetype n = std::min(kRawChunk, whole - at);
      if (!put(encodeBase64(raw.data() + at, n))) return false;
    }
    carry = QByteArray(raw.data() + whole, raw.size() - whole);
    return true;
  };
  if (!put("{")) return false;
  bool first = true;
  for (const QString& key : keys) {
    // The key goes through compactJson so quotes and control characters are escaped, and a comma
    // precedes every member but the first.
    if (!put((first ? QByteArray() : QByteArray(",")) + compactJson(key) + ':')) return false;
    first = false;
    const auto found = data_.find(key);
    if (found == data_.end()) {
      if (!put(compactJson(cache_.value(key)))) return false;
      continue;
    }
    const DataValue& value = found->second;
    if (!put("{\"$data\":\"")) return false;
    // The recorded start lies just after the opening quote, so places describe the base64 text
    // alone, the same span findData would find on the next read.
    const qint64 start = position;
    if (const auto producer = value.producer.lock()) {
      if (!(*producer)([&](QByteArrayView piece) { return putBase64(piece, false); })) {
        // A failing producer aborts the whole write. The error is set only if writeAll has not
        // already given one.
        if (error->isEmpty()) *error = QStringLiteral("the value of \"") + key + QStringLiteral("\" could not be made");
        return false;
      }
      if (!putBase64({}, true)) return false;
    } else if (value.offset < 0) {
      if (!putBase64(value.bytes, true)) return false;
    } else {
      // Copied from the previous file, which stays open until it is replaced.
      if (!file_ || !file_->seek(value.offset)) {
        *error = QStringLiteral("the previous file cannot be read");
        return false;
      }
      // Copies the old text unchanged. Any quote or backslash in it would end or corrupt the JSON
      // string, so the write is refused.
      for (qint64 done = 0; done < value.length;) {
        const QByteArray piece = file_->read(std::min<qint64>(kTextChunk, value.length - done));
        // Still one JSON string: no quote or backslash came in (the value's own decoder judges the rest).
        const bool plain = !piece.isEmpty() && !std::memchr(piece.constData(), '"', static_cast<size_t>(piece.size())) &&
                           !std::memchr(piece.constData(), '\\', static_cast<size_t>(piece.size()));
        if (!plain) {
          *error = QStringLiteral("the previous file changed under the program");
          return false;
        }
        if (!put(piece)) return false;
        done += piece.size();
      }
    }
    (*places)[key] = {start, position - start};
    if (!put("\"}")) return false;
  }
  return put("}");
}

bool Defaults::writeCached(bool quiet) {
  // The unreadable file is copied aside before the new write replaces it.
  if (fileWasCorrupt_) keepCorruptFile(quiet);
  QString error;
  std::map<QString, std::pair<qint64, qint64>> places;
  QSaveFile out(path_);
  bool ok = out.open(QIODevice::WriteOnly);
  if (!ok) {
    error = out.errorString();
  } else if (!writeMembers(out, &places, &error)) {
    out.cancelWriting();
    ok = false;
  } else {
    const qint64 size = out.size();
    ok = commitChecked(out, &error);
    // The size of this write sets the pace of the next ones in scheduleWrite.
    if (ok) lastWriteBytes_ = size;
  }
  if (ok) {
    ::chmod(QFile::encodeName(path_).constData(), 0600);
    // The new file takes the place of the old one; large and produced values are read back from
    // it from now on.
    auto file = std::make_unique<QFile>(path_);
    const bool readable = file->open(QIODevice::ReadOnly);
    for (auto it = data_.begin(); it != data_.end();) {
      DataValue& value = it->second;
      const auto place = places.find(it->first);
      if (place == places.end()) {
        // A value that was never written, because its producer was gone before it had a value,
        // leaves the store.
        it = data_.erase(it);  // never had a value
        continue;
      }
      const bool produced = !value.producer.expired();
      // When the new file reads back, produced, referenced and large in-memory values become
      // references into it, while small in-memory values stay in memory. valueOf below still reads
      // old offsets, because file_ is replaced only after this loop.
      if (readable && (produced || value.offset >= 0 || value.bytes.size() >= kHeldBelow)) {
        value = DataValue{QByteArray(), place->second.first, place->second.second, {}};
      } else if (!readable && (produced || value.offset >= 0)) {
        // The new file cannot be read back: the value is held in memory instead.
        value = DataValue{valueOf(value).value_or(QByteArray("")), -1, 0, {}};
      }
      ++it;
    }
    file_ = readable ? std::move(file) : nullptr;
    dirty_ = false;
  }
  const bool done = finishWrite(ok, error, quiet);
  // A quiet write, as from the destructor, neither schedules a retry nor emits written.
  if (quiet) return done;
  if (!done) {
    // Nothing is lost: the changes stay pending and the file is tried again later.
    Clock& clock = Clock::current();
    if (scheduledWrite_ != 0 && !scheduledClockAlive_.expired()) scheduledClock_->cancel(scheduledWrite_);
    scheduledClock_ = &clock;
    scheduledClockAlive_ = clock.lifeToken();
    // A pending write on any clock is cancelled before the retry is scheduled. The retry is owned
    // by this object, so it is dropped if the object goes away.
    scheduledWrite_ = clock.schedule(kRetryIntervalMs, this, [this] { writeWhenDue(); });
  }
  emit written(done, lastWriteError_);
  return done;
}

// A live producer wins, then a reference into the file, then bytes in memory. Null bytes mean the
// key has no value.
std::optional<QByteArray> Defaults::valueOf(const DataValue& value) const {
  if (const auto producer = value.producer.lock()) {
    QByteArray all;
    if (!(*producer)([&](QByteArrayView piece) {
          all.append(piece);
          return true;
        })) {
      return std::nullopt;
    }
    return all;
  }
  if (value.offset >= 0) return readReference(value);
  if (value.bytes.isNull()) return std::nullopt;
  return value.bytes;
}

void Defaults::scheduleWrite() {
  Clock& clock = Clock::current();
  // At most one write is pending per clock. A pending write on another clock, or on one already
  // destroyed, does not count.
  if (scheduledWrite_ != 0 && scheduledClock_ == &clock && !scheduledClockAlive_.expired()) return;
  // Half a second after the first change, and half a second after the previous write (longer
  // after the write of a large file).
  const int64_t interval = std::max<int64_t>(kWriteIntervalMs, lastWriteBytes_ / kPacedBytesPerMs);
  int64_t delay = interval;
  if (lastWriteClock_ == &clock) delay = std::max<int64_t>(delay, lastWriteMs_ + interval - clock.monotonicMs());
  scheduledClock_ = &clock;
  scheduledClockAlive_ = clock.lifeToken();
  scheduledWrite_ = clock.schedule(delay, this, [this] { writeWhenDue(); });
}

void Defaults::writeWhenDue() {
  QMutexLocker lock(&mutex_);
  // The id is cleared first so a later change may schedule again. While writes are held, the
  // changes stay dirty until holdWrites(false) schedules a write.
  scheduledWrite_ = 0;
  if (dirty_ && !writesHeld_) writeCached(false);
}

bool Defaults::writesHeld() const {
  QMutexLocker lock(&mutex_);
  return writesHeld_;
}

void Defaults::holdWrites(bool held) {
  QMutexLocker lock(&mutex_);
  writesHeld_ = held;
  // Releasing the hold with changes pending schedules a write rather than writing at once.
  if (!held && dirty_) scheduleWrite();
}

// ---------------------------------------------------------------- shared mode

QJsonObject Defaults::readShared(bool* corrupt) const {
  *corrupt = false;
  QFile file(path_);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  // Blank reads as empty without counting as corrupt, as in Cached mode.
  if (bytes.trimmed().isEmpty()) return {};
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    *corrupt = true;
    dlog(QStringLiteral("⚠️ Defaults file does not parse, reading it as empty: ") + path_);
    return {};
  }
  return doc.object();
}

bool Defaults::writeShared(const QJsonObject& root) {
  if (fileWasCorrupt_) keepCorruptFile(false);
  QString error;
  // A Shared file is written whole and compact on every change, with user-only permissions.
  const bool ok = writeAtomically(path_, QJsonDocument(root).toJson(QJsonDocument::Compact), &error);
  return finishWrite(ok, error, false);
}

// ---------------------------------------------------------------- both

bool Defaults::finishWrite(bool ok, const QString& error, bool quiet) {
  if (ok) {
    // A successful write clears the corruption flags, so a later corruption keeps a fresh copy.
    fileWasCorrupt_ = false;
    corruptFileKept_ = false;
    lastWriteError_.clear();
    // The clock and time of the last write let scheduleWrite pace the next one on the same clock.
    lastWriteClock_ = &Clock::current();
    lastWriteMs_ = lastWriteClock_->monotonicMs();
    return true;
  }
  lastWriteError_ = error.isEmpty() ? QStringLiteral("unknown error") : error;
  if (!quiet) {
    dlog(QStringLiteral("❌ Failed to write defaults file ") + path_ + QStringLiteral(" (") + lastWriteError_ +
         QStringLiteral("); the previous file is kept"));
  }
  return false;
}

void Defaults::keepCorruptFile(bool quiet) {
  if (corruptFileKept_) return;
  const QString backup = path_ + QStringLiteral(".corrupt");
  // QFile::copy does not overwrite, so an older backup is removed first. A failed copy is still
  // marked kept, so it is not retried until a write succeeds.
  QFile::remove(backup);
  if (QFile::copy(path_, backup)) ::chmod(QFile::encodeName(backup).constData(), 0600);
  if (!quiet) dlog(QStringLiteral("⚠️ Kept unreadable defaults file as ") + backup);
  corruptFileKept_ = true;
}

QString Defaults::lastWriteError() const {
  QMutexLocker lock(&mutex_);
  return lastWriteError_;
}

std::optional<QJsonValue> Defaults::object(const QString& key) const {
  QMutexLocker lock(&mutex_);
  // Shared mode parses the file on every call, so changes from other processes are seen at once.
  if (mode_ == Mode::Shared) {
    bool corrupt = false;
    const QJsonObject root = readShared(&corrupt);
    auto it = root.constFind(key);
    if (it == root.constEnd()) return std::nullopt;
    return it.value();
  }
  if (auto it = data_.find(key); it != data_.end()) {
    const DataValue& value = it->second;
    if (value.offset >= 0 && value.producer.expired()) {
      // A data value still in the file is returned as its stored text in the $data form without
      // being decoded.
      return QJsonValue(QJsonObject{{kDataKey, QString::fromLatin1(referenceText(value))}});
    }
    const auto bytes = valueOf(value);
    if (!bytes) return std::nullopt;
    // Produced or in-memory bytes are encoded again, so callers always get the same $data form.
    return encodeData(*bytes);
  }
  auto it = cache_.constFind(key);
  if (it == cache_.constEnd()) return std::nullopt;
  return it.value();
}

bool Defaults::contains(const QString& key) const {
  QMutexLocker lock(&mutex_);
  if (mode_ == Mode::Cached) {
    if (auto it = data_.find(key); it != data_.end()) {
      const DataValue& value = it->second;
      // An entry counts only while it has a producer, an offset or non-null bytes; a dead producer
      // alone leaves the key absent.
      return !value.producer.expired() || value.offset >= 0 || !value.bytes.isNull();
    }
    return cache_.contains(key);
  }
  return object(key).has_value();
}

bool Defaults::setObject(const QString& key, const QJsonValue& value) {
  QMutexLocker guard(&mutex_);
  bool ok = true;
  if (mode_ == Mode::Cached) {
    // A plain value replaces any data value under the key. The changed signal is emitted only
    // after the mutex is released.
    data_.erase(key);
    cache_.insert(key, value);
    dirty_ = true;
    scheduleWrite();
  } else {
    // Shared mode goes through update, which locks the file and emits changed itself.
    return update(key, [&value](std::optional<QJsonValue>& stored) {
      stored = value;
      return true;
    });
  }
  guard.unlock();
  emit changed(key);
  return ok;
}

bool Defaults::setData(const QString& key, const QByteArray& bytes) {
  if (mode_ == Mode::Shared) return setObject(key, encodeData(bytes));
  QMutexLocker guard(&mutex_);
  cache_.remove(key);
  // Null bytes are stored as an empty but non-null array, so the key still counts as present.
  data_[key] = DataValue{bytes.isNull() ? QByteArray("") : bytes, -1, 0, {}};
  dirty_ = true;
  scheduleWrite();
  guard.unlock();
  emit changed(key);
  return true;
}

bool Defaults::remove(const QString& key) {
  QMutexLocker guard(&mutex_);
  bool ok = true;
  if (mode_ == Mode::Cached) {
    // Removing an absent key succeeds without scheduling a write or emitting changed.
    if (!cache_.contains(key) && data_.count(key) == 0) return true;
    cache_.remove(key);
    data_.erase(key);
    dirty_ = true;
    scheduleWrite();
  } else {
    bool absent = false;
    const bool removed = update(key, [&absent](std::optional<QJsonValue>& stored) {
      absent = !stored;
      stored.reset();
      return !absent;
    });
    // When update declines because the key was absent there is nothing to remove, and that counts
    // as success.
    return absent || removed;
  }
  guard.unlock();
  emit changed(key);
  return ok;
}

// The producer is held only weakly, so the caller must keep its shared_ptr alive until a write has
// called it. This has no effect outside Cached mode.
void Defaults::setDataProducer(const QString& key, const std::shared_ptr<const DataProducer>& producer) {
  if (mode_ != Mode::Cached) return;
  QMutexLocker guard(&mutex_);
  if (cache_.contains(key)) {
    // A plain value under the key: it becomes data (its previous form is not kept).
    cache_.remove(key);
    data_[key] = DataValue{};
  }
  data_[key].producer = producer;
  dirty_ = true;
  scheduleWrite();
  guard.unlock();
  emit changed(key);
}

bool Defaults::writeData(const QString& key, const DataProducer& produce) {
  if (mode_ != Mode::Cached) return false;
  // The producer lives for this write only: should it fail, the key keeps its previous value.
  const auto producer = std::make_shared<const DataProducer>(produce);
  setDataProducer(key, producer);
  // Writes at once, so the producer is called while the local shared_ptr still keeps it alive.
  // After a successful write the value refers to its place in the new file.
  return synchronize();
}

bool Defaults::update(const QString& key, const Change& change) {
  if (mode_ == Mode::Cached) {
    QMutexLocker guard(&mutex_);
    // In Cached mode the change sees the current value; returning false leaves the store
    // untouched, and the write goes through setObject or remove.
    std::optional<QJsonValue> value = object(key);
    if (!change(value)) return false;
    return value ? setObject(key, *value) : remove(key);
  }
  QMutexLocker guard(&mutex_);
  QLockFile lock(path_ + QStringLiteral(".lock"));
  lock.setStaleLockTime(10000);
  // Waits up to ten seconds for other processes. A lock older than ten seconds counts as stale and
  // is taken over.
  if (!lock.tryLock(10000)) {
    dlog(QStringLiteral("❌ Could not lock ") + path_);
    return false;
  }
  // A corrupt file read here sets fileWasCorrupt_, so writeShared keeps a copy before overwriting
  // it.
  QJsonObject root = readShared(&fileWasCorrupt_);
  std::optional<QJsonValue> value;
  if (const auto it = root.constFind(key); it != root.constEnd()) value = it.value();
  if (!change(value)) return false;
  if (value) {
    root.insert(key, *value);
  } else {
    root.remove(key);
  }
  const bool ok = writeShared(root);
  lock.unlock();
  guard.unlock();
  emit changed(key);
  return ok;
}

bool Defaults::synchronize() {
  QMutexLocker guard(&mutex_);
  // Shared mode writes each change at once, so this only reports whether the last write succeeded.
  if (mode_ != Mode::Cached) return lastWriteError_.isEmpty();
  if (scheduledWrite_ != 0 && !scheduledClockAlive_.expired()) scheduledClock_->cancel(scheduledWrite_);
  scheduledWrite_ = 0;
  // Cancels the scheduled write and writes now, even while writes are held.
  if (dirty_) return writeCached(false);
  return true;
}

bool Defaults::synchronizeUnlessHeld() {
  {
    QMutexLocker guard(&mutex_);
    // While writes are held nothing is written; the result reports only the last write's outcome.
    if (mode_ == Mode::Cached && writesHeld_) return lastWriteError_.isEmpty();
  }
  return synchronize();
}

bool Defaults::boolValue(const QString& key, bool fallback) const {
  auto v = object(key);
  // A stored value of another type gives the fallback: the string "true" read by boolValue returns
  // fallback.
  return v && v->isBool() ? v->toBool() : fallback;
}

double Defaults::doubleValue(const QString& key, double fallback) const {
  auto v = object(key);
  return v && v->isDouble() ? v->toDouble() : fallback;
}

QString Defaults::string(const QString& key) const {
  auto v = object(key);
  return v && v->isString() ? v->toString() : QString();
}

std::optional<QByteArray> Defaults::data(const QString& key) const {
  QMutexLocker lock(&mutex_);
  if (mode_ == Mode::Cached) {
    // A Cached data entry is decoded directly. Keys in cache_ or a Shared file go through their
    // JSON $data form.
    if (auto it = data_.find(key); it != data_.end()) return valueOf(it->second);
  }
  auto v = object(key);
  return v ? decodeData(*v) : std::nullopt;
}

std::optional<QDateTime> Defaults::date(const QString& key) const {
  auto v = object(key);
  return v ? decodeDate(*v) : std::nullopt;
}

QString Defaults::keepCorruptValue(const QString& key) {
  auto v = object(key);
  if (!v) return {};
  QByteArray raw;
  if (auto bytes = decodeData(*v)) {
    raw = *bytes;
  } else if (v->isObject()) {
    raw = QJsonDocument(v->toObject()).toJson(QJsonDocument::Compact);
  } else if (v->isArray()) {
    raw = QJsonDocument(v->toArray()).toJson(QJsonDocument::Compact);
  } else {
    // Scalars are wrapped in an array, since QJsonDocument serializes only objects and arrays.
    raw = QJsonDocument(QJsonArray{*v}).toJson(QJsonDocument::Compact);
  }
  const QString name = QString::fromStdString(dravo::SanitizeFileName((key + QStringLiteral(".corrupt.json")).toStdString()));
  const QString backup = QFileInfo(path_).absolutePath() + QLatin1Char('/') + name;
  QString error;
  // The backup sits beside the settings file under the sanitised key name. An empty return means
  // nothing was kept.
  if (!writeAtomically(backup, raw, &error)) {
    dlog(QStringLiteral("❌ Could not keep the undecodable value of \"") + key + QStringLiteral("\": ") + error);
    return {};
  }
  dlog(QStringLiteral("⚠️ Kept undecodable value of \"") + key + QStringLiteral("\" as ") + backup);
  return backup;
}

QJsonValue Defaults::encodeData(const QByteArray& bytes) {
  // Qt's padded standard base64, the canonical form the fast decoders accept.
  return QJsonObject{{kDataKey, QString::fromLatin1(bytes.toBase64())}};
}

std::optional<QByteArray> Defaults::decodeData(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  if (o.size() != 1 || !o.value(kDataKey).isString()) return std::nullopt;
  const QString text = o.value(kDataKey).toString();
  // The canonical decoder reads the UTF-16 text in place without a copy. Anything else takes the
  // Latin-1 path through the strict decoder.
  if (text.size() % 4 == 0) {
    QByteArray out(text.size() / 4 * 3, Qt::Uninitialized);
    char* p = out.data();
    if (decodeCanonicalBase64(text.utf16(), text.size(), true, p)) {
      out.truncate(p - out.constData());
      return out;
    }
  }
  return decodeBase64Text(text.toLatin1());
}

QJsonValue Defaults::encodeDate(const QDateTime& when) {
  // Seconds relative to kReferenceEpoch, with milliseconds kept as a fraction: a time 1.5 s after
  // the reference stores 1.5.
  const double seconds = static_cast<double>(when.toMSecsSinceEpoch()) / 1000.0 - kReferenceEpoch;
  return QJsonObject{{kDateKey, seconds}};
}

std::optional<QDateTime> Defaults::decodeDate(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  if (o.size() != 1 || !o.value(kDateKey).isDouble()) return std::nullopt;
  const double seconds = o.value(kDateKey).toDouble();
  // NaN and infinity are rejected before the conversion to whole milliseconds.
  if (!std::isfinite(seconds)) return std::nullopt;
  // Rounded to the nearest millisecond, so 1.5 becomes 1,500 ms after the reference, in UTC.
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround((seconds + kReferenceEpoch) * 1000.0)),
                                        Qt::UTC);
}

}  // namespace platform
