/*
 * A self-painted QAbstractButton. sizeHint adds up text and symbol widths, the padding and room
 * for the shadow. paintEvent draws the body for the role, then a focus ring, then the symbol and
 * text centred together. Hover state comes from enter and leave events and only triggers repaints.
 */
#include "ui/kit/Button.h"

#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Painting.h"

#include <QPainter>

namespace ui::kit {

Button::Button(const QString& text, Role role, QWidget* parent) : QAbstractButton(parent), role_(role) {
  setText(text);
  setFont(systemFont(13, role == Role::plain ? QFont::Medium : QFont::DemiBold));
  setCursor(Qt::PointingHandCursor);
  // Takes focus by Tab only, so a click does not leave a focus ring behind.
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  // The height is fixed at sizeHint, while the width may stretch.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Button::setTextFont(const QFont& f) {
  setFont(f);
  // sizeHint depends on the font's metrics, so the layout must ask again.
  updateGeometry();
}

// Only the shadowed roles reserve 2 px below, which matches the shadow's 2 px offset in
// paintEvent.
QMargins Button::shadowRoom() const { return role_ == Role::primary || role_ == Role::destructive ? QMargins(0, 0, 0, 2) : QMargins(); }

QSize Button::sizeHint() const {
  const QFontMetrics metrics(font());
  int width = metrics.horizontalAdvance(text());
  int height = metrics.height();
  if (!symbol_.isEmpty()) {
    const int side = symbolSide(font().pixelSize());
    // The 6 px gap between symbol and text is added only when there is text.
    width += side + (text().isEmpty() ? 0 : 6);
    height = std::max(height, side);
  }
  // A fixed content height sets the whole button height, excluding shadow room. With padding 7/7,
  // a value of 32 leaves 18 inside, and the total comes back to 32.
  if (contentHeight_ > 0) height = contentHeight_ - padding_.top() - padding_.bottom();
  // For example, text 60 px wide and 16 px high with the default padding gives 88×30, and a
  // primary button grows that to 88×32.
  return QSize(width + padding_.left() + padding_.right(), height + padding_.top() + padding_.bottom())
      .grownBy(shadowRoom());
}

// Layouts may not squeeze the button below its natural size.
QSize Button::minimumSizeHint() const { return sizeHint(); }

void Button::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void Button::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void Button::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The body leaves out the shadow room, so the fill never covers the shadow's space.
  const QRectF body = QRectF(rect()).marginsRemoved(shadowRoom().toMarginsF());
  // Scaling only changes the painting, about the body's centre; the geometry stays put.
  if (scale_ != 1.0) {
    painter.translate(body.center());
    painter.scale(scale_, scale_);
    painter.translate(-body.center());
  }
  const qreal radius = radius_ < 0 ? body.height() / 2 : radius_;
  // Inset by half a pixel so the 0.5 px outline falls on whole pixels.
  const QPainterPath shape = roundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius);
  const bool down = isDown();
  // This dims everything painted after it, including the text.
  if (!isEnabled()) painter.setOpacity(0.45);

  QColor textColor = Qt::white;
  switch (role_) {
    case Role::primary:
    case Role::destructive: {
      const QColor base = role_ == Role::primary ? SystemColor::accent() : SystemColor::red();
      // Hovering lightens the colour by 12% and pressing darkens it by 15%. Pressing wins while
      // hovered.
      const QColor top = hovered_ && !down ? base.lighter(112) : (down ? base.darker(115) : base);
      shadow_.draw(painter, shape, withOpacity(base, 0.3), 4, QPointF(0, 2), true);
      // The fill fades from the state colour to the same colour at 80% opacity.
      const QList<QColor> stops{top, withOpacity(top, 0.8)};
      painter.fillPath(shape, horizontalGradient_
                                  ? linearGradient(QPointF(body.left(), body.center().y()),
                                                   QPointF(body.right(), body.center().y()), stops)
                                  : verticalGradient(body, stops));
      painter.setPen(QPen(QColor(255, 255, 255, 51), 0.5));
      painter.drawPath(shape);
      break;
    }
    case Role::secondary: {
      // The white fill's alpha steps up from 15 at rest to 26 on hover and 36 when pressed.
      painter.fillPath(shape, QColor(255, 255, 255, down ? 36 : (hovered_ ? 26 : 15)));
      painter.setPen(QPen(QColor(255, 255, 255, 26), 1));
      painter.drawPath(shape);
      textColor = SystemColor::primary();
      break;
    }
    case Role::plain:
      textColor = hovered_ ? SystemColor::primary() : SystemColor::secondary();
      break;
  }
  if (hasFocus()) {
    painter.setPen(QPen(withOpacity(SystemColor::accent(), 0.8), 2));
    painter.setBrush(Qt::NoBrush);
    // The focus ring sits 1 px inside the body so the 2 px pen is not clipped.
    painter.drawPath(roundedRect(body.adjusted(1, 1, -1, -1), radius));
  }

  const QFontMetrics metrics(font());
  const int side = symbol_.isEmpty() ? 0 : symbolSide(font().pixelSize());
  const int gap = side > 0 && !text().isEmpty() ? 6 : 0;
  const qreal contentWidth = side + gap + metrics.horizontalAdvance(text());
  // Symbol, gap and text are centred as one group. For example, a 16 px symbol, a 6 px gap and 60
  // px of text start 41 px left of centre.
  qreal x = body.center().x() - contentWidth / 2;
  if (side > 0) {
    drawSymbol(painter, symbol_, QRectF(x, body.center().y() - side / 2.0, side, side), textColor);
    x += side + gap;
  }
  painter.setFont(font());
  painter.setPen(textColor);
  // The text is left-aligned from x, so it keeps the position computed for the centred group.
  painter.drawText(QRectF(x, body.top(), body.right() - x, body.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace ui::kit
