/*
 * Draws an orange capsule badge with a glowing dot and, unless compact, the label "Performance
 * Mode". The badge is visible only while the performance manager reports performance mode on, and
 * it follows the manager's `changed` signal. sizeFor measures the label with labelFont and adds
 * the room the shadow needs around the badge. paintEvent draws inside badgeRect, the widget's rect
 * less that same room. In compact form the label moves into the tooltip.
 */
#include "ui/main/PerformanceModeIndicator.h"

#include "app/PerformanceManager.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {
namespace {

// Layout of the badge, in points (1 pt = 1 px at scale 1).
constexpr int kHorizontalPadding = 10;
constexpr int kVerticalPadding = 4;
constexpr int kSpacing = 6;
constexpr int kDot = 6;
constexpr qreal kCornerRadius = 10;
constexpr int kShadowRadius = 4;
constexpr int kShadowOffsetY = 2;
// Room around the badge for its shadow.
constexpr QMargins kShadowRoom(kShadowRadius, kShadowRadius, kShadowRadius, kShadowRadius + kShadowOffsetY);

QColor orange(qreal opacity) { return withOpacity(SystemColor::orange(), opacity); }

QLinearGradient diagonal(const QRectF& r, const QColor& from, const QColor& to) {
  return kit::diagonalGradient(r, {from, to});
}

}  // namespace

PerformanceModeIndicator::PerformanceModeIndicator(app::PerformanceManager& performanceManager, QWidget* parent)
    : QWidget(parent), performanceManager_(performanceManager) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setToolTip(QString());
  connect(&performanceManager_, &app::PerformanceManager::changed, this, &PerformanceModeIndicator::sync);
  sync();
}

void PerformanceModeIndicator::sync() {
  // Hidden, the badge takes no room in its layout.
  setVisible(performanceManager_.isPerformanceModeEnabled());
}

QFont PerformanceModeIndicator::labelFont() const { return kit::systemFont(10, QFont::DemiBold); }

QSize PerformanceModeIndicator::sizeFor(bool compact) const {
  const QFontMetrics metrics(labelFont());
  // Example, compact: width 10 + 6 + 10 = 26, grown by 4 + 4 to 34; with a font 13 high, height
  // max(13, 6) + 8 = 21, grown by 4 + 6 to 31.
  const int words = compact ? 0 : kSpacing + metrics.horizontalAdvance(tr("Performance Mode"));
  const int width = kHorizontalPadding + kDot + words + kHorizontalPadding;
  const int height = std::max(metrics.height(), kDot) + 2 * kVerticalPadding;
  return QSize(width, height).grownBy(kShadowRoom);
}

void PerformanceModeIndicator::setCompact(bool compact) {
  // Setting the same value again does nothing.
  if (compact == compact_) return;
  compact_ = compact;
  // The tooltip carries the label only while the label is not drawn.
  setToolTip(compact_ ? tr("Performance Mode") : QString());
  // The size from sizeFor changes with the mode, so the layout is told to ask again.
  updateGeometry();
  update();
}

QRect PerformanceModeIndicator::badgeRect() const { return rect().marginsRemoved(kShadowRoom); }

void PerformanceModeIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF badge = badgeRect();
  QPainterPath capsule;
  capsule.addRoundedRect(badge, kCornerRadius, kCornerRadius);

  // The background's shadow: orange at 0.3, radius 4, 2 points down.
  shadow_.draw(painter, capsule, orange(0.3), kShadowRadius, QPointF(0, kShadowOffsetY));

  painter.fillPath(capsule, diagonal(badge, orange(0.8), orange(0.6)));
  painter.setPen(QPen(QBrush(diagonal(badge, orange(0.9), orange(0.5))), 1));
  painter.drawPath(capsule);

  // The dot with its ring and glow.
  const QPointF centre(badge.left() + kHorizontalPadding + kDot / 2.0, badge.center().y());
  const QRectF dot(centre.x() - kDot / 2.0, centre.y() - kDot / 2.0, kDot, kDot);
  // Rings are drawn largest first, grown by 2.1, 1.4 and 0.7 at alpha 0.125, 0.167 and 0.25, so
  // they pile up brighter towards the dot.
  for (int i = 3; i >= 1; --i) {  // a small glow: orange at 0.5, radius 2
    painter.setPen(Qt::NoPen);
    painter.setBrush(orange(0.5 / (i + 1)));
    painter.drawEllipse(dot.adjusted(-i * 0.7, -i * 0.7, i * 0.7, i * 0.7));
  }
  painter.setBrush(diagonal(dot, orange(1.0), orange(0.7)));
  painter.drawEllipse(dot);
  // The ring is 7.8 across, just outside the 6 dot; a pen at 0.4 under painter opacity 0.6 gives
  // about 0.24.
  const qreal ring = kDot * 1.3;
  painter.setOpacity(0.6);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(orange(0.4), 1));
  painter.drawEllipse(QRectF(centre.x() - ring / 2, centre.y() - ring / 2, ring, ring));
  painter.setOpacity(1.0);

  if (compact_) return;
  painter.setFont(labelFont());
  painter.setPen(Qt::white);
  // The label runs from 6 past the dot to the right padding, centred vertically in the badge.
  const QRectF text(dot.right() + kSpacing, badge.top(), badge.right() - kHorizontalPadding - dot.right() - kSpacing,
                    badge.height());
  painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, tr("Performance Mode"));
}

}  // namespace ui
