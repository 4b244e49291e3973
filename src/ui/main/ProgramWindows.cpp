#include "ui/main/ProgramWindows.h"

#include "app/ApplicationShell.h"
#include "app/MainAppDelegate.h"
#include "app/PerformanceManager.h"
#include "app/Program.h"
#include "manager/DownloadManagerViewModel.h"
#include "app/UpdateManager.h"
#include "manager/DesktopFileOpener.h"
#include "sources/DownloadIntake.h"
#include "ui/main/Appearance.h"
#include "ui/main/MainWindow.h"
#include "ui/sources/QuickDownloadWindowController.h"
#include "ui/windows/CompletionWindowPresenter.h"
#include "ui/windows/MenuBarStatus.h"

namespace ui {

ProgramWindows::ProgramWindows(app::Program& program) : program_(program) {
  applyAppearance();
  quickDownload_ = std::make_unique<QuickDownloadWindowController>(program.intake().flow(), program.performance());
  window_ = std::make_unique<MainWindow>(program.viewModel(), program.listModel(), program.services());
  window_->setQuitAction([&program] { program.shell().requestQuit(); });
  window_->setCheckForUpdatesAction([&program] { program.updates().checkForUpdates(); });
  fileOpener_ = std::make_unique<manager::DesktopFileOpener>();
  completionPopups_ = std::make_unique<CompletionWindowPresenter>(*fileOpener_, program.performance());
}

ProgramWindows::~ProgramWindows() {
  // In the reverse of their building: the tray item (its popover may sit on the main window), the
  // completion popups, the main window, the quick-download window.
  tray_.reset();
  completionPopups_.reset();
  fileOpener_.reset();
  window_.reset();
  quickDownload_.reset();
}

sources::QuickDownloadPresenter* ProgramWindows::quickDownload() { return quickDownload_.get(); }

void ProgramWindows::showCompletionPopup(const model::DownloadItemPtr& item) {
  completionPopups_->showCompletionWindow(item);
}

void ProgramWindows::showSettings() {
  program_.delegate().activateMainWindow();
  program_.viewModel().showSettings.set(true);
}

void ProgramWindows::showTray() {
  if (tray_) return;
  app::Program& program = program_;
  MainWindow* window = window_.get();
  tray_ = std::make_unique<MenuBarStatus>(
      MenuBarStatus::Actions{[&program] { program.delegate().activateMainWindow(); },
                             [&program] { program.shell().requestQuit(); }, [window]() -> QWidget* { return window; }});
  // The view model sets the item up shortly after its start, through its menu-bar port.
  program.registerMenuBar(tray_->link());
}

}  // namespace ui
