/*
 * Hosts the quick-download view in a frameless, translucent, always-on-top tool window that is
 * built once with the controller and then reused. Each showWindow deletes the previous view and
 * makes a fresh one as the window's child, so every request starts from the view model's current
 * pending values. Every close path, whether from the view's callback or the window manager, passes
 * through the window's closeEvent to windowWillClose. That lets the view drop its pending values
 * unless they were handed over, while the window itself stays alive for the next show.
 */
#include "ui/sources/QuickDownloadWindowController.h"

#include "platform/Log.h"
#include "ui/sources/QuickDownloadView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace ui {

// The window itself: frameless and translucent, so the view's rounded panel is its whole face.
class QuickDownloadWindow : public QWidget {
 public:
  explicit QuickDownloadWindow(QuickDownloadWindowController& controller)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), controller_(controller) {
    setObjectName(QStringLiteral("quickDownloadWindow"));
    setWindowTitle(QString::fromLatin1(QuickDownloadWindowController::kTitle));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(QuickDownloadView::kWidth, QuickDownloadView::kHeight);
    // Centred once; afterwards it stays where the user leaves it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      // Places the window's centre on the primary screen's available centre; this is done only
      // here, so later shows keep any position the user dragged it to.
      move(screen->availableGeometry().center() - rect().center());
    }
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Tells the view before the base close runs, so windowClosing reaches the still-living view on
    // every close route.
    controller_.windowWillClose();
    QWidget::closeEvent(event);
  }

 private:
  QuickDownloadWindowController& controller_;
};

QuickDownloadWindowController::QuickDownloadWindowController(sources::AddDownloadFlow& flow,
                                                             const kit::AnimationSwitch& performance, QObject* parent)
    : QObject(parent), flow_(flow), performance_(performance), window_(std::make_unique<QuickDownloadWindow>(*this)) {}

QuickDownloadWindowController::~QuickDownloadWindowController() = default;

QWidget* QuickDownloadWindowController::window() const { return window_.get(); }

QuickDownloadView* QuickDownloadWindowController::view() const { return view_; }

void QuickDownloadWindowController::showWindow(manager::DownloadManagerViewModel& viewModel, bool activate) {
  viewModel_ = &viewModel;
  if (!window_) return;
  // A new request starts over with its own values.
  delete view_.data();
  // The view's own close path comes back through close(), so it takes the same route as a close
  // from the window manager.
  view_ = new QuickDownloadView(viewModel, flow_, performance_, [this] { close(); }, window_.get());
  view_->move(0, 0);
  view_->show();
  platform::dlog(QStringLiteral("🪟 Quick download window shown"));
  window_->show();
  window_->raise();
  // Without activation the window is shown and raised but keyboard focus stays where it was.
  if (activate) {
    window_->activateWindow();
    view_->setFocus();
  }
}

void QuickDownloadWindowController::close() {
  // Only a visible window is closed, so extra calls once it is off the screen do nothing.
  if (window_ && window_->isVisible()) window_->close();
}

void QuickDownloadWindowController::windowWillClose() {
  if (view_) view_->windowClosing();
}

}  // namespace ui
