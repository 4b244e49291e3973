/*
 * Builds the completion popup around one download record. The constructor creates the view and
 * gives it a callback that routes its button presses to handleAction. It then chooses between a
 * translucent window and an opaque one cut to the card's shape, depending on whether the desktop
 * composites. handleAction turns Open and Folder into calls on the view's static helpers with the
 * shared opener, and turns Close into close(), which deletes the window through WA_DeleteOnClose.
 */
#include "ui/windows/DownloadCompletionWindow.h"

#include "ui/windows/ModernButton.h"
#include "ui/windows/WindowCompositing.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QRegion>
#include <QScreen>

namespace ui {

DownloadCompletionWindow::DownloadCompletionWindow(model::DownloadItemPtr item, manager::FileOpener& opener,
                                                   const kit::AnimationSwitch& animations)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      item_(std::move(item)),
      opener_(opener),
      composited_(desktopComposites()) {
  setObjectName(QStringLiteral("downloadCompletionWindow"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(DownloadCompletionView::tr("Download Completed") + QStringLiteral(": ") + item_->fileName());
  setFixedSize(DownloadCompletionView::kWidth, DownloadCompletionView::kHeight);

  // The callback holds a guarded pointer, so a report that arrives after the window has been
  // destroyed finds it null and does nothing.
  QPointer<DownloadCompletionWindow> self(this);
  view_ = new DownloadCompletionView(
      item_, [self](DownloadCompletionAction action) { if (self) self->handleAction(action); }, animations, this);
  view_->move(0, 0);
  view_->setShadowsShown(composited_);
  if (composited_) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowOpacity(0.95);
  } else {
    // The card's rounded outline is flattened to an integer polygon; pixels outside it are not
    // part of the window, so no opaque strips show beside the card.
    setMask(QRegion(DownloadCompletionView::cardShape().toFillPolygon().toPolygon()));
    // While the card fades in, the opaque window beneath it is the card's darkest colour.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor::fromRgbF(0.08f, 0.08f, 0.12f));
    setPalette(dark);
    setAutoFillBackground(true);
  }
  // The keyboard starts on "Close": a key pressed out of habit never opens a file.
  view_->closeButton()->setFocus(Qt::OtherFocusReason);

  // With no primary screen the window keeps its default position.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) move(centredOrigin(screen->availableGeometry()));
}

DownloadCompletionWindow::~DownloadCompletionWindow() = default;

// Integer division centres the window, e.g. a work area at 0,0 of 1920 by 1040 gives (1920 - 500)
// / 2 = 710 and (1040 - 160) / 2 = 440.
QPoint DownloadCompletionWindow::centredOrigin(const QRect& available) {
  return QPoint(available.left() + (available.width() - DownloadCompletionView::kWidth) / 2,
                available.top() + (available.height() - DownloadCompletionView::kHeight) / 2);
}

void DownloadCompletionWindow::present() {
  show();
  raise();
  // The window manager may keep the keyboard where it is; that is its choice.
  activateWindow();
}

void DownloadCompletionWindow::handleAction(DownloadCompletionAction action) {
  switch (action) {
    case DownloadCompletionAction::open:
      DownloadCompletionView::openFile(*item_, opener_);
      break;
    case DownloadCompletionAction::openFolder:
      DownloadCompletionView::openFolder(*item_, opener_);
      break;
    case DownloadCompletionAction::close:
      // With WA_DeleteOnClose this deletes the window, so nothing after close() may touch its
      // members.
      close();
      break;
  }
}

void DownloadCompletionWindow::keyPressEvent(QKeyEvent* event) {
  // Esc closes even while a button has focus; every other key goes on to QWidget's default
  // handling.
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace ui
