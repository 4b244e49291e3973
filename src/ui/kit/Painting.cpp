#include "ui/kit/Painting.h"

#include "ui/kit/Colors.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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
  // The pixels are reached through one pointer and the row stride (asking the image for a line
  // per pixel costs more than the blur itself), and the vertical pass walks rows, not columns, with
  // one running sum per column over a copy of the channel.
  QRgb* const bits = reinterpret_cast<QRgb*>(image.bits());
  const qsizetype stride = image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
  const int window = 2 * radius + 1;
  std::vector<int> line(static_cast<size_t>(w));
  std::vector<int> sums(static_cast<size_t>(w));
  std::vector<uint8_t> plane(static_cast<size_t>(w) * static_cast<size_t>(h));
  auto pass = [&](bool horizontal, int shift) {
    const QRgb channel = QRgb(0xFF) << shift;
    const auto get = [shift](QRgb pixel) { return static_cast<int>((pixel >> shift) & 0xFF); };
    const auto set = [window, shift, channel](QRgb& pixel, int sum) {
      pixel = (pixel & ~channel) | (static_cast<QRgb>(sum / window) << shift);
    };
    if (horizontal) {
      for (int y = 0; y < h; ++y) {
        QRgb* const row = bits + y * stride;
        for (int x = 0; x < w; ++x) line[static_cast<size_t>(x)] = get(row[x]);
        int sum = 0;
        for (int x = 0; x <= radius && x < w; ++x) sum += line[static_cast<size_t>(x)];
        for (int x = 0; x < w; ++x) {
          set(row[x], sum);
          if (x - radius >= 0) sum -= line[static_cast<size_t>(x - radius)];
          if (x + radius + 1 < w) sum += line[static_cast<size_t>(x + radius + 1)];
        }
      }
      return;
    }
    const auto planeAt = [&](int y) { return plane.data() + static_cast<size_t>(y) * static_cast<size_t>(w); };
    for (int y = 0; y < h; ++y) {
      const QRgb* const row = bits + y * stride;
      uint8_t* const a = planeAt(y);
      for (int x = 0; x < w; ++x) a[x] = static_cast<uint8_t>(get(row[x]));
    }
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = 0; y <= radius && y < h; ++y) {
      const uint8_t* const a = planeAt(y);
      for (int x = 0; x < w; ++x) sums[static_cast<size_t>(x)] += a[x];
    }
    for (int y = 0; y < h; ++y) {
      QRgb* const row = bits + y * stride;
      for (int x = 0; x < w; ++x) set(row[x], sums[static_cast<size_t>(x)]);
      if (y - radius >= 0) {
        const uint8_t* const out = planeAt(y - radius);
        for (int x = 0; x < w; ++x) sums[static_cast<size_t>(x)] -= out[x];
      }
      if (y + radius + 1 < h) {
        const uint8_t* const in = planeAt(y + radius + 1);
        for (int x = 0; x < w; ++x) sums[static_cast<size_t>(x)] += in[x];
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

namespace {
// The most rows the painter fills on this thread: it hands a fill of more rows to its thread pool
// in parts, and waits for them.
constexpr int kFewRows = 95;
void drawStretched(QPainter& painter, QPoint at, const QPixmap& small, QSize extra, bool middle);
}  // namespace

void ShadowCache::drawRoundedRect(QPainter& painter, const QRectF& rect, qreal corner, const QColor& color, int radius,
                                  QPointF offset, bool outsideOnly) {
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const auto whole = [](qreal v) { return v == std::floor(v); };
  // The blur's three box passes reach this far; beyond the corners, the hole's offset and that
  // reach, every row (column) of a straight edge is like the next.
  const int reach = 3 * std::max(1, static_cast<int>(std::lround(std::max(radius, 1) / 1.7))) + 2;
  const qreal c = std::clamp<qreal>(corner, 0, std::min(rect.width(), rect.height()) / 2);
  const int smallW = 2 * (static_cast<int>(std::ceil(c + std::abs(offset.x()))) + reach) + 1;
  const int smallH = 2 * (static_cast<int>(std::ceil(c + std::abs(offset.y()))) + reach) + 1;
  if (dpr != 1 || !whole(rect.x()) || !whole(rect.y()) || !whole(rect.width()) || !whole(rect.height()) ||
      !whole(offset.x()) || !whole(offset.y()) || rect.width() <= smallW || rect.height() <= smallH) {
    draw(painter, roundedRect(rect, corner), color, radius, offset, outsideOnly);
    return;
  }
  // The small shadow, kept like any other (drawn on a picture of one pixel that is thrown away).
  QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter lender(&scratch);
    draw(lender, roundedRect(QRectF(0, 0, smallW, smallH), c), color, radius, offset, outsideOnly);
  }
  // The middle of an outside-only shadow is the clear hole: nothing to draw there.
  const QPoint mid(pixmap_.width() / 2, pixmap_.height() / 2);
  const bool clearMiddle = outsideOnly && qAlpha(pixmap_.toImage().pixel(mid)) == 0;
  drawStretched(painter, (rect.topLeft() + origin_ + offset).toPoint(), pixmap_,
                QSize(static_cast<int>(rect.width()) - smallW, static_cast<int>(rect.height()) - smallH), !clearMiddle);
}

namespace {

// Lays `small` down at `at` in three columns and three rows, the middle ones (one pixel of the
// picture each) stretched over `extra` more pixels; without `middle`, the middle piece is left out.
void drawStretched(QPainter& painter, QPoint at, const QPixmap& small, QSize extra, bool middle) {
  struct Span {
    int from, length, to, stretched;
  };
  const auto spans = [](int size, int more) {
    const int mid = size / 2;
    return std::array<Span, 3>{{{0, mid, 0, mid}, {mid, 1, mid, more + 1}, {mid + 1, size - mid - 1, mid + more + 1, size - mid - 1}}};
  };
  const auto columns = spans(small.width(), extra.width());
  const auto rows = spans(small.height(), extra.height());
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t k = 0; k < columns.size(); ++k) {
      if (r == 1 && k == 1 && !middle) continue;
      const Span& row = rows[r];
      const Span& column = columns[k];
      // A stretched row is laid down a few rows at a time: more rows at once go through the
      // painter's thread pool, a hand-over and a wait for each, which costs more than the fill.
      const int slice = row.length == 1 ? kFewRows : row.stretched;
      for (int top = 0; top < row.stretched; top += slice) {
        painter.drawPixmap(QRect(at.x() + column.to, at.y() + row.to + top, column.stretched,
                                 std::min(slice, row.stretched - top)),
                           small, QRect(column.from, row.from, column.length, row.length));
      }
    }
  }
  painter.restore();
}

}  // namespace

