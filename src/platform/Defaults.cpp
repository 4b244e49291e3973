#include "platform/Defaults.h"

#include "engine/DravoFileName.h"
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

#include <array>
#include <cmath>
#include <map>
#include <sys/stat.h>

namespace platform {
namespace {

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr qint64 kReferenceEpoch = 978307200;

const QString kDataKey = QStringLiteral("$data");
const QString kDateKey = QStringLiteral("$date");

Defaults& instanceFor(const QString& path, Defaults::Mode mode) {
  static QMutex mutex;
  static std::map<QString, Defaults*> instances;  // one per file for the life of the process
  QMutexLocker lock(&mutex);
  auto it = instances.find(path);
  if (it == instances.end()) it = instances.emplace(path, new Defaults(path, mode)).first;
  return *it->second;
}

bool writeAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) return false;
  ::chmod(QFile::encodeName(path).constData(), 0600);
  return true;
}

// Canonical base64 (the form `encodeData` writes: a multiple of four characters, "=" only as
// padding at the end) decoded straight from the stored text, without intermediate copies.
// nullopt for anything else, which then goes through Qt's strict decoder.
std::optional<QByteArray> decodeCanonicalBase64(QStringView text) {
  static const std::array<int8_t, 128> table = [] {
    std::array<int8_t, 128> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  const qsizetype n = text.size();
  if (n % 4 != 0) return std::nullopt;
  const char16_t* s = text.utf16();
  const qsizetype pad = n == 0 ? 0 : (s[n - 1] == u'=' ? (s[n - 2] == u'=' ? 2 : 1) : 0);
  auto sextet = [&](qsizetype i) -> int { return s[i] < 128 ? table[s[i]] : -1; };
  QByteArray out(n / 4 * 3 - pad, Qt::Uninitialized);
  char* o = out.data();
  const qsizetype whole = pad ? n - 4 : n;
  for (qsizetype i = 0; i < whole; i += 4) {
    const int a = sextet(i), b = sextet(i + 1), c = sextet(i + 2), d = sextet(i + 3);
    if ((a | b | c | d) < 0) return std::nullopt;
    const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
    *o++ = char(v >> 16);
    *o++ = char(v >> 8);
    *o++ = char(v);
  }
  if (pad) {
    const int a = sextet(n - 4), b = sextet(n - 3), c = pad == 1 ? sextet(n - 2) : 0;
    if ((a | b | c) < 0) return std::nullopt;
    const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6);
    *o++ = char(v >> 16);
    if (pad == 1) *o++ = char(v >> 8);
  }
  return out;
}

}  // namespace

Defaults& Defaults::standard() {
  return instanceFor(Paths::configDir() + QStringLiteral("/defaults.json"), Mode::Cached);
}

Defaults& Defaults::suite(const QString& name) {
  const QString file = QString::fromStdString(dravo::SanitizeFileName(name.toStdString()));
  return instanceFor(Paths::configDir() + QLatin1Char('/') + file + QStringLiteral(".json"), Mode::Shared);
}

Defaults::Defaults(QString filePath, Mode mode, QObject* parent)
    : QObject(parent), path_(std::move(filePath)), mode_(mode) {
  Paths::ensureDir(QFileInfo(path_).absolutePath(), 0700);
  if (mode_ == Mode::Cached) cache_ = readFile(&fileWasCorrupt_);
}

