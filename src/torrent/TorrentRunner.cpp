/*
 * Launches and supervises the torrent tool's processes, keeping one Run per download id in runs_.
 * start either launches at once or, when an older process is still alive, ends it and relaunches
 * from its exit handler. launch deletes the tool's leftover files, schedules repeated cleanups,
 * starts the file monitors and progress timers, and then launchProcess builds and starts the
 * command. Every launch takes a new generation number; timers and process handlers carry that
 * number, and current() rejects stale ones, so output and exits from a superseded run never reach
 * the record. finished drains the remaining output, judges the exit status, runs the queued end
 * callbacks, emits runEnded and relaunches if one was requested.
 */
#include "torrent/TorrentRunner.h"

#include "manager/DownloadManagerViewModel.h"
#include "manager/DravolinFileManager.h"
#include "manager/ManagerServices.h"
#include "model/StatisticsManager.h"
#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "torrent/TorrentCommandLine.h"
#include "torrent/TorrentErrorOutput.h"
#include "torrent/TorrentPerformanceOptimizer.h"
#include "torrent/TorrentReadout.h"
#include "torrent/TorrentToolFiles.h"
#include "torrent/TorrentToolLocator.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>

namespace torrent {

using model::DownloadItem;
using Status = DownloadItem::Status;
using platform::dlog;

namespace {

// Truncates rather than rounds: 0.456 becomes "45".
QString percent(double fraction) { return QString::number(static_cast<int>(fraction * 100)); }

}  // namespace

TorrentRunner::TorrentRunner(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

TorrentRunner::~TorrentRunner() = default;

void TorrentRunner::setViewModel(manager::DownloadManagerViewModel* viewModel) { viewModel_ = viewModel; }

// Creates the Run if none exists; the next launchProcess consumes and clears the flag.
void TorrentRunner::markRedownload(const QUuid& id) { runs_[id].redownloadNext = true; }

QProcess* TorrentRunner::process(const QUuid& id) const {
  const auto it = runs_.find(id);
  // A stored pointer counts only while the child registry still reports it as running.
  if (it == runs_.end() || !platform::ChildProcesses::shared().isRunningChild(it->second.process)) return nullptr;
  return it->second.process.data();
}

int TorrentRunner::runningCount() const {
  int count = 0;
  for (const auto& [id, run] : runs_) count += platform::ChildProcesses::shared().isRunningChild(run.process) ? 1 : 0;
  return count;
}

TorrentRunner::Run* TorrentRunner::current(const QUuid& id, quint64 generation) {
  const auto it = runs_.find(id);
  // Example: a launch gets generation 5; a later start bumps it to 6, so ticks and handlers
  // carrying 5 get null here and stop.
  if (it == runs_.end() || it->second.generation != generation || !it->second.item) return nullptr;
  return &it->second;
}

void TorrentRunner::save() {
  if (viewModel_) viewModel_->saveDownloads();
}

// ---------------------------------------------------------------- start

void TorrentRunner::start(const model::DownloadItemPtr& item) {
  if (!item) return;
  dlog(QStringLiteral("🚀 DEBUG: startTorrentDownload called for item: ") + item->fileName());
  // The first start for an id creates its Run.
  Run& run = runs_[item->id()];
  run.item = item;
  if (run.process) {
    // One tool process per record: the running one ends first (its exit no longer counts), and
    // the launch follows once it has been reaped.
    run.generation = ++nextGeneration_;
    // A repeated start while waiting only bumps the generation again; the pending end is not sent
    // twice.
    if (!run.launchWhenEnded) {
      run.launchWhenEnded = true;
      end(item->id(), SIGTERM, manager::TorrentService::kRunGraceMs);
    }
    return;
  }
  launch(item);
}

void TorrentRunner::launch(const model::DownloadItemPtr& item) {
  Run& run = runs_[item->id()];
  // The counter is shared by all records, so generations never repeat, even across different ids.
  const quint64 generation = ++nextGeneration_;
  run.generation = generation;
  run.item = item;
  run.endedByProgram = false;
  // Fresh readers, so a partial line left by the previous run is not joined onto the new output.
  run.out = TorrentLineReader();
  run.err = TorrentLineReader();

  // The tool's files for this name in the support directory are deleted before the process starts.
  deleteToolFiles(TorrentPerformanceOptimizer::applicationSupportDirectory(), item->fileName(), true);
  scheduleCleanupPasses(item);
  startFileMonitoring(run);
  launchProcess(run, generation);
}

void TorrentRunner::scheduleCleanupPasses(const model::DownloadItemPtr& item) {
  const QString name = item->fileName();
  // Pass n fires at n × kCleanupPassMs. Each pass captures the name by value rather than the item
  // and runs regardless of the run's state.
  for (int pass = 1; pass <= kCleanupPasses; ++pass) {
    platform::Clock::current().schedule(pass * kCleanupPassMs, this, [name, pass] {
      deleteToolFiles(TorrentPerformanceOptimizer::applicationSupportDirectory(), name, true);
      dlog(QStringLiteral("🗑️ Repeated cleanup #") + QString::number(pass) + QStringLiteral(" for: ") + name);
    });
  }
}

void TorrentRunner::fail(const model::DownloadItemPtr& item, const QString& notification,
                         const std::optional<QString>& errorMessage) {
  // Balances the torrentOperationStarted call in launchProcess, the only caller of this method.
  manager::ManagerServices::shared().processCleanup().torrentOperationEnded();
  // After the start state that the start path has queued for the record.
  platform::Dispatch::async(this, [this, item, notification, errorMessage] {
    // Runs on the next dispatch turn; the item is captured by value, so the lambda still has it
    // then.
    item->setStatus(Status::failed);
    if (errorMessage) item->setErrorMessage(*errorMessage);
    item->setInstantSpeed(0);
    item->stopElapsedTimer();
    save();
    manager::ManagerServices::shared().notifications().notifyDownloadFailed(item, notification);
  });
}

bool TorrentRunner::launchProcess(Run& run, quint64 generation) {
  const model::DownloadItemPtr item = run.item;
  const QString name = item->fileName();
  const QUuid id = item->id();
  dlog(QStringLiteral("🔍 DEBUG: About to begin torrent operation for: ") + name);
  manager::ManagerServices::shared().processCleanup().torrentOperationStarted();

  const TorrentLaunchPaths paths = torrentLaunchPaths(item->savePath(), name);
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(paths.saveFolder)) {
    const QString reason = QStringLiteral("cannot create ") + paths.saveFolder;
    dlog(QStringLiteral("❌ Failed to create directory: ") + reason);
    fail(item, QStringLiteral("Failed to create directory: ") + reason, std::nullopt);
    return false;
  }
  dlog(QStringLiteral("✅ Created download directory: ") + paths.saveFolder);

  // With no view model there is no stored path, and launchTool searches on its own.
  const QString storedTool = viewModel_ ? viewModel_->settings().dravolinPath : QString();
  const auto tool = launchTool(storedTool, options_.searchPath);
  if (!tool) {
    dlog(QStringLiteral("❌ Dravolin not found in any location"));
    fail(item, QStringLiteral("Dravolin executable not found"), QStringLiteral("Dravolin not found"));
    return false;
  }
  // The found location is written back to the settings, so the next launch uses it directly.
  if (tool->replacesSetting && viewModel_) {
    viewModel_->settings.modify([&](model::AppSettings& s) { s.dravolinPath = tool->path; });
    dlog(QStringLiteral("✅ Found Dravolin at system location: ") + tool->path);
  }

  // The fallback looks in Downloads for the URL's own file name. An empty URL fails even if such a
  // file exists.
  if (!QFileInfo(item->url()).isFile()) {
    dlog(QStringLiteral("❌ Torrent file not found: ") + item->url());
    const auto alternative =
        platform::Paths::joinInside(platform::Paths::downloads(), QFileInfo(item->url()).fileName());
    if (!alternative || item->url().isEmpty() || !QFileInfo(*alternative).isFile()) {
      fail(item, QStringLiteral("Torrent file not found"), std::nullopt);
      return false;
    }
    item->setUrl(*alternative);
    dlog(QStringLiteral("✅ Found torrent file at alternative location: ") + *alternative);
  }

  // A failure to create the subfolder is only logged; the launch continues.
  if (paths.usesSubfolder) {
    if (QDir().mkpath(paths.downloadFolder)) {
      dlog(QStringLiteral("✅ Created subdirectory: ") + paths.downloadFolder);
    } else {
      dlog(QStringLiteral("❌ Failed to create subdirectory: ") + paths.downloadFolder);
    }
  }
  dlog(QStringLiteral("📁 Using download path: ") + paths.downloadFolder);

  TorrentLaunchRequest request;
  request.torrentPath = item->url();
  request.savePath = item->savePath();
  request.fileName = name;
  request.selectedFileIndices = item->selectedFileIndices();
  // The redownload request applies to this launch only.
  request.redownload = run.redownloadNext;
  run.redownloadNext = false;
  const TorrentCommand command = torrentCommand(QFileInfo(tool->path).absoluteFilePath(), request,
                                                TorrentPerformanceOptimizer::applicationSupportDirectory());
  // Started before the process so that its first tick sees the downloading status set below.
  startMonitor(run);

  dlog(QStringLiteral("🔧 Torrent arguments:"));
  for (int i = 0; i < command.arguments.size(); ++i) {
    dlog(QStringLiteral("  ") + QString::number(i + 1) + QStringLiteral(". ") + command.arguments[i]);
  }
  if (auto select = selectFileArgument(request.selectedFileIndices)) dlog(QStringLiteral("📁 Selected files: ") + *select);
  dlog(QStringLiteral("🚀 Full Dravolin command:"));
  dlog(QStringLiteral("  Executable: ") + command.program);
  dlog(QStringLiteral("  Arguments: ") + command.arguments.join(QLatin1Char(' ')));

  platform::ChildProcesses::Options options;
  // Each variable is passed as key=value, with an empty value when the command's environment lacks
  // it.
  for (const char* variable : {"LC_ALL", "LANG", "PATH"}) {
    const QString key = QString::fromLatin1(variable);
    options.extraEnvironment << key + QLatin1Char('=') + command.environment.value(key);
    dlog(QStringLiteral("  ") + key + QStringLiteral(": ") + command.environment.value(key, QStringLiteral("not set")));
  }
  // Preloads the line-buffering library with _STDBUF_O=L so the tool's stdout arrives line by
  // line; any existing LD_PRELOAD follows after a colon, for example "<lib>:a.so".
  if (!options_.lineBufferLibrary.isEmpty() && QFileInfo(options_.lineBufferLibrary).isFile()) {
    const QString preload = command.environment.value(QStringLiteral("LD_PRELOAD"));
    options.extraEnvironment << QStringLiteral("LD_PRELOAD=") + options_.lineBufferLibrary +
                                    (preload.isEmpty() ? QString() : QStringLiteral(":") + preload)
                             << QStringLiteral("_STDBUF_O=L");
  }

  dlog(QStringLiteral("🚀 Starting torrent download process for: ") + name);
  QString error;
  QProcess* process = platform::ChildProcesses::shared().start(command.program, command.arguments, options, &error);
  if (!process) {
    dlog(QStringLiteral("🔍 DEBUG: Ended torrent operation after error for: ") + name);
    dlog(QStringLiteral("💥 Failed to start torrent process: ") + error);
    fail(item, QStringLiteral("Failed to start: ") + error, error);
    return false;
  }
  dlog(QStringLiteral("✅ Process started successfully with PID: ") + QString::number(process->processId()));
  // Stored in both the Run and the item; finished clears each one only while it still points at
  // this process.
  run.process = process;
  item->processTask = process;
  item->setStatus(Status::downloading);
  item->setStartTime(platform::Clock::current().now());
  item->startElapsedTimer();
  dlog(QStringLiteral("✅ Download item updated with process reference"));

  // The weak pointer skips handlers for a process already deleted. The captured generation lets
  // takeLines and finished recognise output from a superseded run.
  QPointer<QProcess> held(process);
  connect(process, &QProcess::readyReadStandardOutput, this, [this, held, id, generation] {
    if (held) readOutput(held, id, generation, false);
  });
  connect(process, &QProcess::readyReadStandardError, this, [this, held, id, generation] {
    if (held) readErrors(held, id, generation, false);
  });
  connect(process, &QProcess::finished, this, [this, held, id, generation](int code, QProcess::ExitStatus status) {
    if (held) finished(held, id, generation, code, status);
  });
  dlog(QStringLiteral("⏳ Waiting for torrent process to complete..."));
  return true;
}

// ---------------------------------------------------------------- watching

void TorrentRunner::startFileMonitoring(Run& run) {
  const model::DownloadItemPtr& item = run.item;
  // Watches both the support directory and the save folder for this name.
  manager::DravolinFileManager::shared().startMultiPathMonitoring(
      {TorrentPerformanceOptimizer::applicationSupportDirectory(),
       torrentLaunchPaths(item->savePath(), item->fileName()).saveFolder},
      item->fileName());
  // Only torrent records get the size-based progress timer.
  if (!item->isTorrent()) return;
  run.progressTimer = runTimer(run, &TorrentRunner::progressTick, kProgressTickMs);
}

std::shared_ptr<platform::Timer> TorrentRunner::runTimer(const Run& run, void (TorrentRunner::*tick)(const QUuid&, quint64),
                                                         int intervalMs) {
  const QUuid id = run.item->id();
  const quint64 generation = run.generation;
  auto timer = std::make_shared<platform::Timer>(platform::Clock::current());
  timer->onTimeout = [this, tick, id, generation] { (this->*tick)(id, generation); };
  timer->start(intervalMs);
  return timer;
}

void TorrentRunner::progressTick(const QUuid& id, quint64 generation) {
  Run* run = current(id, generation);
  if (!run) return;
  DownloadItem& item = *run->item;
  const Status status = item.status();
  // The timer stops itself once there is no view model or the record is completed, failed or
  // paused.
  if (!viewModel_ || status == Status::completed || status == Status::failed || status == Status::paused) {
    run->progressTimer->stop();
    return;
  }
  // Skipped until both sizes are known and positive, which also avoids dividing by zero.
  if (item.fileSize() <= 0 || item.downloadedSize() <= 0) return;
  const double p = static_cast<double>(item.downloadedSize()) / static_cast<double>(item.fileSize());
  if (item.isResuming()) {
    dlog(QStringLiteral("📊 Ignoring enhanced progress during resume: ") + percent(p) + QStringLiteral("%"));
    return;
  }
  // Example: 512 of 1024 bytes gives 0.5; against a stored 0.4995 the difference of 0.0005 is
  // within 0.001, so nothing changes. Values above 1 are clamped to 1.
  if (std::abs(p - item.progress()) <= 0.001) return;
  item.setProgress(std::min(p, 1.0));
  dlog(QStringLiteral("📊 Enhanced progress: ") + percent(p) + QStringLiteral("% (") +
       manager::DownloadManagerViewModel::formatBytes(item.downloadedSize()) + QStringLiteral("/") +
       manager::DownloadManagerViewModel::formatBytes(item.fileSize()) + QStringLiteral(")"));
}

void TorrentRunner::startMonitor(Run& run) { run.monitorTimer = runTimer(run, &TorrentRunner::monitorTick, kMonitorTickMs); }

void TorrentRunner::monitorTick(const QUuid& id, quint64 generation) {
  Run* run = current(id, generation);
  if (!run) return;
  const Status status = run->item->status();
  // Keeps ticking while downloading; any other status stops it, and only completion triggers the
  // cleanup.
  if (status == Status::downloading) return;
  run->monitorTimer->stop();
  if (status != Status::completed) return;
  const QString name = run->item->fileName();
  auto& files = manager::DravolinFileManager::shared();
  files.stopMonitoring(name);
  files.cleanupCompletedFiles(TorrentPerformanceOptimizer::applicationSupportDirectory(), name);
  dlog(QStringLiteral("✅ Torrent download completed: ") + name);
}

// ---------------------------------------------------------------- output and exit

std::optional<QString> TorrentRunner::takeLines(QProcess* process, QProcess::ProcessChannel channel, const QUuid& id,
                                                quint64 generation, bool atEnd) {
  process->setReadChannel(channel);
  // The channel is drained before the staleness check, so a stale process's buffered output is
  // discarded rather than left behind.
  const QByteArray bytes = process->readAll();
  Run* run = current(id, generation);
  // A run that is no longer the record's own, or that the program ended, is read and dropped.
  if (!run || run->endedByProgram) return std::nullopt;
  TorrentLineReader& reader = channel == QProcess::StandardOutput ? run->out : run->err;
  // Only complete lines come back; a trailing fragment waits for more bytes, or for atEnd, which
  // flushes it.
  QString text = reader.append(bytes);
  if (atEnd) text += reader.takeRest();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

void TorrentRunner::readOutput(QProcess* process, const QUuid& id, quint64 generation, bool atEnd) {
  const auto text = takeLines(process, QProcess::StandardOutput, id, generation, atEnd);
  if (!text) return;
  dlog(QStringLiteral("📤 Dravolin output: ") + *text);
  // The tool writes most of its own errors ("Exception: ...") here as well, routinely so (the DHT
  // table that every launch deletes, unreachable trackers while a web seed serves): they are not
  // read as error rows, and the exit status judges the run.
  handleOutputChunk(*runs_[id].item, *text);
}

void TorrentRunner::readErrors(QProcess* process, const QUuid& id, quint64 generation, bool atEnd) {
  const auto text = takeLines(process, QProcess::StandardError, id, generation, atEnd);
  if (!text) return;
  // Text is only returned when current() found the run, so this lookup hits the existing entry.
  const model::DownloadItemPtr item = runs_[id].item;
  const auto row = applyTorrentErrorOutput(*item, *text);
  // Rows that do not fail the download are applied to the item but trigger no save or
  // notification.
  if (!row || !row->failsDownload()) return;
  save();
  manager::ManagerServices::shared().notifications().notifyDownloadFailed(item, row->notificationMessage.value_or(QString()));
}

void TorrentRunner::finished(QProcess* process, const QUuid& id, quint64 generation, int exitCode,
                             QProcess::ExitStatus exitStatus) {
  // What the tool wrote before it ended is read first.
  readOutput(process, id, generation, true);
  // Standard output is flushed before standard error, each with atEnd set so trailing fragments
  // are included.
  readErrors(process, id, generation, true);
  // Balances the torrentOperationStarted call made when this process was launched.
  manager::ManagerServices::shared().processCleanup().torrentOperationEnded();

  // An exit by a signal is Qt's crash exit, whose code is the signal's number: never a success.
  const int status = exitStatus == QProcess::CrashExit ? (exitCode != 0 ? exitCode : -1) : exitCode;
  dlog(QStringLiteral("🏁 Torrent process completed with exit code: ") + QString::number(status));
  if (status != 0) {
    dlog(QStringLiteral("🔍 Analyzing exit code: ") + QString::number(status));
    dlog(QStringLiteral("📋 Error description: ") + torrentErrorDescription(status));
  } else {
    dlog(QStringLiteral("✅ Process completed successfully"));
  }

  Run& run = runs_[id];
  // A newer process already stored for the record is left in place.
  if (run.process == process) run.process = nullptr;
  if (run.item && run.item->processTask == process) run.item->processTask = nullptr;
  const bool isCurrent = run.generation == generation && run.item;
  // Example: a run ended by end() that exits with 15 is left alone, while one exiting 0 is still
  // judged complete. A stale generation is never judged.
  const bool judged = isCurrent && (status == 0 || !run.endedByProgram);
  if (judged) {
    judgeExit(run.item, status);
  } else {
    dlog(QStringLiteral("ℹ️ [TORRENT] Exit of an ended run left alone: ") + (run.item ? run.item->fileName() : QString()));
  }
  const model::DownloadItemPtr item = run.item;
  std::vector<std::function<void()>> whenEnded;
  // Swapped out before the callbacks run, so any callbacks they register land in the fresh vector
  // for the next run.
  whenEnded.swap(run.whenEnded);
  const bool relaunch = run.launchWhenEnded;
  run.launchWhenEnded = false;
  for (auto& done : whenEnded) {
    if (done) done();
  }
  emit runEnded(id);
  // The relaunch comes after runEnded, so listeners see the old run end before the new one starts.
  if (relaunch && item) launch(item);
}

void TorrentRunner::judgeExit(const model::DownloadItemPtr& item, int status) {
  item->setEndTime(platform::Clock::current().now());
  dlog(QStringLiteral("📅 Download end time recorded: ") + item->endTime()->toString(Qt::ISODate));
  if (status == 0) {
    item->setStatus(Status::completed);
    item->updateProgress(1.0);
    item->setDownloadSpeed(QStringLiteral("Complete"));
    item->setRemainingTime(QStringLiteral("00:00"));
    item->setUploadSpeed(QStringLiteral("0.000 KB"));
    item->setInstantSpeed(0);
    item->stopElapsedTimer();
    model::StatisticsManager::shared().recordDownload(*item);
    dlog(QStringLiteral("✅ Torrent download completed: ") + item->fileName());
    manager::ManagerServices::shared().notifications().notifyDownloadComplete(item);
  } else if (item->status() != Status::paused) {
    const QString description = torrentErrorDescription(status);
    item->setStatus(Status::failed);
    item->setErrorMessage(QStringLiteral("Torrent download failed with status: ") + QString::number(status));
    item->setInstantSpeed(0);
    item->stopElapsedTimer();
    dlog(QStringLiteral("❌ Torrent download failed with status: ") + QString::number(status));
    dlog(QStringLiteral("🔍 Error analysis: ") + description);
    dlog(QStringLiteral("💡 Suggestions: ") + torrentErrorSuggestion(status));
    manager::ManagerServices::shared().notifications().notifyDownloadFailed(
        item, QStringLiteral("Exit code: ") + QString::number(status) + QStringLiteral(" - ") + description);
  }
  save();
  dlog(QStringLiteral("💾 Download state saved"));
}

// ---------------------------------------------------------------- ending runs

void TorrentRunner::end(const QUuid& id, int firstSignal, int graceMs, std::function<void()> ended) {
  const auto it = runs_.find(id);
  QProcess* running = process(id);
  if (it == runs_.end() || !running) {
    // With no live process, the callback still runs, asynchronously, so callers can rely on being
    // called back.
    if (ended) platform::Dispatch::async(this, std::move(ended));
    return;
  }
  Run& run = it->second;
  // From now on takeLines drops this run's output, and finished does not judge a non-zero exit as
  // a failure.
  run.endedByProgram = true;
  if (ended) run.whenEnded.push_back(std::move(ended));
  // The registry signals the tool's process group now and kills it once the grace has passed on the
  // platform clock; the run's own exit handling runs `ended`.
  platform::ChildProcesses::shared().stop(running, firstSignal, graceMs);
}

void TorrentRunner::endAll(int firstSignal, int graceMs) {
  std::vector<QUuid> ids;
  for (const auto& [id, run] : runs_) {
    // Only records with a live process are collected and ended.
    if (process(id)) ids.push_back(id);
  }
  for (const QUuid& id : ids) end(id, firstSignal, graceMs);
}

}  // namespace torrent
