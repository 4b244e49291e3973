#pragma once

#include "app/ProgramViews.h"

#include <memory>

namespace app {
class Program;
}

namespace ui {

class MainWindow;
class QuickDownloadWindowController;

// The program's windows as the interface layer builds them for the program object: the main window
// over the program's download manager and the quick-download window. The windows still to come
// (the tray's popover, the completion popup, the settings window) are built here too, and answer
// the program through the entries of app::ProgramViews.
class ProgramWindows : public app::ProgramViews {
 public:
  // Applies the program's look and builds the windows (none is shown yet).
  explicit ProgramWindows(app::Program& program);
  ~ProgramWindows() override;

  sources::QuickDownloadPresenter* quickDownload() override;

  MainWindow& mainWindow() const { return *window_; }
  QuickDownloadWindowController& quickDownloadWindow() const { return *quickDownload_; }

 private:
  app::Program& program_;
  std::unique_ptr<QuickDownloadWindowController> quickDownload_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace ui