QJsonObject Defaults::readFile(bool* corrupt) const {
  *corrupt = false;
  QFile file(path_);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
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

void Defaults::keepCorruptFile() {
  if (corruptFileKept_) return;
  const QString backup = path_ + QStringLiteral(".corrupt");
  QFile::remove(backup);
  if (QFile::copy(path_, backup)) ::chmod(QFile::encodeName(backup).constData(), 0600);
  dlog(QStringLiteral("⚠️ Kept unreadable defaults file as ") + backup);
  corruptFileKept_ = true;
}

bool Defaults::writeFile(const QJsonObject& root) {
  if (fileWasCorrupt_) keepCorruptFile();
  const bool ok = writeAtomically(path_, QJsonDocument(root).toJson(QJsonDocument::Compact));
  if (ok) {
    fileWasCorrupt_ = false;
    corruptFileKept_ = false;
  } else {
    dlog(QStringLiteral("❌ Failed to write defaults file ") + path_);
  }
  return ok;
}

QJsonObject Defaults::snapshot() const {
  QMutexLocker lock(&mutex_);
  if (mode_ == Mode::Cached) return cache_;
  bool corrupt = false;
  return readFile(&corrupt);
}

std::optional<QJsonValue> Defaults::object(const QString& key) const {
  const QJsonObject root = snapshot();
  auto it = root.constFind(key);
  if (it == root.constEnd()) return std::nullopt;
  return it.value();
}

void Defaults::setObject(const QString& key, const QJsonValue& value) {
  QMutexLocker guard(&mutex_);
  if (mode_ == Mode::Cached) {
    cache_.insert(key, value);
    dirty_ = !writeFile(cache_);
  } else {
    QLockFile lock(path_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(10000)) {
      dlog(QStringLiteral("❌ Could not lock ") + path_);
      return;
    }
    QJsonObject root = readFile(&fileWasCorrupt_);
    root.insert(key, value);
    writeFile(root);
  }
  guard.unlock();
  emit changed(key);
}

void Defaults::remove(const QString& key) {
  QMutexLocker guard(&mutex_);
  if (mode_ == Mode::Cached) {
    if (!cache_.contains(key)) return;
    cache_.remove(key);
    dirty_ = !writeFile(cache_);
  } else {
    QLockFile lock(path_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(10000)) return;
    QJsonObject root = readFile(&fileWasCorrupt_);
    if (!root.contains(key)) return;
    root.remove(key);
    writeFile(root);
  }
  guard.unlock();
  emit changed(key);
}

bool Defaults::update(const QString& key, const Change& change) {
  QMutexLocker guard(&mutex_);
  std::optional<QLockFile> lock;
  QJsonObject root;
  if (mode_ == Mode::Cached) {
    root = cache_;
  } else {
    lock.emplace(path_ + QStringLiteral(".lock"));
    lock->setStaleLockTime(10000);
    if (!lock->tryLock(10000)) {
      dlog(QStringLiteral("❌ Could not lock ") + path_);
      return false;
    }
    root = readFile(&fileWasCorrupt_);
  }
  std::optional<QJsonValue> value;
  if (const auto it = root.constFind(key); it != root.constEnd()) value = it.value();
  if (!change(value)) return false;
  if (value) {
    root.insert(key, *value);
  } else {
    root.remove(key);
  }
  bool stored = true;
  if (mode_ == Mode::Cached) {
    cache_ = root;
    dirty_ = !writeFile(cache_);
  } else {
    stored = writeFile(root);
  }
  lock.reset();
  guard.unlock();
  emit changed(key);
  return stored;
}

bool Defaults::synchronize() {
  QMutexLocker guard(&mutex_);
  if (mode_ == Mode::Cached && dirty_) dirty_ = !writeFile(cache_);
  return !dirty_;
}

bool Defaults::boolValue(const QString& key, bool fallback) const {
  auto v = object(key);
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
  auto v = object(key);
  return v ? decodeData(*v) : std::nullopt;
}

std::optional<QDateTime> Defaults::date(const QString& key) const {
  auto v = object(key);
  return v ? decodeDate(*v) : std::nullopt;
}

void Defaults::setData(const QString& key, const QByteArray& bytes) { setObject(key, encodeData(bytes)); }

void Defaults::setDate(const QString& key, const QDateTime& when) { setObject(key, encodeDate(when)); }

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
    raw = QJsonDocument(QJsonArray{*v}).toJson(QJsonDocument::Compact);
  }
  const QString name = QString::fromStdString(dravo::SanitizeFileName((key + QStringLiteral(".corrupt.json")).toStdString()));
  const QString backup = QFileInfo(path_).absolutePath() + QLatin1Char('/') + name;
  if (!writeAtomically(backup, raw)) return {};
  dlog(QStringLiteral("⚠️ Kept undecodable value of \"") + key + QStringLiteral("\" as ") + backup);
  return backup;
}

QJsonValue Defaults::encodeData(const QByteArray& bytes) {
  return QJsonObject{{kDataKey, QString::fromLatin1(bytes.toBase64())}};
}

std::optional<QByteArray> Defaults::decodeData(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  if (o.size() != 1 || !o.value(kDataKey).isString()) return std::nullopt;
  const QString text = o.value(kDataKey).toString();
  if (auto fast = decodeCanonicalBase64(text)) return fast;
  auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  return *result;
}

QJsonValue Defaults::encodeDate(const QDateTime& when) {
  const double seconds = static_cast<double>(when.toMSecsSinceEpoch()) / 1000.0 - kReferenceEpoch;
  return QJsonObject{{kDateKey, seconds}};
}

std::optional<QDateTime> Defaults::decodeDate(const QJsonValue& v) {
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  if (o.size() != 1 || !o.value(kDateKey).isDouble()) return std::nullopt;
  const double seconds = o.value(kDateKey).toDouble();
  if (!std::isfinite(seconds)) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround((seconds + kReferenceEpoch) * 1000.0)),
                                        Qt::UTC);
}

}  // namespace platform
