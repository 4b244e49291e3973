/*
 * Drives the tray item for the whole run. setup waits, through StatusNotifierHostWait, for the
 * panel's watcher; only then does createStatusItem build the tray icon and its two-entry menu.
 * Meanwhile a one-second timer and the progress notification both lead to updateStatusItem, which
 * summarises the view model's downloads and sets the icon or tooltip only when what is shown has
 * changed. A primary click toggles a popover that is built anew for each opening, placed at the
 * pointer, and deleted later once it reports closed. link gives the registry a forwarder that
 * holds this controller only through a QPointer.
 */
#include "ui/windows/MenuBarStatus.h"

#include "app/MenuBarSummary.h"
#include "manager/DownloadManagerViewModel.h"
#include "model/NotificationNames.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/StatusNotifierHost.h"
#include "ui/windows/MenuBarPopover.h"
#include "ui/windows/MenuBarStatusPicture.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

namespace ui {
namespace {
namespace mb = app::menubar;

// Reaches the controller while it lives; the registry may outlive it.
class MenuBarLink : public manager::MenuBarService {
 public:
  explicit MenuBarLink(MenuBarStatus& status) : status_(&status) {}
  // Once the controller is destroyed the QPointer reads null, so a later setup call through the
  // registry is dropped instead of reaching freed memory.
  void setup(manager::DownloadManagerViewModel* viewModel) override {
    if (status_) status_->setup(viewModel);
  }

 private:
  QPointer<MenuBarStatus> status_;
};

// Gives the text for the log line written when the tray item is created. The switch covers each
// Reason; the empty return is reached only by a value outside the enumerators.
const char* reasonText(platform::StatusNotifierHostWait::Reason reason) {
  using Reason = platform::StatusNotifierHostWait::Reason;
  switch (reason) {
    case Reason::noSessionBus: return "no session bus";
    case Reason::watcherPresent: return "the panel's watcher is there";
    case Reason::watcherAppeared: return "the panel's watcher appeared";
    case Reason::fallback: return "no panel's watcher within 10 s";
  }
  return "";
}
}  // namespace

MenuBarStatus::MenuBarStatus(Actions actions, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), bus_(bus) {}

// The observer is removed first so that no progress notification can call into a controller being
// torn down. The open popover is held only through a QPointer, so it is deleted here; when none is
// open, delete gets null and does nothing.
MenuBarStatus::~MenuBarStatus() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  delete popover_.data();
}

std::unique_ptr<manager::MenuBarService> MenuBarStatus::link() { return std::make_unique<MenuBarLink>(*this); }

MenuBarPopover* MenuBarStatus::popover() const { return popover_; }

bool MenuBarStatus::isWaitingForPanel() const { return hostWait_ && hostWait_->isWaiting(); }

void MenuBarStatus::setup(manager::DownloadManagerViewModel* viewModel) {
  // A second call, even with another view model, keeps the first call's view model, wait, timer
  // and observer.
  if (setUp_) return;
  setUp_ = true;
  viewModel_ = viewModel;

  // The item: as soon as the panel can take it.
  platform::dlog(QStringLiteral("📊 Menu bar: waiting for the panel's tray"));
  hostWait_ = std::make_unique<platform::StatusNotifierHostWait>(
      bus_, [this](platform::StatusNotifierHostWait::Reason reason) {
        platform::dlog(QStringLiteral("📊 Menu bar: creating the tray item (") + QString::fromLatin1(reasonText(reason)) +
                       QLatin1Char(')'));
        createStatusItem();
      });

  // The refresh: every second, and after progress notifications (at most once per turn).
  updateTimer_ = std::make_unique<platform::Timer>(platform::Clock::current());
  updateTimer_->onTimeout = [this] { updateStatusItem(); };
  updateTimer_->start(kRefreshMs);
  platform::NotificationCenter::defaultCenter().addObserver(
      this, QString::fromLatin1(model::kDownloadProgressUpdated),
      [this](const platform::Notification&) { handleDownloadUpdate(); });
}

void MenuBarStatus::createStatusItem() {
  // Guards against a second tray item, menu and set of connections.
  if (statusItem_) return;
  menu_ = std::make_unique<QMenu>();
  connect(menu_->addAction(QStringLiteral("Show")), &QAction::triggered, this, [this] {
    if (actions_.showMainWindow) actions_.showMainWindow();
  });
  connect(menu_->addAction(QStringLiteral("Quit")), &QAction::triggered, this, [this] {
    if (actions_.quit) actions_.quit();
  });

  statusItem_ = std::make_unique<QSystemTrayIcon>();
  // The idle symbol is set before the first summary so the item never shows empty. It counts as an
  // icon change; the updateStatusItem call below swaps it for the picture if downloads already
  // run.
  statusItem_->setIcon(idleStatusIcon());
  shown_ = Shown::symbol;
  ++iconChanges_;
  toolTip_ = QStringLiteral("Dravolin");
  statusItem_->setToolTip(toolTip_);
  statusItem_->setContextMenu(menu_.get());
  connect(statusItem_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Only Trigger, a primary click, toggles the popover; the context menu set above covers the
    // secondary click, and other reasons are ignored.
    if (reason == QSystemTrayIcon::Trigger) togglePopover();
  });
  updateStatusItem();
  statusItem_->show();
}

