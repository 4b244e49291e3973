#pragma once

#include "model/AppSettings.h"
#include "model/DownloadItem.h"

#include <QString>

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
