#pragma once

#include "model/DownloadItem.h"

#include <functional>
#include <memory>

namespace sources {
class QuickDownloadPresenter;
}

namespace app {

class Program;

// The program's windows, as the program asks for them. The interface layer builds them for the
// program (ui::ProgramWindows) and hands them over with Program::setViews; the program then routes
// every request for a window here. Each window of the program has its entry: one still to come
// does nothing until it is built.
class ProgramViews {
 public:
  virtual ~ProgramViews() = default;

  // Where the intake shows the quick-download window; null: nowhere.
  virtual sources::QuickDownloadPresenter* quickDownload() = 0;
  // The completion popup of a finished download.
  virtual void showCompletionPopup(const model::DownloadItemPtr& item) { (void)item; }
  // The settings window.
  virtual void showSettings() {}
  // The tray icon and its popover (asked for by ProgramOptions::tray): shown once the main window
  // has shown its first frame.
  virtual void showTray() {}
  // Calls `shown` once the main window has painted its first frame (or, when it is not shown as
  // the event loop comes round, then); views without a window call it at once.
  virtual void whenFirstFrameShown(std::function<void()> shown) { shown(); }
};

}  // namespace app
