#pragma once

#include "model/DownloadItem.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <future>
#include <map>
#include <memory>

namespace dravo {
class DravoDownloadManagerBridge;
}

namespace platform {
class Timer;
}

namespace manager {

// Connects the segmented engine to the download records: one engine per started download, a
// 0.125 s poll (while one runs) that writes the engine's progress into the record, completion
// (only once the file is in place) and failure (with the engine's reason). Lives on the main
// thread for the whole run.
class DravoDownloadEngine : public QObject {
  Q_OBJECT
 public:
  static DravoDownloadEngine& shared();
  ~DravoDownloadEngine() override;

  // Starts an engine for the record. The caller has created the save folder. A record whose
  // engine already runs is left alone; a record whose working files another held download uses
  // stays waiting until that download lets them go.
  void startDownload(const QString& url, const QString& fileName, const QString& savePath,
                     const model::DownloadItemPtr& item);
  // Marks the record paused and pauses its engine off the main thread: the engine's workers end
  // and its resume state is written in the background. Any later operation on the same download
  // (resume, start, cancel, release) comes after that pause has finished.
  void pauseDownload(const QUuid& id);
  // Resumes a held engine and marks the record downloading.
  void resumeDownload(const QUuid& id);
  // Cancels the engine (its working files are deleted) and forgets the download.
  void cancelDownload(const QUuid& id);
  // Pauses every held engine (at quit), all at once, and returns when each has written its resume
  // state; records are not touched.
  void pauseAllDownloads();
  // Pauses still being written in the background.
  int pausesUnderWay() const;

  bool holds(const QUuid& id) const { return activeDownloads_.count(id) != 0; }
  // Held, and its engine is probing, fetching or finalizing.
  bool isRunning(const QUuid& id) const;
  // Drops the engine's working files and resume state for the record (cancelling a held engine),
  // so that its next start begins at byte 0.
  void discardWorkingFiles(const model::DownloadItem& item, const QString& tempPath);
  size_t activeCount() const { return activeDownloads_.size(); }
  // Another held download (not `except`) works on the temporary file of this name in this folder.
  bool workingFilesInUse(const QString& tempPath, const QString& fileName, const QUuid& except) const;
  // The 0.125 s poll runs (only while a held download is not paused).
  bool isPolling() const;

  // The engine's working folder: <application folder>/.temp, created (0755) when missing.
  static QString createTempDirectory();
  // The speed text of a record held here: decimal units, "Zero KB/s" for 0, whole KB below 1 MB,
  // one decimal for MB and two from GB on (trailing zeros dropped), then "/s".
  static QString formatSpeedText(double bytesPerSecond);
  // The poll interval and the user agent sent when a record names none.
  static constexpr int kPollIntervalMs = 125;
  static const QString& defaultUserAgent();

  // One poll (normally run by the timer).
  void updateProgress();

 signals:
  void activeDownloadsChanged();

 private:
  DravoDownloadEngine();
  void updatePolling();
  void release(const QUuid& id);
  void markFailed(const model::DownloadItemPtr& item, const QString& reason);
  void markCompleted(const model::DownloadItemPtr& item);

  struct Held {
    std::shared_ptr<dravo::DravoDownloadManagerBridge> bridge;
    model::DownloadItemPtr item;
    QString tempPath;
    QString fileName;
    // A pause running off the main thread, and whether it is still under way.
    std::shared_future<void> pause;
    bool pausing = false;
    uint64_t pauseGeneration = 0;
  };
  // Waits for the download's pause under way, if any (before any other operation on its engine).
  static void finishPause(Held& held);
  void pauseFinished(const QUuid& id, uint64_t generation);
  std::map<QUuid, Held> activeDownloads_;
  std::unique_ptr<platform::Timer> progressTimer_;
};

}  // namespace manager
