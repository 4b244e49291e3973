#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace platform {

// Key-value settings stored as one JSON object per domain under the XDG config folder.
// Values are plain JSON; binary data is {"$data": base64} and a date is {"$date": seconds since
// 2001-01-01 00:00:00 UTC}. Files are 0600 in a 0700 folder and replaced atomically.
//
// The standard domain is cached in memory and written through on every change. A shared suite
// (used by other local processes) is read fresh on every access and changed under a file lock.
// Safe to use from any thread.
class Defaults : public QObject {
  Q_OBJECT
 public:
  enum class Mode { Cached, Shared };

  // The standard domain: $XDG_CONFIG_HOME/Dravolin/defaults.json (resolved from the environment).
  static Defaults& standard();
  // A shared suite beside it: $XDG_CONFIG_HOME/Dravolin/<name>.json.
  static Defaults& suite(const QString& name);
  static constexpr const char* kAppGroup = "group.com.dravolin.downloads";

  Defaults(QString filePath, Mode mode, QObject* parent = nullptr);

  QString filePath() const { return path_; }

  // Raw access in the stored form. `object` tells absent (nullopt) from present.
  std::optional<QJsonValue> object(const QString& key) const;
  void setObject(const QString& key, const QJsonValue& value);
  void remove(const QString& key);
  // Reads and changes `key` in one step: `change` gets the stored value (nullopt when absent), may
  // change it (nullopt removes the key) and returns whether to store it. A shared suite is read and
  // written under its file lock, so a change another process makes meanwhile is never lost. False
  // when nothing was stored (no change asked, or the suite could not be locked or written).
  using Change = std::function<bool(std::optional<QJsonValue>& value)>;
  bool update(const QString& key, const Change& change);
  bool contains(const QString& key) const { return object(key).has_value(); }

  // Typed access. A present value of another type reads as the fallback.
  bool boolValue(const QString& key, bool fallback = false) const;
  double doubleValue(const QString& key, double fallback = 0) const;
  QString string(const QString& key) const;  // empty when absent or not a string
  std::optional<QByteArray> data(const QString& key) const;
  std::optional<QDateTime> date(const QString& key) const;
  void setBool(const QString& key, bool v) { setObject(key, v); }
  void setDouble(const QString& key, double v) { setObject(key, v); }
  void setString(const QString& key, const QString& v) { setObject(key, v); }
  void setData(const QString& key, const QByteArray& bytes);
  void setDate(const QString& key, const QDateTime& when);

  // Writes pending changes now. True when the file on disk holds the current values.
  bool synchronize();

  // Keeps the raw stored text of `key` as "<key>.corrupt.json" beside the file, once, before a
  // value that failed to decode is overwritten. Returns the backup's path (empty when none).
  QString keepCorruptValue(const QString& key);

  static QJsonValue encodeData(const QByteArray& bytes);
  static std::optional<QByteArray> decodeData(const QJsonValue& v);
  static QJsonValue encodeDate(const QDateTime& when);
  static std::optional<QDateTime> decodeDate(const QJsonValue& v);

 signals:
  void changed(const QString& key);

 private:
  QJsonObject readFile(bool* corrupt) const;
  bool writeFile(const QJsonObject& root);
  QJsonObject snapshot() const;
  void keepCorruptFile();

  mutable QRecursiveMutex mutex_;  // the store is used from the main thread and from background tasks
  QString path_;
  Mode mode_;
  QJsonObject cache_;
  bool dirty_ = false;
  bool corruptFileKept_ = false;
  bool fileWasCorrupt_ = false;
};

}  // namespace platform
