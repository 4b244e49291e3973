#pragma once

#include "app/ProgramViews.h"

#include <QObject>

#include <functional>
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
class MenuBarStatus;
class QuickDownloadWindowController;

// The program's windows as the interface layer builds them for the program object: the main window
// over the program's download manager, the quick-download window, the completion popups and, when
// the program asks for it, the tray item with its popover, and the settings sheet over the main
// window. They answer the program through the entries of app::ProgramViews.
class ProgramWindows : public app::ProgramViews {
 public:
  // Applies the program's look and builds the windows (none is shown yet).
  explicit ProgramWindows(app::Program& program);
  ~ProgramWindows() override;

  sources::QuickDownloadPresenter* quickDownload() override;
  void showCompletionPopup(const model::DownloadItemPtr& item) override;
  // Brings up the main window with the settings sheet over it.
  void showSettings() override;
  // Builds the tray item (once) and registers it as the download manager's menu bar.
  void showTray() override;
  void whenFirstFrameShown(std::function<void()> shown) override;

  MainWindow& mainWindow() const { return *window_; }
  QuickDownloadWindowController& quickDownloadWindow() const { return *quickDownload_; }
  CompletionWindowPresenter& completionPopups() const { return *completionPopups_; }
  // The tray item; null until showTray.
  MenuBarStatus* tray() const { return tray_.get(); }

 private:
  app::Program& program_;
  std::unique_ptr<QuickDownloadWindowController> quickDownload_;
  std::unique_ptr<MainWindow> window_;
  // "Open" and "Folder" of the completion popups go to the desktop.
  std::unique_ptr<manager::FileOpener> fileOpener_;
  std::unique_ptr<CompletionWindowPresenter> completionPopups_;
  std::unique_ptr<MenuBarStatus> tray_;
  std::unique_ptr<QObject> firstFrameWatch_;
};

}  // namespace ui
