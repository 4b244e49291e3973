#pragma once

#include "manager/ports/NeighbourServices.h"
#include "manager/ports/ShellServices.h"

#include <memory>

namespace manager {

// A download whose kind nothing here can serve yet ends failed with the reason, never stuck.
void failUnserved(const model::DownloadItemPtr& item, const QString& reason);

// The services of neighbouring parts of the program that the download manager calls. The
// application registers its implementations at start-up; until then each slot holds a stand-in
// that does nothing (and answers "no", "none" or 0).
class ManagerServices {
 public:
  static ManagerServices& shared();

  NotificationService& notifications() { return *notifications_; }
  PerformanceService& performance() { return *performance_; }
  ProcessCleanupService& processCleanup() { return *processCleanup_; }
  ConnectivityService& connectivity() { return *connectivity_; }
  LaunchRequestBuffer& launchRequests() { return *launchRequests_; }
  BrowserIntegrationService& browser() { return *browser_; }
  TorrentService& torrents() { return *torrents_; }
  IntakeService& intake() { return *intake_; }
  MenuBarService& menuBar() { return *menuBar_; }

  void setNotifications(std::unique_ptr<NotificationService> s) { replace(notifications_, std::move(s)); }
  void setPerformance(std::unique_ptr<PerformanceService> s) { replace(performance_, std::move(s)); }
  void setProcessCleanup(std::unique_ptr<ProcessCleanupService> s) { replace(processCleanup_, std::move(s)); }
  void setConnectivity(std::unique_ptr<ConnectivityService> s) { replace(connectivity_, std::move(s)); }
  void setLaunchRequests(std::unique_ptr<LaunchRequestBuffer> s) { replace(launchRequests_, std::move(s)); }
  void setBrowser(std::unique_ptr<BrowserIntegrationService> s) { replace(browser_, std::move(s)); }
  void setTorrents(std::unique_ptr<TorrentService> s) { replace(torrents_, std::move(s)); }
  void setIntake(std::unique_ptr<IntakeService> s) { replace(intake_, std::move(s)); }
  void setMenuBar(std::unique_ptr<MenuBarService> s) { replace(menuBar_, std::move(s)); }

  // Puts every slot back to its stand-in (tests).
  void reset();

 private:
  ManagerServices();
  template <typename T>
  void replace(std::unique_ptr<T>& slot, std::unique_ptr<T> s) {
    if (s) slot = std::move(s);
  }

  std::unique_ptr<NotificationService> notifications_;
  std::unique_ptr<PerformanceService> performance_;
  std::unique_ptr<ProcessCleanupService> processCleanup_;
  std::unique_ptr<ConnectivityService> connectivity_;
  std::unique_ptr<LaunchRequestBuffer> launchRequests_;
  std::unique_ptr<BrowserIntegrationService> browser_;
  std::unique_ptr<TorrentService> torrents_;
  std::unique_ptr<IntakeService> intake_;
  std::unique_ptr<MenuBarService> menuBar_;
};

}  // namespace manager
