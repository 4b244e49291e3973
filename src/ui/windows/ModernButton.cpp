/*
 * Draws and drives the completion popup's rounded button. ModernButtonStyle picks the fill,
 * outline and shadow colours from its two flags. ModernButton paints them inside its kRoom
 * margins, shrinking and darkening with an animated pressed amount that follows Qt's pressed and
 * released signals. Focus gained through Tab or Backtab turns on a ring, and Return or Enter
 * clicks the button.
 */
#include "ui/windows/ModernButton.h"

#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

// The colour with `delta` added to its red, green and blue (a change of brightness).
QColor brightened(const QColor& color, double delta) {
  // Each channel is clamped to 0..1: darkening a 0.05 channel by 0.1 gives 0, not a negative
  // value. Alpha passes through unchanged.
  auto shift = [delta](float c) { return static_cast<float>(std::clamp(c + delta, 0.0, 1.0)); };
  return QColor::fromRgbF(shift(color.redF()), shift(color.greenF()), shift(color.blueF()), color.alphaF());
}

}  // namespace

QColor ModernButtonStyle::fill() const {
  if (isPrimary) return withOpacity(SystemColor::cyan(), 0.8);
  if (isDanger) return withOpacity(SystemColor::red(), 0.8);
  return withOpacity(Qt::white, 0.1);
}

QColor ModernButtonStyle::outline() const {
  if (isPrimary) return Qt::transparent;
  if (isDanger) return withOpacity(QColor::fromRgbF(1.0f, 0.4f, 0.4f), 0.3);
  return withOpacity(Qt::white, 0.2);
}

QColor ModernButtonStyle::shadowColor() const {
  return isPrimary ? withOpacity(SystemColor::cyan(), 0.3) : withOpacity(Qt::black, 0.2);
}

QFont ModernButtonStyle::labelFont() { return kit::systemFont(11, QFont::Medium); }

QSize ModernButtonStyle::bodySize(const QString& label) {
  const QFontMetrics metrics(labelFont());
  return QSize(metrics.horizontalAdvance(label) + 24, metrics.height() + 12);
}

ModernButton::ModernButton(const QString& text, ModernButtonStyle style, const kit::AnimationSwitch& animations,
                           QWidget* parent)
    : QAbstractButton(parent), style_(style), pressed_(this, animations, 0.0, [this] { update(); }) {
  setText(text);
  setFont(ModernButtonStyle::labelFont());
  // TabFocus keeps mouse clicks from taking focus; only Tab and Backtab move it here.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Both directions take the same 0.1 s ease, so a quick click animates down and back up from
  // wherever the value stands.
  connect(this, &QAbstractButton::pressed, this, [this] { pressed_.animateTo(1.0, kit::Timing::easeInOut(0.1)); });
  connect(this, &QAbstractButton::released, this, [this] { pressed_.animateTo(0.0, kit::Timing::easeInOut(0.1)); });
}

// A body of 80 by 30 gives a hint of 88 by 40: kRoom adds 4 + 4 across and 4 + 6 down.
QSize ModernButton::sizeHint() const { return ModernButtonStyle::bodySize(text()).grownBy(kRoom); }

void ModernButton::setPaintOpacity(double opacity) {
  // An unchanged opacity skips the repaint; entrance animations may set the same value many times.
  if (opacity == opacity_) return;
  opacity_ = opacity;
  update();
}

void ModernButton::keyPressEvent(QKeyEvent* event) {
  // An auto-repeated Return is ignored, so holding the key clicks once. Other keys, Space among
  // them, go to QAbstractButton.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void ModernButton::focusInEvent(QFocusEvent* event) {
  // Focus from a mouse, a window activation or code leaves keyboardFocus_ false, so only Tab and
  // Backtab show the ring.
  keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  QAbstractButton::focusInEvent(event);
  update();
}

void ModernButton::focusOutEvent(QFocusEvent* event) {
  keyboardFocus_ = false;
  QAbstractButton::focusOutEvent(event);
  update();
}

void ModernButton::paintEvent(QPaintEvent*) {
  // A fully faded button paints nothing at all, shadow included.
  if (opacity_ <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(std::clamp(opacity_, 0.0, 1.0));
  // p stays within 0..1. The body is scaled about its centre, so at p = 1 it shrinks to 0.96 in
  // place instead of toward the top-left corner.
  const double p = std::clamp(pressed_.value(), 0.0, 1.0);
  const QRectF body = QRectF(bodyRect());
  const qreal scale = 1.0 - 0.04 * p;
  painter.translate(body.center());
  painter.scale(scale, scale);
  painter.translate(-body.center());

  // delta runs from 0 to -0.1, darkening the shadow, fill, outline and label together.
  const double delta = -0.1 * p;
  const QPainterPath shape = kit::roundedRect(body, 6);
  // The shadow tightens and rises as p grows. Its radius, lround(3 - p), stays 3 up to p = 0.5,
  // because 2.5 rounds away from zero, and is 2 beyond that. Its offset goes from 2 px down to 1
  // px.
  const int shadowRadius = static_cast<int>(std::lround(3 - p));
  shadow_.draw(painter, shape, brightened(style_.shadowColor(), delta), shadowRadius, QPointF(0, 2 - p));
  painter.fillPath(shape, brightened(style_.fill(), delta));
  // A fully transparent outline, as on primary buttons, is not stroked. The half-pixel inset with
  // radius 5.5 keeps the 1 px line inside the 6-radius body.
  if (const QColor line = style_.outline(); line.alpha() > 0) {
    painter.setPen(QPen(brightened(line, delta), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(kit::roundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 5.5));
  }
  painter.setPen(brightened(Qt::white, delta));
  painter.setFont(font());
  painter.drawText(body, Qt::AlignCenter | Qt::TextSingleLine, text());

  // The ring lies 2.5 px outside the body, inside the room kRoom keeps, so it is not clipped by
  // the widget's edge.
  if (showsFocusRing()) {
    painter.setPen(QPen(withOpacity(Qt::white, 0.85), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(kit::roundedRect(body.adjusted(-2.5, -2.5, 2.5, 2.5), 8.5));
  }
}

}  // namespace ui
