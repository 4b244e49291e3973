#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QFile;
class QSaveFile;

namespace platform {

class Clock;

// Key-value settings stored as one JSON object per domain under the XDG config folder.
// Values are plain JSON; binary data is {"$data": base64} and a date is {"$date": seconds since
// 2001-01-01 00:00:00 UTC}. Files are 0600 in a 0700 folder and replaced atomically; a write that
// fails (a full disk, a missing folder) leaves the previous file as it was.
//
// The standard domain is cached in memory. Its changes are written `kWriteIntervalMs` after the
// first of them, and never sooner than that after the previous write (a large file waits longer,
// so that writing it takes at most about a tenth of the time): those that follow share the write,
// so the file is written at most once per interval while changes come. `synchronize` writes at
// once. A write that fails keeps every change and is tried again `kRetryIntervalMs` later (for
// example once a full disk has room again); changes meanwhile wait for that attempt.
// Large data values are not held in memory: they are read back from the file when asked for.
// A shared suite (used by other local processes) is read fresh on every access and changed under
// a file lock, each change written at once. Safe to use from any thread.
class Defaults : public QObject {
  Q_OBJECT
 public:
  enum class Mode { Cached, Shared };

  // The standard domain: $XDG_CONFIG_HOME/Dravolin/defaults.json (resolved from the environment).
  static Defaults& standard();
  // A shared suite beside it: $XDG_CONFIG_HOME/Dravolin/<name>.json.
  static Defaults& suite(const QString& name);
  static constexpr const char* kAppGroup = "group.com.dravolin.downloads";
  static constexpr int64_t kWriteIntervalMs = 500;
  static constexpr int64_t kRetryIntervalMs = 10000;

  // Opens the store. Stray temporary files of earlier writes ("<file>.XXXXXX" beside the file)
  // are removed first.
  Defaults(QString filePath, Mode mode, QObject* parent = nullptr);
  ~Defaults() override;

  QString filePath() const { return path_; }

  // Raw access in the stored form. `object` tells absent (nullopt) from present.
  std::optional<QJsonValue> object(const QString& key) const;
  // False when the change could not be stored (the shared suite's file could not be written).
  bool setObject(const QString& key, const QJsonValue& value);
  bool remove(const QString& key);
  // Reads and changes `key` in one step: `change` gets the stored value (nullopt when absent), may
  // change it (nullopt removes the key) and returns whether to store it. A shared suite is read and
  // written under its file lock, so a change another process makes meanwhile is never lost. False
  // when nothing was stored (no change asked, or the suite could not be locked or written).
  using Change = std::function<bool(std::optional<QJsonValue>& value)>;
  bool update(const QString& key, const Change& change);
  bool contains(const QString& key) const;

  // Typed access. A present value of another type reads as the fallback.
  bool boolValue(const QString& key, bool fallback = false) const;
  double doubleValue(const QString& key, double fallback = 0) const;
  QString string(const QString& key) const;  // empty when absent or not a string
  std::optional<QByteArray> data(const QString& key) const;
  std::optional<QDateTime> date(const QString& key) const;
  bool setBool(const QString& key, bool v) { return setObject(key, v); }
  bool setDouble(const QString& key, double v) { return setObject(key, v); }
  bool setString(const QString& key, const QString& v) { return setObject(key, v); }
  bool setData(const QString& key, const QByteArray& bytes);
  bool setDate(const QString& key, const QDateTime& when) { return setObject(key, encodeDate(when)); }

  // Writes pending changes now. True when the file on disk holds the current values; false (with
  // the reason in `lastWriteError` and a log line) when the write failed.
  bool synchronize();
  // The same, except while writes are held: then the pending changes go out with the first write
  // after the hold (for values only this program reads back). True unless a write failed.
  bool synchronizeUnlessHeld();
  // While held, a paced write that comes due waits until the hold ends (a launch holds them until
  // the window's first frame); `synchronize` writes all the same.
  void holdWrites(bool held);
  bool writesHeld() const;

  // A value made when the file is written: `produce` hands its bytes to the sink in pieces,
  // which go into the file as they come (the download list, never built in memory as a whole).
  using DataSink = std::function<bool(QByteArrayView)>;
  using DataProducer = std::function<bool(const DataSink& sink)>;
  // Stores under `key` the value that `producer` makes at the next write (a deferred one, like any
  // change). While the producer lives it is asked at that write; once it is gone, the key keeps
  // the value it had before. Standard domain only; producers run where the write runs (the main
  // thread).
  void setDataProducer(const QString& key, const std::shared_ptr<const DataProducer>& producer);
  // The same, written at once together with the pending changes of other keys. False, logged and
  // in `lastWriteError`, when the producer or the write failed: the key keeps its previous value.
  bool writeData(const QString& key, const DataProducer& produce);
  QString lastWriteError() const;

  // Keeps the raw stored text of `key` as "<key>.corrupt.json" beside the file, once, before a
  // value that failed to decode is overwritten. Returns the backup's path (empty when none).
  QString keepCorruptValue(const QString& key);

  static QJsonValue encodeData(const QByteArray& bytes);
  static std::optional<QByteArray> decodeData(const QJsonValue& v);
  static QJsonValue encodeDate(const QDateTime& when);
  static std::optional<QDateTime> decodeDate(const QJsonValue& v);

 signals:
  void changed(const QString& key);
  // The standard domain's file was written (`ok`), or could not be written (`error` says why).
  void written(bool ok, const QString& error);

 private:
  // A value stored as data: its bytes, or where its base64 text lies in `file_`; and, until the
  // next write, the producer of its new value.
  struct DataValue {
    QByteArray bytes;
    qint64 offset = -1;  // -1: held in `bytes` (a null `bytes`: no value yet)
    qint64 length = 0;
    std::weak_ptr<const DataProducer> producer;
  };

  // Cached mode.
  void readCached();
  bool writeCached(bool quiet);
  bool writeMembers(QSaveFile& out, std::map<QString, std::pair<qint64, qint64>>* places, QString* error) const;
  std::optional<QByteArray> valueOf(const DataValue& value) const;
  std::optional<QByteArray> readReference(const DataValue& value) const;
  QByteArray referenceText(const DataValue& value) const;
  void scheduleWrite();
  void writeWhenDue();
  // Shared mode.
  QJsonObject readShared(bool* corrupt) const;
  bool writeShared(const QJsonObject& root);

  bool finishWrite(bool ok, const QString& error, bool quiet);
  void keepCorruptFile(bool quiet);
  void removeStrayTemporaries();

  mutable QRecursiveMutex mutex_;  // the store is used from the main thread and from background tasks
  QString path_;
  Mode mode_;
  QJsonObject cache_;                   // plain values (cached mode)
  std::map<QString, DataValue> data_;   // values stored as data (cached mode)
  std::unique_ptr<QFile> file_;         // the file as last read or written, kept open
  bool dirty_ = false;
  bool corruptFileKept_ = false;
  bool fileWasCorrupt_ = false;
  QString lastWriteError_;
  // The pending write, on the clock that will run it, and the time of the last write.
  uint64_t scheduledWrite_ = 0;
  bool writesHeld_ = false;
  Clock* scheduledClock_ = nullptr;
  std::weak_ptr<int> scheduledClockAlive_;
  Clock* lastWriteClock_ = nullptr;
  int64_t lastWriteMs_ = 0;
  qint64 lastWriteBytes_ = 0;
};

}  // namespace platform
