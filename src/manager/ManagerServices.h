#pragma once

#include "manager/ports/NeighbourServices.h"
#include "manager/ports/ShellServices.h"

#include <QPointer>

#include <memory>

namespace manager {

// A download whose kind nothing here can serve yet ends failed with the reason, never stuck.
void failUnserved(const model::DownloadItemPtr& item, const QString& reason);

// The services of neighbouring parts of the program that the download manager calls. The
// program object (app::Program) registers its implementations when it is built and puts the
// stand-ins back when it goes; until then each slot holds a stand-in that does nothing (and
// answers "no", "none" or 0). A slot shares its service with whoever registered it.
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

  void setNotifications(std::shared_ptr<NotificationService> s) { replace(notifications_, std::move(s)); }
  void setPerformance(std::shared_ptr<PerformanceService> s) { replace(performance_, std::move(s)); }
  void setProcessCleanup(std::shared_ptr<ProcessCleanupService> s) { replace(processCleanup_, std::move(s)); }
  void setConnectivity(std::shared_ptr<ConnectivityService> s) { replace(connectivity_, std::move(s)); }
  void setLaunchRequests(std::shared_ptr<LaunchRequestBuffer> s) { replace(launchRequests_, std::move(s)); }
  void setBrowser(std::shared_ptr<BrowserIntegrationService> s) { replace(browser_, std::move(s)); }
  void setTorrents(std::shared_ptr<TorrentService> s) { replace(torrents_, std::move(s)); }
  void setIntake(std::shared_ptr<IntakeService> s) { replace(intake_, std::move(s)); }
  // A menu bar registered after the view model's set-up moment (the tray item is built once the
  // window has shown, which a slow start can put later) is set up for that view model at once.
  void setMenuBar(std::shared_ptr<MenuBarService> s);
  // Sets the registered menu bar up for `viewModel`, and any registered later.
  void setupMenuBar(DownloadManagerViewModel* viewModel);

  // Puts every slot back to its stand-in (tests).
  void reset();

 private:
  ManagerServices();
  template <typename T>
  void replace(std::shared_ptr<T>& slot, std::shared_ptr<T> s) {
    if (s) slot = std::move(s);
  }

  std::shared_ptr<NotificationService> notifications_;
  std::shared_ptr<PerformanceService> performance_;
  std::shared_ptr<ProcessCleanupService> processCleanup_;
  std::shared_ptr<ConnectivityService> connectivity_;
  std::shared_ptr<LaunchRequestBuffer> launchRequests_;
  std::shared_ptr<BrowserIntegrationService> browser_;
  std::shared_ptr<TorrentService> torrents_;
  std::shared_ptr<IntakeService> intake_;
  std::shared_ptr<MenuBarService> menuBar_;
  QPointer<DownloadManagerViewModel> menuBarViewModel_;
};

}  // namespace manager
