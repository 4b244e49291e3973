/*
 * Gives scroll bars a quieter look and lets a style-drawn scroll bar be painted from a kept
 * picture instead of the style. makeThinScrollBar only sets a style sheet. KeptScrollBar drops its
 * picture on every event or slider change that can alter what the style draws. Its next paint then
 * goes through the style and queues takePicture, which renders the bar into a pixmap with drawing_
 * set, so that nested paint also goes through the style. Later paints only lay the picture down in
 * rows.
 */
#include "ui/kit/ScrollBars.h"

#include "ui/kit/Painting.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

namespace ui::kit {

void makeThinScrollBar(QScrollBar* bar) {
  // The arrow buttons get no height and the page areas stay transparent, so only the translucent
  // rounded handle shows, brighter under the pointer.
  bar->setStyleSheet(QStringLiteral(
      "QScrollBar:vertical { background: transparent; width: 10px; margin: 6px 2px 6px 0; }"
      "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 64); border-radius: 3px; min-height: 28px;"
      " margin: 0 1px; }"
      "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 110); }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
}

KeptScrollBar::KeptScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

// Only drops the kept picture; every event still goes on to QScrollBar, so behaviour is unchanged.
bool KeptScrollBar::event(QEvent* event) {
  switch (event->type()) {
    // What the style draws follows the pointer, the press, the state and the look.
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::EnabledChange:
    case QEvent::ActivationChange:
    case QEvent::WindowStateChange:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::Resize:
    case QEvent::ScreenChangeInternal:
      // With no picture, the next paint goes through the style and queues a fresh picture.
      picture_ = QPixmap();
      break;
    default:
      break;
  }
  return QScrollBar::event(event);
}

// Covers changes of range, value and orientation, which change what the bar shows without any of
// the events above.
void KeptScrollBar::sliderChange(SliderChange change) {
  picture_ = QPixmap();
  QScrollBar::sliderChange(change);
}

void KeptScrollBar::paintEvent(QPaintEvent* event) {
  // drawing_ is set while takePicture renders, because render() calls this method too. A picture
  // taken at ratio 1.0 on a bar now on a 2.0 screen is also redrawn by the style.
  if (drawing_ || picture_.isNull() || picture_.devicePixelRatio() != devicePixelRatioF()) {
    QScrollBar::paintEvent(event);
    // The picture is taken after this paint (the style cannot draw into it during one).
    if (!drawing_ && !takePending_) {
      takePending_ = true;
      QTimer::singleShot(0, this, &KeptScrollBar::takePicture);
    }
    return;
  }
  QPainter painter(this);
  // drawInRows lays the picture down a few rows at a time.
  drawInRows(painter, rect(), picture_);
}

void KeptScrollBar::takePicture() {
  takePending_ = false;
  // A hidden bar keeps no picture, so its next paint after showing goes through the style and
  // queues another take.
  if (!isVisible()) return;
  const qreal dpr = devicePixelRatioF();
  // The pixmap is sized in device pixels: a 10 × 300 bar at ratio 2 gives 20 × 600.
  QPixmap picture((QSizeF(size()) * dpr).toSize());
  picture.setDevicePixelRatio(dpr);
  picture.fill(Qt::transparent);
  drawing_ = true;
  // An empty region renders the whole bar. Without DrawWindowBackground, only the style's drawing
  // lands on the transparent fill.
  render(&picture, QPoint(), QRegion(), RenderFlags());
  drawing_ = false;
  picture_ = picture;
}

}  // namespace ui::kit
