// Auto-save, the status monitor, the active count, and ending the download processes.
#include "manager/DownloadManagerViewModel.h"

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

int wholePercent(double progress) { return std::isfinite(progress) ? static_cast<int>(progress * 100) : 0; }

bool isRunning(const QPointer<QProcess>& process) {
  return process && platform::ChildProcesses::shared().isRunningChild(process.data());
}

// Interrupt now, terminate after `stepSeconds` if still running, kill after another step.
void escalate(QPointer<QProcess> process, double stepSeconds) {
  platform::ChildProcesses::shared().signal(process.data(), SIGINT);
  platform::Dispatch::asyncAfter(stepSeconds, nullptr, [process, stepSeconds] {
    if (!isRunning(process)) return;
    platform::ChildProcesses::shared().signal(process.data(), SIGTERM);
    platform::Dispatch::asyncAfter(stepSeconds, nullptr, [process] {
      if (isRunning(process)) platform::ChildProcesses::shared().signal(process.data(), SIGKILL);
    });
  });
}

}  // namespace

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
                   QString::number(wholePercent(item->progress())) + "%");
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
  statusMonitoringTimer->onTimeout = [this] {
    updatePerformanceState();
    checkTimers();
  };
  statusMonitoringTimer->start(15000);
  platform::dlog(QStringLiteral("🔄 Started status monitoring timer - checking every 15 seconds (optimized)"));
}

void DownloadManagerViewModel::updatePerformanceState() {
  int count = 0;
  for (const auto& item : downloads()) {
    if (item->status() == Status::downloading) ++count;
  }
  performanceManager().updateActiveDownloadCount(count);
  platform::dlog(QStringLiteral("📊 Active downloads: ") + QString::number(count) + QStringLiteral(", Performance mode: ") +
                 (performanceManager().isPerformanceModeEnabled() ? "true" : "false"));
  checkTimers();
}

void DownloadManagerViewModel::cleanupOrphanProcesses() {
  platform::dlog(QStringLiteral("⚠️ Stopping all download processes..."));
  for (const auto& item : downloads()) {
    if (!isRunning(item->processTask)) continue;
    platform::dlog(QStringLiteral("🛑 Stopping process: ") + item->fileName());
    escalate(item->processTask, 0.5);
    if (item->status() == Status::downloading) {
      item->setStatus(Status::paused);
      item->setWasManuallyPaused(false);
    }
  }
  platform::dlog(QStringLiteral("✅ All orphan processes cleaned"));
}

void DownloadManagerViewModel::stopAllDownloadProcesses() {
  platform::dlog(QStringLiteral("⚠️ Stopping all download processes (preserving resume files)..."));
  for (const auto& item : downloads()) {
    if (!isRunning(item->processTask)) continue;
    platform::dlog(QStringLiteral("🛑 Stopping process: ") + item->fileName());
    escalate(item->processTask, 1.0);
    if (item->status() == Status::downloading) {
      item->setStatus(Status::paused);
      item->setWasManuallyPaused(false);
    }
  }
  torrentResumeManager().stopOrphanProcesses();
}

}  // namespace manager
