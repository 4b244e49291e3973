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
  emit changed(key);
}

void Defaults::remove(const QString& key) {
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
  emit changed(key);
}

bool Defaults::synchronize() {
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
  auto result = QByteArray::fromBase64Encoding(o.value(kDataKey).toString().toLatin1(),
                                               QByteArray::AbortOnBase64DecodingErrors);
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