void drawInRows(QPainter& painter, const QRect& target, const QPixmap& picture) {
  const qreal dpr = picture.devicePixelRatio();
  for (int top = 0; top < target.height(); top += kFewRows) {
    const int rows = std::min(kFewRows, target.height() - top);
    painter.drawPixmap(QRect(target.left(), target.top() + top, target.width(), rows), picture,
                       QRectF(0, top * dpr, picture.width(), rows * dpr).toRect());
  }
}

void fillInRows(QPainter& painter, const QRect& target, const QColor& color) {
  for (int top = 0; top < target.height(); top += kFewRows) {
    painter.fillRect(QRect(target.left(), target.top() + top, target.width(), std::min(kFewRows, target.height() - top)),
                     color);
  }
}

void StretchedPicture::draw(QPainter& painter, QSize size, int margin,
                            const std::function<void(QPainter&, QSize)>& paint) {
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const int side = 2 * margin + 1;
  if (dpr != 1.0 || size.width() <= side || size.height() <= side) {
    // A picture of the whole size (a small widget, or pixels finer than points).
    whole_.draw(painter, size, [&](QPainter& p) { paint(p, size); });
    return;
  }
  if (small_.isNull() || margin != margin_) {
    margin_ = margin;
    small_ = QPixmap(side, side);
    small_.fill(Qt::transparent);
    QPainter p(&small_);
    paint(p, small_.size());
  }
  drawStretched(painter, QPoint(0, 0), small_, size - small_.size(), true);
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

void KeptPicture::draw(QPainter& painter, QSize size, const QRegion& exposed,
                       const std::function<void(QPainter&)>& paint) {
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const bool kept = !pixmap_.isNull() && size == size_ && dpr == dpr_;
  if (kept || shown_ || dpr != 1.0) {
    draw(painter, size, paint);
    return;
  }
  shown_ = true;
  // Bands of columns of the picture's whole height: the painter's clipping at a band's left and
  // right edges leaves the pixels within as they are in the whole picture (a band of fewer rows
  // would not quite: a curve cut at its top edge moves its coverage by a level). Each band is
  // painted and laid down a few rows at a time through a clip of those rows, which leaves the
  // pixels as they are too: a fill of more rows goes through the painter's thread pool, a
  // hand-over and a wait for each, which costs more than the fill itself.
  constexpr int kBandColumns = 128;
  QImage band(kBandColumns, size.height(), QImage::Format_ARGB32_Premultiplied);
  for (const QRect& area : exposed.intersected(QRect(QPoint(0, 0), size))) {
    for (int left = area.left(); left <= area.right(); left += kBandColumns) {
      const int columns = std::min(kBandColumns, area.right() + 1 - left);
      band.fill(Qt::transparent);
      for (int top = area.top(); top <= area.bottom(); top += kFewRows) {
        const QRect rows(0, top, columns, std::min(kFewRows, area.bottom() + 1 - top));
        {
          QPainter p(&band);
          p.setClipRect(rows);
          p.translate(-left, 0);
          paint(p);
        }
        painter.drawImage(QPoint(left, top), band, rows);
      }
    }
  }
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

namespace {

inline int div255(int x) { return (x + (x >> 8) + 0x80) >> 8; }

// One channel of the overlay blend (premultiplied, 8 bits): `d` of a pixel of alpha `da` under `s`
// of alpha `sa`.
inline int overlayChannel(int d, int s, int da, int sa) {
  const int rest = s * (255 - da) + d * (255 - sa);
  if (2 * d < da) return div255(2 * s * d + rest);
  return div255(sa * da - 2 * (da - d) * (sa - s) + rest);
}

}  // namespace

void fillOverlay(QPainter& painter, const QRegion& region, const QColor& color) {
  QPaintEngine* engine = painter.paintEngine();
  QImage* image = nullptr;
  if (engine && engine->type() == QPaintEngine::Raster && engine->paintDevice() &&
      engine->paintDevice()->devType() == QInternal::Image) {
    image = static_cast<QImage*>(engine->paintDevice());
  }
  const QTransform toDevice = painter.deviceTransform();
  const bool direct = image &&
                      (image->format() == QImage::Format_ARGB32_Premultiplied ||
                       image->format() == QImage::Format_RGB32) &&
                      toDevice.type() <= QTransform::TxTranslate && toDevice.dx() == std::floor(toDevice.dx()) &&
                      toDevice.dy() == std::floor(toDevice.dy()) && painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
                      !painter.hasClipping() && painter.opacity() == 1;
  if (!direct) {
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Overlay);
    for (const QRect& r : region) painter.fillRect(r, color);
    painter.restore();
    return;
  }
  const QRgb s = color.rgba64().premultiplied().toArgb32();
  const int sa = qAlpha(s);
  if (sa == 0) return;
  // An opaque pixel's channel depends on that channel alone: one table per channel, each entry in
  // its place in the pixel.
  QRgb red[256], green[256], blue[256];
  for (int d = 0; d < 256; ++d) {
    red[d] = 0xff000000u | (static_cast<QRgb>(overlayChannel(d, qRed(s), 255, sa)) << 16);
    green[d] = static_cast<QRgb>(overlayChannel(d, qGreen(s), 255, sa)) << 8;
    blue[d] = static_cast<QRgb>(overlayChannel(d, qBlue(s), 255, sa));
  }
  QRegion target = region.translated(static_cast<int>(toDevice.dx()), static_cast<int>(toDevice.dy()));
  target &= image->rect();
  if (engine->systemClip().rectCount() > 0) target &= engine->systemClip();
  const QRgb opaque = image->format() == QImage::Format_RGB32 ? 0xff000000u : 0;
  for (const QRect& r : target) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
      auto* p = reinterpret_cast<QRgb*>(image->scanLine(y)) + r.left();
      QRgb before = ~*p;  // neighbours are often alike: the last result is used again
      QRgb after = 0;
      for (int x = r.width(); x > 0; --x, ++p) {
        const QRgb d = *p | opaque;
        if (d != before) {
          before = d;
          if (d >= 0xff000000u) {
            after = red[(d >> 16) & 0xff] | green[(d >> 8) & 0xff] | blue[d & 0xff];
          } else {
            const int da = qAlpha(d);
            after = qRgba(overlayChannel(qRed(d), qRed(s), da, sa), overlayChannel(qGreen(d), qGreen(s), da, sa),
                          overlayChannel(qBlue(d), qBlue(s), da, sa), 255 - div255((255 - sa) * (255 - da)));
          }
        }
        *p = after;
      }
    }
  }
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
