#pragma once

#include "model/AppSettings.h"
#include "model/DownloadItem.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform {
class Defaults;
}

namespace model {

// Keeps the download list and the settings as JSON documents (stored as data) in the user
// defaults. Stateless: every load reads the store again.
//
// Stored values that fail to decode never cost the rest: the list is read record by record (a
// broken record is skipped with a log line naming it), undecodable settings give the defaults,
// and in both cases the stored value is kept as "<key>.corrupt.json" beside the defaults file
// before anything overwrites it. Non-finite numbers are written as 0.
class StorageManager {
 public:
  // The program's one instance, on the standard defaults.
  static StorageManager& shared();

  // A storage on `store`; the standard defaults (looked up at each access) when null.
  explicit StorageManager(platform::Defaults* store = nullptr);

  const QString downloadsKey = QStringLiteral("downloadItems");
  const QString settingsKey = QStringLiteral("appSettings");
  const QString statisticsKey = QStringLiteral("downloadStatistics");  // written by the statistics manager

  // Stores the whole list as one JSON array under "downloadItems". Does not synchronize.
  void saveDownloads(const DownloadList& items) const;
  // Stores the whole list and writes the defaults file now, encoding the records straight into
  // it (a long list never stands in memory as a whole). False when the file could not be
  // written; the stored list is then the previous one (the store's `lastWriteError` says why).
  bool writeDownloads(const DownloadList& items) const;
  // A producer of the list that `list` returns, encoded straight into the file when the store
  // writes. Handed to `saveDownloadsLater`, it makes a list that changes many times between two
  // writes be encoded once; the owner keeps it alive for as long as it may be asked.
  std::shared_ptr<const std::function<bool(const std::function<bool(QByteArrayView)>&)>> listProducer(
      std::function<const DownloadList&()> list) const;
  // Stores the list that the producer makes at the store's next write (at most half a second
  // away, shared with every other change meanwhile).
  void saveDownloadsLater(
      const std::shared_ptr<const std::function<bool(const std::function<bool(QByteArrayView)>&)>>& producer) const;
  // Writes the store's pending changes now (false when the file could not be written).
  bool synchronize() const;
  // The store holds its paced writes (a launch until its window's first frame).
  bool writesHeld() const;
  // Calls `handler` after each write of the store's file, deferred or not: whether it was written,
  // and why not. A write that failed keeps the changes and is tried again later.
  QMetaObject::Connection onWritten(QObject* context, std::function<void(bool ok, const QString& error)> handler) const;
  // The stored records that decode, in stored order; empty when nothing usable is stored.
  DownloadList loadDownloads() const;
  void saveSettings(const AppSettings& settings) const;
  // The stored settings, or the defaults when nothing is stored or it does not decode.
  AppSettings loadSettings() const;

 private:
  platform::Defaults& store() const;
  platform::Defaults* store_;
};

}  // namespace model
