#pragma once

#include "model/DownloadItem.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QStringList>

#include <map>
#include <memory>

namespace platform {
class Clock;
}

namespace manager {

// Looks after the small control and leftover files that downloads leave beside their target file
// (names derived from the download's own file name, their hidden twins, the torrent tool's
// ".aria2" control files and the two fixed files "Dravolin.session" and "Dravolin.dat"): deletes
// them before a download starts and after it completes, watches the save folder while a download
// runs, and tells whether resume files of a name exist below a folder.
//
// Lives on the main thread. The monitoring is driven by the platform clock: it begins 3 s after it
// is started and then looks every 2 s, while the download runs; the status watch follows the
// record's status changes.
class DravolinFileManager : public QObject {
  Q_OBJECT
 public:
  static DravolinFileManager& shared();

  const QStringList hiddenExtensions{QStringLiteral(".Dravolin"), QStringLiteral(".Dravolin.session"),
                                     QStringLiteral(".Dravolin.dat"), QStringLiteral(".tmp"),
                                     QStringLiteral(".part"),      QStringLiteral(".downloading"),
                                     QStringLiteral(".temp")};
  const QStringList globalDravolinFiles{QStringLiteral("Dravolin.dat"), QStringLiteral("Dravolin.session")};

  // Cleans the leftovers of the record's name (keeping resume files once it has made progress),
  // starts monitoring its save folder and watches its status until it leaves "downloading".
  void prepareForDownload(const model::DownloadItemPtr& item);
  // Replaces any monitoring of the name by one of this folder that begins after 3 s.
  void startSmartMonitoring(const QString& folder, const QString& fileName);
  // Monitors every folder of the list for the name; one stopMonitoring ends them all.
  void startMultiPathMonitoring(const QStringList& folders, const QString& fileName);
  void stopMonitoring(const QString& fileName);
  bool isMonitoring(const QString& fileName) const;
  // Stops monitoring the name and deletes its leftovers in the folder and in the temp directory.
  void cleanupCompletedFiles(const QString& folder, const QString& fileName);
  void forceCleanFiles(const QString& folder, const QString& fileName);
  // Whether a resume file of the name exists in the folder or a folder below it (symbolic links
  // are not followed).
  bool hasResumeFiles(const QString& fileName, const QString& folder) const;
  // The torrent tool's ".aria2" files in the Downloads folder (hiding is a no-op here).
  void hideExistingAria2Files();

  // A name the monitoring deletes: one of the working-file names of `fileName`, exactly.
  static bool isWorkingFileName(const QString& entry, const QString& fileName);
  // The application's hidden temp directory, created (0755) when missing.
  QString tempDirectory() const;

 private:
  struct MonitoringTask {
    bool cancelled = false;
    platform::Clock* clock = nullptr;
    std::map<QString, std::pair<uint64_t, std::weak_ptr<int>>> steps;  // the next pass of each folder
  };

  DravolinFileManager();
  void startMonitoringForItem(const model::DownloadItem& item);
  void watchDownloadStatus(std::weak_ptr<model::DownloadItem> item);
  void cleanupFilesForItem(const QString& savePath, const QString& fileName);
  void scheduleMonitorPass(const std::shared_ptr<MonitoringTask>& task, const QString& folder,
                           const QString& fileName, int64_t delayMs);
  bool monitorFolder(const QString& folder, const QString& fileName);
  void scanSubdirectory(const QString& folder, const QString& fileName);
  void cleanupBeforeDownload(const QString& folder, const QString& fileName, bool keepResumeFiles);
  void cleanupRemainingFiles(const QString& folder, const QString& fileName);
  void deleteGlobalFiles(const QString& folder);
  void deleteImmediately(const QString& path, const QString& label);
  void deleteFile(const QString& path, const QString& label);
  void deleteFileAndHiddenTwin(const QString& path, const QString& label);
  void hideFile(const QString& path);

  std::map<QString, std::shared_ptr<MonitoringTask>> monitoringTasks;
  std::map<QUuid, QMetaObject::Connection> statusWatches_;
};

}  // namespace manager
