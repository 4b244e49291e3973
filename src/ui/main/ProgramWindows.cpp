#include "ui/main/ProgramWindows.h"

#include "app/ApplicationShell.h"
#include "app/PerformanceManager.h"
#include "app/Program.h"
#include "app/UpdateManager.h"
#include "sources/DownloadIntake.h"
#include "ui/main/Appearance.h"
#include "ui/main/MainWindow.h"
#include "ui/sources/QuickDownloadWindowController.h"

namespace ui {

ProgramWindows::ProgramWindows(app::Program& program) : program_(program) {
  applyAppearance();
  quickDownload_ = std::make_unique<QuickDownloadWindowController>(program.intake().flow(), program.performance());
  window_ = std::make_unique<MainWindow>(program.viewModel(), program.listModel(), program.services());
  window_->setQuitAction([&program] { program.shell().requestQuit(); });
  window_->setCheckForUpdatesAction([&program] { program.updates().checkForUpdates(); });
}

ProgramWindows::~ProgramWindows() {
  // The main window before the quick-download window, as they were built in reverse.
  window_.reset();
  quickDownload_.reset();
}

sources::QuickDownloadPresenter* ProgramWindows::quickDownload() { return quickDownload_.get(); }

}  // namespace ui
