/*
 * Defines card looks and a widget that paints one behind its layout. CardStyle holds the shape,
 * fill, outline, shadow and padding, with presets for alerts and sheets. CardFrame turns the
 * shadow's reach plus the padding into contents margins, so child widgets sit inside the card.
 * Painting draws the cached shadow first and then paintCard, which subclasses may extend.
 */
#include "ui/kit/CardFrame.h"

#include "ui/kit/Colors.h"

#include <QLayout>
#include <QPainter>

namespace ui::kit {

CardStyle CardStyle::alert() {
  CardStyle style;
  style.radius = 16;
  style.stroke = QColor(255, 255, 255, 31);
  style.shadow = QColor(0, 0, 0, 110);
  style.shadowRadius = 30;
  style.shadowOffset = QPointF(0, 14);
  style.padding = QMargins(24, 22, 24, 20);
  return style;
}

CardStyle CardStyle::sheet() {
  CardStyle style;
  style.radius = 12;
  style.fill = QColor(36, 36, 40, 250);
  style.stroke = QColor(255, 255, 255, 26);
  style.strokeWidth = 1;
  style.shadow = QColor(0, 0, 0, 102);
  style.shadowRadius = 24;
  style.shadowOffset = QPointF(0, 10);
  style.padding = QMargins(22, 20, 22, 18);
  return style;
}

CardFrame::CardFrame(const CardStyle& style, QWidget* parent) : QWidget(parent), style_(style) {
  // An unset brush stands for the floating material, which is filled in here and again in
  // setStyle.
  if (style_.fill.style() == Qt::NoBrush) style_.fill = Material::floating();
  setAttribute(Qt::WA_TranslucentBackground);
  applyMargins();
}

void CardFrame::setStyle(const CardStyle& style) {
  style_ = style;
  if (style_.fill.style() == Qt::NoBrush) style_.fill = Material::floating();
  // Drops the shadow cache, since the shape and colours it was drawn for may have changed.
  shadow_.clear();
  applyMargins();
  update();
}

QMargins CardFrame::shadowRoom() const {
  // A fully transparent shadow needs no room.
  if (style_.shadow.alpha() == 0) return {};
  const int r = style_.shadowRadius;
  const int dx = static_cast<int>(std::ceil(std::abs(style_.shadowOffset.x())));
  const int dy = static_cast<int>(std::ceil(style_.shadowOffset.y()));
  // The offset takes room from the side it moves away from and adds it to the side it moves
  // towards. The default radius 15 with offset (0, 8) gives 15, 7, 15 and 23; alert's 30 with (0,
  // 14) gives 30, 16, 30 and 44.
  return QMargins(r + dx, std::max(0, r - dy), r + dx, r + std::max(0, dy));
}

QRectF CardFrame::cardRect() const { return QRectF(rect()).marginsRemoved(shadowRoom().toMarginsF()); }

void CardFrame::applyMargins() {
  // For alert this is 54, 38, 54 and 64, so the layout's children keep the padding inside the
  // card.
  const QMargins m = shadowRoom() + style_.padding;
  setContentsMargins(m);
}

void CardFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = roundedRect(cardRect(), style_.radius);
  // The shadow goes first so the card is painted over it.
  shadow_.draw(painter, shape, style_.shadow, style_.shadowRadius, style_.shadowOffset, true);
  paintCard(painter, shape);
}

void CardFrame::paintCard(QPainter& painter, const QPainterPath& shape) {
  painter.fillPath(shape, style_.fill);
  if (style_.strokeWidth > 0 && style_.stroke.alpha() > 0) {
    painter.setPen(QPen(style_.stroke, style_.strokeWidth));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the stroke width so the whole outline stays inside the card's edge.
    const qreal inset = style_.strokeWidth / 2;
    painter.drawPath(roundedRect(cardRect().adjusted(inset, inset, -inset, -inset), style_.radius));
  }
}

}  // namespace ui::kit
