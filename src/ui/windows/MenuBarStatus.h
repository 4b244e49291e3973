#pragma once

#include "manager/ports/NeighbourServices.h"

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace platform {
class StatusNotifierHostWait;
class Timer;
}  // namespace platform

namespace ui {

class MenuBarPopover;

// The program's item in the panel's tray for the whole run. While nothing downloads it shows the
// symbol "arrow.down.circle"; while downloads run, a small picture of their summed speed and mean
// progress, refreshed every second and after progress notifications. A primary click opens or
// closes the popover of running downloads; its menu holds "Show" (the main window) and "Quit".
//
// The tray icon is created only once the panel can take it (see StatusNotifierHostWait): no tray
// call of Qt's is made before.
class MenuBarStatus : public QObject, public manager::MenuBarService {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> showMainWindow;  // shows and raises the main window
    std::function<void()> quit;            // the program's quit path
    std::function<QWidget*()> mainWindow;  // the popover's transient parent where one is needed
  };
  static constexpr int kRefreshMs = 1000;

  // `bus` is where the panel's watcher is looked for (the session bus).
  explicit MenuBarStatus(Actions actions, const QDBusConnection& bus = QDBusConnection::sessionBus(),
                         QObject* parent = nullptr);
  ~MenuBarStatus() override;

  // Once per process; later calls do nothing.
  void setup(manager::DownloadManagerViewModel* viewModel) override;
  // A service for the download manager's registry that reaches this controller while it lives.
  std::unique_ptr<manager::MenuBarService> link();

  void updateStatusItem();
  void togglePopover();
  void showPopover();
  void closePopover();

  // What the item shows (tests and tools).
  QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
  QMenu* contextMenu() const { return menu_.get(); }
  MenuBarPopover* popover() const;
  bool showsPicture() const { return shown_ == Shown::picture; }
  const QImage& picture() const { return picture_; }
  bool isWaitingForPanel() const;
  // How many times the icon was set (a refresh that changes nothing sets none).
  int iconChanges() const { return iconChanges_; }

 private:
  void createStatusItem();
  void handleDownloadUpdate();
  void placePopover();

  enum class Shown { nothing, symbol, picture };
  Actions actions_;
  QDBusConnection bus_;
  QPointer<manager::DownloadManagerViewModel> viewModel_;
  bool setUp_ = false;
  std::unique_ptr<platform::StatusNotifierHostWait> hostWait_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> statusItem_;
  QPointer<MenuBarPopover> popover_;
  QPoint popoverCursor_;
  std::unique_ptr<platform::Timer> updateTimer_;
  bool refreshQueued_ = false;
  Shown shown_ = Shown::nothing;
  QImage picture_;
  QString toolTip_;
  int iconChanges_ = 0;
};

}  // namespace ui