void MenuBarStatus::handleDownloadUpdate() {
  // Coalesces bursts: ten notifications within one event-loop turn queue a single
  // updateStatusItem. The flag is cleared before the refresh runs, so a notification that arrives
  // during it queues another.
  if (refreshQueued_) return;
  refreshQueued_ = true;
  platform::Dispatch::async(this, [this] {
    refreshQueued_ = false;
    updateStatusItem();
  });
}

void MenuBarStatus::updateStatusItem() {
  // viewModel_ is a QPointer, so a destroyed view model stops the refreshes instead of being
  // dereferenced.
  if (!viewModel_ || !statusItem_) return;
  const mb::StatusSummary summary = mb::statusSummary(viewModel_->downloads());
  if (summary.idle()) {
    if (shown_ != Shown::symbol) {
      statusItem_->setIcon(idleStatusIcon());
      shown_ = Shown::symbol;
      // The last picture is dropped so that the next busy period always sets its first picture,
      // even one equal to the old one.
      picture_ = QImage();
      ++iconChanges_;
    }
  } else {
    QImage picture = makeStatusImage(summary.speed, summary.progress);
    // The picture is redrawn on every refresh but set only when the symbol was showing or its
    // pixels differ. At an unchanged speed and progress the tray icon is therefore not reset every
    // second, and iconChanges_ stays put.
    if (shown_ != Shown::picture || picture != picture_) {
      statusItem_->setIcon(QIcon(QPixmap::fromImage(picture)));
      picture_ = std::move(picture);
      shown_ = Shown::picture;
      ++iconChanges_;
    }
  }
  const QString toolTip = mb::statusToolTip(summary);
  // The tooltip follows the same rule: it is pushed only when its text differs from the last one
  // set.
  if (toolTip != toolTip_) {
    toolTip_ = toolTip;
    statusItem_->setToolTip(toolTip_);
  }
}

void MenuBarStatus::togglePopover() {
  if (popover_ && popover_->isVisible()) {
    closePopover();
  } else {
    showPopover();
  }
}

void MenuBarStatus::showPopover() {
  if (!viewModel_) return;
  // Any earlier popover is deleted first, so at most one exists.
  delete popover_.data();
  // Under Wayland the compositor places popups, and a popup needs a window it belongs to.
  QWidget* parent = nullptr;
  if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland")) && actions_.mainWindow) {
    parent = actions_.mainWindow();
  }
  // The close callback goes through closePopover; the resulting closed signal then schedules the
  // deletion.
  popover_ = new MenuBarPopover(*viewModel_, [this] { closePopover(); }, parent);
  MenuBarPopover* popover = popover_;
  // deleteLater defers the deletion until control returns to the event loop, so the popover is not
  // destroyed while it is still emitting its own signal. popover_ reads null once the deletion has
  // run.
  connect(popover, &MenuBarPopover::closed, this, [popover] { popover->deleteLater(); });
  // Re-placing on resize reuses the stored click point, so the popover stays anchored there when
  // its height changes between 200 and 300.
  connect(popover, &MenuBarPopover::resized, this, [this] { placePopover(); });
  // The tray item's place is not known under the status-notifier protocol: the popover opens at
  // the pointer, which has just clicked the item.
  popoverCursor_ = QCursor::pos();
  // The popover is placed before it is shown, so it never appears at a default spot first.
  placePopover();
  popover->show();
}

void MenuBarStatus::placePopover() {
  if (!popover_) return;
  // The screen under the click is preferred, then the primary screen. With no screen at all, the
  // popover's own size at the origin serves as the available area. popoverGeometry derives the
  // final rectangle from the click point, the size and that area.
  QScreen* screen = QGuiApplication::screenAt(popoverCursor_);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), popover_->size());
  popover_->setGeometry(mb::popoverGeometry(popoverCursor_, popover_->size(), available));
}

void MenuBarStatus::closePopover() {
  // Only closes the widget; the deletion follows from its closed signal.
  if (popover_) popover_->close();
}

}  // namespace ui
