#include "ui/main/PerformanceModeIndicator.h"

#include "app/PerformanceManager.h"
#include "ui/main/Appearance.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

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

QColor orange(qreal opacity) {
  QColor c = SystemColor::orange();
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

QLinearGradient diagonal(const QRectF& r, const QColor& from, const QColor& to) {
  QLinearGradient g(r.topLeft(), r.bottomRight());
  g.setColorAt(0, from);
  g.setColorAt(1, to);
  return g;
}

// Three box blurs of the alpha channel approximate a Gaussian blur of `radius`.
void blurAlpha(QImage& image, int blurRadius) {
  if (blurRadius <= 0) return;
  const int radius = std::max(1, static_cast<int>(std::lround(blurRadius / 1.7)));
  const int w = image.width();
  const int h = image.height();
  std::vector<int> line(static_cast<size_t>(std::max(w, h)));
  auto pass = [&](bool horizontal) {
    const int count = horizontal ? h : w;
    const int length = horizontal ? w : h;
    for (int i = 0; i < count; ++i) {
      auto pixel = [&](int j) -> QRgb& {
        return reinterpret_cast<QRgb*>(image.scanLine(horizontal ? i : j))[horizontal ? j : i];
      };
      for (int j = 0; j < length; ++j) line[static_cast<size_t>(j)] = qAlpha(pixel(j));
      int sum = 0;
      for (int j = -radius; j <= radius; ++j) sum += (j >= 0 && j < length) ? line[static_cast<size_t>(j)] : 0;
      for (int j = 0; j < length; ++j) {
        const QRgb p = pixel(j);
        pixel(j) = qRgba(qRed(p), qGreen(p), qBlue(p), sum / (2 * radius + 1));
        const int out = j - radius;
        const int in = j + radius + 1;
        if (out >= 0) sum -= line[static_cast<size_t>(out)];
        if (in < length) sum += line[static_cast<size_t>(in)];
      }
    }
  };
  for (int k = 0; k < 3; ++k) {
    pass(true);
    pass(false);
  }
}

// A soft shadow of `shape` in `color`, drawn into an image of `size`.
QPixmap shadowOf(const QPainterPath& shape, const QColor& color, int radius, QSize size, qreal dpr) {
  QImage image(size * dpr, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(dpr, dpr);
    QColor solid = color;
    solid.setAlpha(255);
    p.fillPath(shape, solid);
  }
  blurAlpha(image, static_cast<int>(std::lround(radius * dpr)));
  QImage tinted(image.size(), QImage::Format_ARGB32_Premultiplied);
  tinted.fill(Qt::transparent);
  {
    QPainter p(&tinted);
    p.setOpacity(color.alphaF());
    p.drawImage(0, 0, image);
  }
  QPixmap pixmap = QPixmap::fromImage(tinted);
  pixmap.setDevicePixelRatio(dpr);
  return pixmap;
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

QFont PerformanceModeIndicator::labelFont() const {
  QFont f = font();
  f.setPixelSize(10);
  f.setWeight(QFont::DemiBold);
  return f;
}

QSize PerformanceModeIndicator::sizeHint() const {
  const QFontMetrics metrics(labelFont());
  const int width = kHorizontalPadding + kDot + kSpacing + metrics.horizontalAdvance(tr("Performance Mode")) + kHorizontalPadding;
  const int height = std::max(metrics.height(), kDot) + 2 * kVerticalPadding;
  return QSize(width, height).grownBy(kShadowRoom);
}

QRect PerformanceModeIndicator::badgeRect() const { return rect().marginsRemoved(kShadowRoom); }

void PerformanceModeIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF badge = badgeRect();
  QPainterPath capsule;
  capsule.addRoundedRect(badge, kCornerRadius, kCornerRadius);

  // The background's shadow: orange at 0.3, radius 4, 2 points down.
  const qreal dpr = devicePixelRatioF();
  if (shadowCache_.size() != size() * dpr) {
    shadowCache_ = shadowOf(capsule, orange(0.3), kShadowRadius, size(), dpr);
  }
  painter.drawPixmap(QPointF(0, kShadowOffsetY), shadowCache_);

  painter.fillPath(capsule, diagonal(badge, orange(0.8), orange(0.6)));
  painter.setPen(QPen(QBrush(diagonal(badge, orange(0.9), orange(0.5))), 1));
  painter.drawPath(capsule);

  // The dot with its ring and glow.
  const QPointF centre(badge.left() + kHorizontalPadding + kDot / 2.0, badge.center().y());
  const QRectF dot(centre.x() - kDot / 2.0, centre.y() - kDot / 2.0, kDot, kDot);
  for (int i = 3; i >= 1; --i) {  // a small glow: orange at 0.5, radius 2
    painter.setPen(Qt::NoPen);
    painter.setBrush(orange(0.5 / (i + 1)));
    painter.drawEllipse(dot.adjusted(-i * 0.7, -i * 0.7, i * 0.7, i * 0.7));
  }
  painter.setBrush(diagonal(dot, orange(1.0), orange(0.7)));
  painter.drawEllipse(dot);
  const qreal ring = kDot * 1.3;
  painter.setOpacity(0.6);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(orange(0.4), 1));
  painter.drawEllipse(QRectF(centre.x() - ring / 2, centre.y() - ring / 2, ring, ring));
  painter.setOpacity(1.0);

  painter.setFont(labelFont());
  painter.setPen(Qt::white);
  const QRectF text(dot.right() + kSpacing, badge.top(), badge.right() - kHorizontalPadding - dot.right() - kSpacing,
                    badge.height());
  painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, tr("Performance Mode"));
}

}  // namespace ui
