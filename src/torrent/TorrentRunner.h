#pragma once

#include "model/DownloadItem.h"
#include "torrent/TorrentLineReader.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class Timer;
}

namespace manager {
class DownloadManagerViewModel;
}

namespace torrent {

// The runs of the torrent tool: one process per torrent record at a time, started, read and
// judged on the main thread. Every process goes through the child-process registry (no shell, a
// process group of its own, a parent-death signal); only this program's own running children are
// ever signalled.
//
// Each launch gets a run generation. The exit of a run that is no longer the record's current
// one, or that the program ended itself, never changes the record: no status, no notification, no
// statistics. A launch for a record whose run is still alive first ends that run and launches once
// it has been reaped; nothing waits on the main thread.
class TorrentRunner : public QObject {
  Q_OBJECT
 public:
  struct Options {
    QString searchPath;  // the PATH searched for the tool when the stored path is gone
    // Makes the tool's standard output line-buffered when it exists (no wrapper process: the
    // tool keeps its own process name).
    QString lineBufferLibrary = QStringLiteral("/usr/libexec/coreutils/libstdbuf.so");
  };

  explicit TorrentRunner(Options options, QObject* parent = nullptr);
  ~TorrentRunner() override;

  void setViewModel(manager::DownloadManagerViewModel* viewModel);

  // Launches the record's run, or relaunches it once its current run has ended.
  void start(const model::DownloadItemPtr& item);
  // The record's next launch writes over existing files (an explicit re-download).
  void markRedownload(const QUuid& id);

  // Ends the record's run: `firstSignal` to the tool's process group now, a kill once `graceMs`
  // have passed and it is still there. `ended` runs once the process has been reaped (from the
  // event loop, at once when there is none). The run's exit then changes nothing.
  void end(const QUuid& id, int firstSignal, int graceMs, std::function<void()> ended = {});
  // The same for every run.
  void endAll(int firstSignal, int graceMs);

  // The record's running tool process, if any.
  QProcess* process(const QUuid& id) const;
  bool isRunning(const QUuid& id) const { return process(id) != nullptr; }
  int runningCount() const;

  // How long the clean-up passes, the progress timer and the monitor wait.
  static constexpr int kCleanupPasses = 10;
  static constexpr int kCleanupPassMs = 500;
  static constexpr int kProgressTickMs = 2000;
  static constexpr int kMonitorTickMs = 2000;

 signals:
  // A run's process has been reaped (after its exit was judged).
  void runEnded(const QUuid& id);

 private:
  struct Run {
    model::DownloadItemPtr item;
    quint64 generation = 0;
    QPointer<QProcess> process;
    TorrentLineReader out;
    TorrentLineReader err;
    bool endedByProgram = false;
    bool launchWhenEnded = false;
    bool redownloadNext = false;
    std::vector<std::function<void()>> whenEnded;
    std::shared_ptr<platform::Timer> progressTimer;
    std::shared_ptr<platform::Timer> monitorTimer;
  };

  void launch(const model::DownloadItemPtr& item);
  bool launchProcess(Run& run, quint64 generation);
  void fail(const model::DownloadItemPtr& item, const QString& notification, const std::optional<QString>& errorMessage);
  void scheduleCleanupPasses(const model::DownloadItemPtr& item);
  void startFileMonitoring(Run& run);
  void startMonitor(Run& run);
  void progressTick(const QUuid& id, quint64 generation);
  void monitorTick(const QUuid& id, quint64 generation);
  std::shared_ptr<platform::Timer> runTimer(const Run& run, void (TorrentRunner::*tick)(const QUuid&, quint64),
                                            int intervalMs);
  std::optional<QString> takeLines(QProcess* process, QProcess::ProcessChannel channel, const QUuid& id,
                                   quint64 generation, bool atEnd);
  void readOutput(QProcess* process, const QUuid& id, quint64 generation, bool atEnd);
  void readErrors(QProcess* process, const QUuid& id, quint64 generation, bool atEnd);
  void finished(QProcess* process, const QUuid& id, quint64 generation, int exitCode,
                QProcess::ExitStatus exitStatus);
  void judgeExit(const model::DownloadItemPtr& item, int status);
  void save();
  Run* current(const QUuid& id, quint64 generation);

  Options options_;
  QPointer<manager::DownloadManagerViewModel> viewModel_;
  std::map<QUuid, Run> runs_;
  quint64 nextGeneration_ = 0;
};

}  // namespace torrent
