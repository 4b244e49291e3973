#include "ui/kit/Painting.h"

#include "ui/kit/Colors.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ui::kit {

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
  QPainterPath path;
  const qreal r = std::clamp<qreal>(radius, 0, std::min(rect.width(), rect.height()) / 2);
  path.addRoundedRect(rect, r, r);
  return path;
}

QPainterPath capsule(const QRectF& rect) { return roundedRect(rect, std::min(rect.width(), rect.height()) / 2); }

namespace {
template <typename Gradient>
Gradient withStops(Gradient g, const QList<QColor>& colors) {
  const qsizetype n = colors.size();
  for (qsizetype i = 0; i < n; ++i) g.setColorAt(n == 1 ? 0 : static_cast<qreal>(i) / static_cast<qreal>(n - 1), colors[i]);
  return g;
}
}  // namespace

QLinearGradient linearGradient(QPointF from, QPointF to, const QList<QColor>& colors) {
  return withStops(QLinearGradient(from, to), colors);
}

QLinearGradient diagonalGradient(const QRectF& rect, const QList<QColor>& colors) {
  return linearGradient(rect.topLeft(), rect.bottomRight(), colors);
}

QLinearGradient verticalGradient(const QRectF& rect, const QList<QColor>& colors) {
  return linearGradient(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()), colors);
}

QRadialGradient radialGradient(QPointF centre, qreal radius, const QList<QColor>& colors) {
  return withStops(QRadialGradient(centre, std::max<qreal>(radius, 0.01)), colors);
}

namespace {

// Three box blurs in each direction (close to a Gaussian blur of `blurRadius`) over the channels
// that `mask` selects (bits of a 32-bit pixel).
void boxBlur(QImage& image, int blurRadius, QImage::Format format, QRgb mask) {
  if (blurRadius <= 0 || image.isNull()) return;
  if (image.format() != format) image = image.convertToFormat(format);
  const int radius = std::max(1, static_cast<int>(std::lround(blurRadius / 1.7)));
  const int w = image.width();
  const int h = image.height();
  std::vector<int> line(static_cast<size_t>(std::max(w, h)));
  auto pass = [&](bool horizontal, int shift) {
    const int count = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const QRgb channel = QRgb(0xFF) << shift;
    for (int i = 0; i < count; ++i) {
      auto pixel = [&](int j) -> QRgb& {
        return reinterpret_cast<QRgb*>(image.scanLine(horizontal ? i : j))[horizontal ? j : i];
      };
      for (int j = 0; j < length; ++j) line[static_cast<size_t>(j)] = static_cast<int>((pixel(j) >> shift) & 0xFF);
      int sum = 0;
      for (int j = -radius; j <= radius; ++j) sum += (j >= 0 && j < length) ? line[static_cast<size_t>(j)] : 0;
      for (int j = 0; j < length; ++j) {
        const QRgb value = static_cast<QRgb>(sum / (2 * radius + 1));
        pixel(j) = (pixel(j) & ~channel) | (value << shift);
        const int out = j - radius;
        const int in = j + radius + 1;
        if (out >= 0) sum -= line[static_cast<size_t>(out)];
        if (in < length) sum += line[static_cast<size_t>(in)];
      }
    }
  };
  for (int k = 0; k < 3; ++k) {
    for (const bool horizontal : {true, false}) {
      for (int shift = 0; shift < 32; shift += 8) {
        if ((mask >> shift) & 0xFF) pass(horizontal, shift);
      }
    }
  }
}

}  // namespace

void blurAlpha(QImage& image, int blurRadius) { boxBlur(image, blurRadius, QImage::Format_ARGB32, 0xFF000000u); }

void blurImage(QImage& image, int blurRadius) {
  boxBlur(image, blurRadius, QImage::Format_ARGB32_Premultiplied, 0xFFFFFFFFu);
}

void ShadowCache::draw(QPainter& painter, const QPainterPath& shape, const QColor& color, int radius, QPointF offset,
                       bool outsideOnly) {
  if (color.alpha() == 0 || shape.isEmpty()) return;
  const QRectF bounds = shape.boundingRect();
  const QPainterPath atOrigin = shape.translated(-bounds.topLeft());
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // A shape moved to the origin may differ from the kept one in the last bits of its coordinates.
  const auto sameShape = [&] {
    if (atOrigin.elementCount() != shape_.elementCount()) return false;
    for (int i = 0; i < atOrigin.elementCount(); ++i) {
      const QPainterPath::Element a = atOrigin.elementAt(i);
      const QPainterPath::Element b = shape_.elementAt(i);
      if (a.type != b.type || std::abs(a.x - b.x) > 1e-6 || std::abs(a.y - b.y) > 1e-6) return false;
    }
    return true;
  };
  if (pixmap_.isNull() || color != color_ || radius != radius_ || dpr != dpr_ || outsideOnly != outsideOnly_ ||
      (outsideOnly && offset != offset_) || !sameShape()) {
    shape_ = atOrigin;
    color_ = color;
    radius_ = radius;
    dpr_ = dpr;
    outsideOnly_ = outsideOnly;
    offset_ = offset;
    const int margin = 2 * std::max(radius, 1);
    origin_ = QPointF(-margin, -margin);
    const QSize size = (bounds.size() + QSizeF(2 * margin, 2 * margin)).toSize() + QSize(1, 1);
    QImage image(size * dpr, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      p.scale(dpr, dpr);
      p.translate(margin, margin);
      QColor solid = color;
      solid.setAlpha(255);
      p.fillPath(atOrigin, solid);
    }
    blurAlpha(image, static_cast<int>(std::lround(radius * dpr)));
    QImage tinted(image.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
      QPainter p(&tinted);
      p.setOpacity(color.alphaF());
      p.drawImage(0, 0, image);
      if (outsideOnly) {
        // The shape itself stays clear: the picture is drawn moved by the offset, the hole is not.
        p.setOpacity(1);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillPath(atOrigin.translated(QPointF(margin, margin) - offset), Qt::black);
      }
    }
    pixmap_ = QPixmap::fromImage(tinted);
    pixmap_.setDevicePixelRatio(dpr);
  }
  painter.drawPixmap(bounds.topLeft() + origin_ + offset, pixmap_);
}

void KeptPicture::draw(QPainter& painter, QSize size, const std::function<void(QPainter&)>& paint) {
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  if (pixmap_.isNull() || size != size_ || dpr != dpr_) {
    size_ = size;
    dpr_ = dpr;
    pixmap_ = QPixmap(size * dpr);
    pixmap_.setDevicePixelRatio(dpr);
    pixmap_.fill(Qt::transparent);
    QPainter p(&pixmap_);
    paint(p);
  }
  painter.drawPixmap(0, 0, pixmap_);
}

void clearOutside(QPainter& painter, const QPainterPath& keep, const QRectF& area) {
  QPainterPath outside = keep;
  outside.addRect(area.adjusted(-1, -1, 1, 1));
  outside.setFillRule(Qt::OddEvenFill);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
  painter.fillPath(outside, Qt::black);
  painter.restore();
}

void drawGlow(QPainter& painter, QPointF centre, qreal radius, const QColor& color) {
  QColor clear = color;
  clear.setAlpha(0);
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(radialGradient(centre, radius, {color, ui::withOpacity(color, 0.35), clear}));
  painter.drawEllipse(centre, radius, radius);
  painter.restore();
}

}  // namespace ui::kit
