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

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace ui {
namespace {

// Calls `shown` once after `window` has painted its first frame: the call is posted at a low
// priority during the frame's paint, so it runs once the whole frame has been painted and flushed
// and what else the paint queued has been handled. A window that is
// not shown when the event loop comes round, or not painted within two seconds (minimised on a
// desktop that paints no such window), has no first frame to wait for.
class FirstFrameWatch : public QObject {
 public:
  FirstFrameWatch(QWidget& window, std::function<void()> shown) : window_(window), shown_(std::move(shown)) {
    window_.installEventFilter(this);
    QTimer::singleShot(0, this, [this] {
      if (!window_.isVisible()) finish();
    });
    QTimer::singleShot(kLongestWaitMs, this, [this] { finish(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Paint && !painted_) {
      painted_ = true;
      QCoreApplication::postEvent(this, new QEvent(kPainted), Qt::LowEventPriority);
    }
    return false;
  }

  bool event(QEvent* event) override {
    if (event->type() != kPainted) return QObject::event(event);
    finish();
    return true;
  }

 private:
  static constexpr int kLongestWaitMs = 2000;
  static constexpr QEvent::Type kPainted = QEvent::User;

  void finish() {
    if (!shown_) return;
    window_.removeEventFilter(this);
    const std::function<void()> shown = std::move(shown_);
    shown_ = nullptr;
    shown();
  }

  QWidget& window_;
  std::function<void()> shown_;
  bool painted_ = false;
};

}  // namespace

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
  firstFrameWatch_.reset();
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

void ProgramWindows::whenFirstFrameShown(std::function<void()> shown) {
  firstFrameWatch_ = std::make_unique<FirstFrameWatch>(*window_, std::move(shown));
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
