// Auto-save, the status monitor, the active count, and ending the download processes.
#include "manager/DownloadManagerViewModel.h"

#include "manager/ViewModelSupport.h"

#include "model/StorageManager.h"
#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"

#include <QPointer>

#include <cmath>
#include <csignal>

namespace manager {

using Status = model::DownloadItem::Status;

namespace {

// Interrupt now, terminate after `stepSeconds` if still running, kill after another step.
void escalate(QPointer<QProcess> process, double stepSeconds) {
  // With a step of 0.5 s the kill comes at 1 s at the latest; each later step first checks through
  // the QPointer that the child still runs, and the null context keeps the steps going without the
  // view model.
  platform::ChildProcesses::shared().signal(process.data(), SIGINT);
  platform::Dispatch::asyncAfter(stepSeconds, nullptr, [process, stepSeconds] {
    if (!isRunningChild(process)) return;
    platform::ChildProcesses::shared().signal(process.data(), SIGTERM);
    platform::Dispatch::asyncAfter(stepSeconds, nullptr, [process] {
      if (isRunningChild(process)) platform::ChildProcesses::shared().signal(process.data(), SIGKILL);
    });
  });
}

}  // namespace

// Records that are downloading or waiting count as active; with none, nothing is written. Progress
// above 1.0 is clamped, for example 1.02 becomes 1.0, before the list is written straight to the
// store and the defaults flushed.
void DownloadManagerViewModel::autoSaveActiveDownloads() {
  std::vector<model::DownloadItemPtr> active;
  for (const auto& item : downloads()) {
    if (item->status() == Status::downloading || item->status() == Status::waiting) active.push_back(item);
  }
  if (active.empty()) return;
  platform::dlog(QStringLiteral("💾 Auto-saving ") + QString::number(active.size()) + QStringLiteral(" active downloads..."));
  for (const auto& item : active) {
    if (item->status() != Status::downloading) continue;
    platform::dlog(QStringLiteral("💾 [AUTO-SAVE] Keeping exact progress for ") + item->fileName() + ": " +
                   percentText(item->progress()) + "%");
    if (item->progress() > 1.0) {
      item->setProgress(1.0);
      platform::dlog(QStringLiteral("⚠️ [PROGRESS LIMIT] Progress was > 100%, limiting to 100%"));
    }
  }
  storageManager.saveDownloads(downloads());
  platform::Defaults::standard().synchronize();
  platform::dlog(QStringLiteral("✅ Auto-save completed for active downloads"));
}

void DownloadManagerViewModel::startStatusMonitoringTimer() {
  statusMonitoringTimer = std::make_unique<platform::Timer>(platform::Clock::current());
  // Each tick reconciles the running places with the records and rechecks the timers.
  statusMonitoringTimer->onTimeout = [this] {
    updatePerformanceState();
    checkTimers();
  };
  statusMonitoringTimer->start(15000);
  platform::dlog(QStringLiteral("🔄 Started status monitoring timer - checking every 15 seconds (optimized)"));
}

// Interrupts the running process of every record, with the escalation of `stepSeconds` steps,
// and pauses the records that were downloading.
void DownloadManagerViewModel::interruptDownloadProcesses(double stepSeconds) {
  for (const auto& item : downloads()) {
    // Only records with a running child are touched; a waiting record keeps its status, a
    // downloading one becomes paused with the manual flag cleared.
    if (!isRunningChild(item->processTask)) continue;
    platform::dlog(QStringLiteral("🛑 Stopping process: ") + item->fileName());
    escalate(item->processTask, stepSeconds);
    if (item->status() == Status::downloading) {
      item->setStatus(Status::paused);
      item->setWasManuallyPaused(false);
    }
  }
}

void DownloadManagerViewModel::cleanupOrphanProcesses() {
  platform::dlog(QStringLiteral("⚠️ Stopping all download processes..."));
  // Half-second steps: SIGKILL comes at most 1 s after the interrupt.
  interruptDownloadProcesses(0.5);
  platform::dlog(QStringLiteral("✅ All orphan processes cleaned"));
}

void DownloadManagerViewModel::stopAllDownloadProcesses() {
  platform::dlog(QStringLiteral("⚠️ Stopping all download processes (preserving resume files)..."));
  // One-second steps give each child up to 2 s before SIGKILL; the torrent helper's orphans are
  // stopped as well.
  interruptDownloadProcesses(1.0);
  torrentResumeManager().stopOrphanProcesses();
}

}  // namespace manager
