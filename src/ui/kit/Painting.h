#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <QRectF>
#include <QRegion>

#include <functional>

class QPainter;

namespace ui::kit {

// A rounded rectangle; continuous corners are approximated by circular ones.
QPainterPath roundedRect(const QRectF& rect, qreal radius);
// A rectangle whose short sides are half circles.
QPainterPath capsule(const QRectF& rect);

// Gradients through `colors`, evenly spaced.
QLinearGradient linearGradient(QPointF from, QPointF to, const QList<QColor>& colors);
// From the top-leading to the bottom-trailing corner of `rect`.
QLinearGradient diagonalGradient(const QRectF& rect, const QList<QColor>& colors);
// From the top edge to the bottom edge of `rect`.
QLinearGradient verticalGradient(const QRectF& rect, const QList<QColor>& colors);
QRadialGradient radialGradient(QPointF centre, qreal radius, const QList<QColor>& colors);

// Blurs the alpha channel of an ARGB32 image in place (three box blurs, close to a Gaussian blur
// of `radius`).
void blurAlpha(QImage& image, int radius);
// Blurs every channel of an image in place (converted to premultiplied ARGB32), for a view that
// comes into focus.
void blurImage(QImage& image, int radius);

// A soft shadow of `shape` in `color` (its alpha is the shadow's opacity), blurred by `radius`,
// drawn offset by `offset`. The blurred picture is kept and only made again when the shape, the
// colour, the radius or the pixel ratio change, so a shadow costs one blit per paint (the hole of
// an outside-only shadow is part of the kept picture).
class ShadowCache {
 public:
  // Draws the shadow; with `outsideOnly` the shape itself is left clear (for translucent fills).
  void draw(QPainter& painter, const QPainterPath& shape, const QColor& color, int radius, QPointF offset,
            bool outsideOnly = false);
  // The same for roundedRect(rect, corner): a large one is made from the shadow of a small one, its
  // middle row and column repeated (they are alike all along a straight edge), pixel for pixel the
  // same picture at a fraction of the work and memory.
  void drawRoundedRect(QPainter& painter, const QRectF& rect, qreal corner, const QColor& color, int radius,
                       QPointF offset, bool outsideOnly = false);
  void clear() { pixmap_ = QPixmap(); }

 private:
  QPainterPath shape_;  // at the origin of the picture
  QColor color_;
  int radius_ = -1;
  qreal dpr_ = 0;
  bool outsideOnly_ = false;
  QPointF offset_;
  QPointF origin_;  // where the picture's origin lies relative to the shape's bounds
  QPixmap pixmap_;
};

// A picture of a widget's unchanging drawing (a panel, a frame), made again only when the size or
// the pixel ratio change, so a repaint of part of the widget costs a blit of that part.
class KeptPicture {
 public:
  void draw(QPainter& painter, QSize size, const std::function<void(QPainter&)>& paint);
  // The same, for a picture of a window's size: while none is kept yet, the part `exposed` is
  // drawn a band of rows at a time (the same pixels), and the picture is kept from the next paint
  // on, so that a window's first paint makes no picture of its size.
  void draw(QPainter& painter, QSize size, const QRegion& exposed, const std::function<void(QPainter&)>& paint);
  void clear() {
    pixmap_ = QPixmap();
    shown_ = false;
  }

 private:
  QPixmap pixmap_;
  QSize size_;
  qreal dpr_ = 0;
  bool shown_ = false;  // drawn once without a kept picture
};

// A picture of a widget's unchanging drawing whose rows and columns are all alike away from its
// edges (a rounded panel, its shadow around its corners): drawn once at a small size with
// `margin` pixels of edge on every side, then laid down in three rows and three columns, the
// middle ones stretched. The same pixels as a picture of the whole size, for one pass over the
// part shown in every paint, the first one included, and a small picture kept.
class StretchedPicture {
 public:
  // `paint` draws the picture for a widget of the size it is given.
  void draw(QPainter& painter, QSize size, int margin, const std::function<void(QPainter&, QSize)>& paint);

 private:
  QPixmap small_;
  int margin_ = -1;
  KeptPicture whole_;  // a widget too small to stretch, or finer pixels
};

// Lays `picture` down over `target` a few rows at a time: the painter hands a fill of more rows to
// its thread pool in parts and waits for them, which costs more than the fill itself.
void drawInRows(QPainter& painter, const QRect& target, const QPixmap& picture);
// Fills `target` with `color` a few rows at a time, for the same reason.
void fillInRows(QPainter& painter, const QRect& target, const QColor& color);

// Takes out everything the painter drew within `area` outside `keep`, with soft edges (a picture
// cut to a rounded shape).
void clearOutside(QPainter& painter, const QPainterPath& keep, const QRectF& area);
// Fills `region` (in the painter's coordinates) with `color` in the overlay blend mode, with the
// same result as QPainter::CompositionMode_Overlay. On a raster surface of 32-bit pixels it works
// on the pixels here, one table look-up per channel of an opaque pixel: the toolkit's general
// overlay fill costs a window-wide tint several milliseconds of every repaint.
void fillOverlay(QPainter& painter, const QRegion& region, const QColor& color);

// A soft round glow of `color` fading out over `radius` around `centre`.
void drawGlow(QPainter& painter, QPointF centre, qreal radius, const QColor& color);

}  // namespace ui::kit
