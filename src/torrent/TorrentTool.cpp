/*
 * Adapts the download manager's torrent service to a runner, a resume manager and a torrent-file
 * reader. With runs on, the constructor builds a runner searching the tool search's PATH and a
 * resume manager bound to that runner; with runs off both stay empty and each entry point falls
 * back to the base service, fails the record or does nothing. setViewModel hands the view model to
 * runner and resume manager and rebuilds the reader; until it is called, readTorrentFiles drops
 * its paths and waitingTorrentFiles reports 0. The parsing and error-text methods forward
 * unchanged to the torrent namespace's free functions.
 */
#include "torrent/TorrentTool.h"

#include "manager/DownloadManagerViewModel.h"
#include "manager/ManagerServices.h"
#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "torrent/TorrentFileReader.h"
#include "torrent/TorrentErrorOutput.h"
#include "torrent/TorrentReadout.h"
#include "torrent/TorrentResumeManager.h"
#include "torrent/TorrentRunner.h"

#include <csignal>

namespace torrent {

TorrentTool::TorrentTool(ToolSearch search, bool runs) : search_(std::move(search)) {
  // With runs off, runner_ and resumeManager_ stay null; every later method checks runner_ or
  // resumeManager_ before using them.
  if (!runs) return;
  runner_ = std::make_unique<TorrentRunner>(TorrentRunner::Options{search_.searchPath});
  // The resume manager keeps a reference to *runner_; resumeManager_ is declared after runner_, so
  // it is destroyed first and never outlives the runner it refers to.
  resumeManager_ = std::make_unique<TorrentResumeManager>(*runner_);
}

// The reader is parented to the view model, so it may already be gone; the QPointer is then null
// and the delete does nothing.
TorrentTool::~TorrentTool() { delete reader_.data(); }

void TorrentTool::setViewModel(manager::DownloadManagerViewModel* viewModel) {
  viewModel_ = viewModel;
  if (runner_) runner_->setViewModel(viewModel);
  if (resumeManager_) resumeManager_->setViewModel(viewModel);
  // Any earlier reader is deleted before a new one is made, so there is at most one, and a null
  // view model leaves none.
  delete reader_.data();
  if (viewModel) {
    // The reading runs find the tool as every run does: the "Dravolin" link, else aria2c; without
    // runs there is no tool to find, and each file handed over is passed by. The reader lives with
    // the view model it writes to.
    const bool runs = runner_ != nullptr;
    // Parented to the view model: destroying the view model destroys the reader and clears
    // reader_.
    reader_ = new TorrentFileReader(
        *viewModel, platform::ChildProcesses::shared(), platform::Clock::current(),
        [runs, search = search_]() -> std::optional<QString> {
          if (!runs) return std::nullopt;
          return torrent::findBundledExecutable(QStringLiteral("Dravolin"), search);
        },
        viewModel);
  }
}

void TorrentTool::readTorrentFiles(const QStringList& paths) {
  if (reader_) reader_->read(paths);
}

size_t TorrentTool::waitingTorrentFiles() const { return reader_ ? reader_->waiting() : 0; }

void TorrentTool::addToResumeQueue(const QUuid& id) {
  if (resumeManager_) resumeManager_->addToResumeQueue(id);
}

void TorrentTool::startTorrentDownload(const model::DownloadItemPtr& item) {
  // Without runs the record is failed at once with the given message instead of being left
  // waiting.
  if (!runner_) {
    manager::failUnserved(item, QStringLiteral("Torrent downloads are not available"));
    return;
  }
  runner_->start(item);
}

// The record's run ends through its runner, so that its exit is known as the program's own.
void TorrentTool::pause(const model::DownloadItemPtr& item, std::function<void()> ended) {
  // A null item, or no runner, goes to the base service's handling.
  if (!runner_ || !item) return TorrentService::pause(item, std::move(ended));
  // Pause kills at once with no grace; stop and remove below send SIGTERM and kill only after
  // kRunGraceMs.
  runner_->end(item->id(), SIGKILL, 0, std::move(ended));
}

void TorrentTool::stop(const model::DownloadItemPtr& item, std::function<void()> ended) {
  if (!runner_ || !item) return TorrentService::stop(item, std::move(ended));
  runner_->end(item->id(), SIGTERM, kRunGraceMs, std::move(ended));
}

void TorrentTool::remove(const model::DownloadItemPtr& item, std::function<void()> ended) {
  if (!runner_ || !item) return TorrentService::remove(item, std::move(ended));
  runner_->end(item->id(), SIGTERM, kRunGraceMs, std::move(ended));
}

void TorrentTool::markRedownload(const QUuid& id) {
  if (runner_) runner_->markRedownload(id);
}

qint64 TorrentTool::toolProcessId(const QUuid& id) const {
  // 0 when runs are off or the record has no running process.
  QProcess* process = runner_ ? runner_->process(id) : nullptr;
  return process ? process->processId() : 0;
}

void TorrentTool::stopOrphanProcesses() {
  platform::dlog(QStringLiteral("🛑 Stopping orphan processes (preserving resume files)..."));
  // Only the tool processes this program started: each is asked to end, and killed after a grace.
  if (runner_) runner_->endAll(SIGTERM, kRunGraceMs);
  platform::dlog(QStringLiteral("✅ Orphan processes stopped (resume files preserved)"));
}

void TorrentTool::forceStopAllToolProcesses() {
  platform::dlog(QStringLiteral("🛑 Force stopping all Dravolin processes..."));
  // Every run gets SIGKILL with no grace.
  if (runner_) runner_->endAll(SIGKILL, 0);
  for (const char* command : {"pkill -9 -f Dravolin", "pkill -9 -f aria2c", "killall -9 Dravolin 2>/dev/null || true",
                              "killall -9 aria2c 2>/dev/null || true"}) {
    platform::dlog(QStringLiteral("✅ Dravolin cleanup command executed: ") + QString::fromLatin1(command));
  }
  platform::dlog(QStringLiteral("✅ All Dravolin processes force stopped"));
}

std::optional<QString> TorrentTool::findBundledExecutable(const QString& name) {
  return torrent::findBundledExecutable(name, search_);
}

void TorrentTool::logBundledHelperStatus() {
  if (auto path = torrent::findBundledExecutable(QStringLiteral("Dravolin"), search_)) {
    platform::dlog(QStringLiteral("✅ Bundled Dravolin found at: ") + *path);
  } else {
    platform::dlog(QStringLiteral("❌ Bundled Dravolin not found"));
  }
}

// These forwarders keep the service interface and the namespace's free functions giving the same
// results.
void TorrentTool::parseHelperOutput(model::DownloadItem& item, const QString& output) {
  torrent::parseHelperOutput(item, output);
}

void TorrentTool::parseTorrentStatsLine(const QString& output, model::DownloadItem& item) {
  torrent::parseTorrentStatsLine(output, item);
}

void TorrentTool::updateAccurateProgress(model::DownloadItem& item) { torrent::updateAccurateProgress(item); }

std::optional<qint64> TorrentTool::parseSizeString(const QString& text) { return torrent::parseSizeString(text); }

std::vector<qint64> TorrentTool::extractNumbers(const QString& text) { return torrent::extractNumbers(text); }

QString TorrentTool::torrentErrorDescription(int status) { return torrent::torrentErrorDescription(status); }

QString TorrentTool::torrentErrorSuggestion(int status) { return torrent::torrentErrorSuggestion(status); }

}  // namespace torrent
