#pragma once

#include "app/ProgramViews.h"

#include <memory>

namespace app {
class Program;
}

namespace manager {
class FileOpener;
}

namespace ui {

class CompletionWindowPresenter;
class MainWindow;
class QuickDownloadWindowController;

// The program's windows as the interface layer builds them for the program object: the main window
// over the program's download manager, the quick-download window and the completion popups. The
// windows still to come (the tray's popover, the settings window) are built here too, and answer
// the program through the entries of app::ProgramViews.
class ProgramWindows : public app::ProgramViews {
 public:
  // Applies the program's look and builds the windows (none is shown yet).
  explicit ProgramWindows(app::Program& program);
  ~ProgramWindows() override;

  sources::QuickDownloadPresenter* quickDownload() override;
  void showCompletionPopup(const model::DownloadItemPtr& item) override;

  MainWindow& mainWindow() const { return *window_; }
  QuickDownloadWindowController& quickDownloadWindow() const { return *quickDownload_; }
  CompletionWindowPresenter& completionPopups() const { return *completionPopups_; }

 private:
  app::Program& program_;
  std::unique_ptr<QuickDownloadWindowController> quickDownload_;
  std::unique_ptr<MainWindow> window_;
  // "Open" and "Folder" of the completion popups go to the desktop.
  std::unique_ptr<manager::FileOpener> fileOpener_;
  std::unique_ptr<CompletionWindowPresenter> completionPopups_;
};

}  // namespace ui
