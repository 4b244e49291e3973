#include "ui/main/LiquidGlassView.h"

#include "app/PerformanceManager.h"
#include "ui/kit/Colors.h"
#include "ui/kit/OnScreen.h"
#include "ui/kit/Painting.h"

#include <QHideEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QShowEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ui {
namespace {
// The gradients are drawn small and scaled up: the scaling blurs them much as the wide blur of
// their design does, at a fraction of the cost.
constexpr int kDownscale = 6;
// The glide's timing: 10 s each way, easing in and out, again and again.
constexpr double kGlideSeconds = 10.0;
// A part of the gradients is drawn anew once it has moved this many levels (of 8-bit colour) away
// from what is shown: the panel's material over it passes 64% of it, so the window changes by at
// most a level at a time.
constexpr double kStepLevels = 2.0;
// The glide looks at its gradients about as often as its fastest part moves by a step: at most 15
// times a second (a slow, soft glide needs no more), at least once a second (near the ends of each
// way, where it hardly moves).
constexpr int kMinIntervalMs = 500;
constexpr int kMaxIntervalMs = 1000;
// The gradients are drawn anew in tiles of this many small pixels a side.
constexpr int kTile = 8;
// The picture is scaled up for a paint in bands of this many rows.
constexpr int kBandRows = 32;

QPointF lerp(QPointF a, QPointF b, double t) { return a + (b - a) * t; }

// `a` and `b` mixed by `w` of 256 (premultiplied ARGB, channel by channel).
inline uint mix(uint a, uint b, uint w) {
  const uint v = 256 - w;
  const uint rb = (((a & 0x00ff00ffu) * v + (b & 0x00ff00ffu) * w) >> 8) & 0x00ff00ffu;
  const uint ag = (((a >> 8) & 0x00ff00ffu) * v + ((b >> 8) & 0x00ff00ffu) * w) & 0xff00ff00u;
  return rb | ag;
}

// `out` = `a` and `b` mixed by `w` of 256, pixel by pixel (the same arithmetic as mix()).
void mixRows(const uint* a, const uint* b, uint w, uint* out, int count) {
  int i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const __m128i wb = _mm_set1_epi16(static_cast<short>(w));
  const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - w));
  for (; i + 4 <= count; i += 4) {
    const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), wa),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), wb)),
                                      8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), wa),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), wb)),
                                      8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < count; ++i) out[i] = mix(a[i], b[i], w);
}

// Where the centre of pixel `i` of `length` pixels falls among `smallLength` pixels: the first of
// the two neighbours it lies between and how far (of 256) it lies towards the second.
struct Sample {
  int first;
  int second;
  uint weight;
};
Sample sampleAt(int i, int length, int smallLength) {
  const double at = (i + 0.5) * smallLength / length - 0.5;
  if (at <= 0) return {0, 0, 0};
  const int first = std::min(static_cast<int>(at), smallLength - 1);
  const int second = std::min(first + 1, smallLength - 1);
  return {first, second, static_cast<uint>((at - first) * 256)};
}

// Scales `small` up to `big` (bilinear, as a smooth scaling of the whole picture would) and writes
// the part `area` of the result into `out` from its top-left corner: each small row is widened once,
// and the big rows between two small ones mix the two.
void scaleUp(const QImage& small, QSize big, const QRect& area, QImage& out) {
  const int sw = small.width();
  const int sh = small.height();
  std::vector<Sample> columns(static_cast<size_t>(area.width()));
  for (int x = area.left(); x <= area.right(); ++x) {
    columns[static_cast<size_t>(x - area.left())] = sampleAt(x, big.width(), sw);
  }
  std::vector<uint> upper(columns.size());
  std::vector<uint> lower(columns.size());
  int upperRow = -1;  // the small rows they hold
  int lowerRow = -1;
  auto widen = [&](std::vector<uint>& into, int row) {
    const auto* in = reinterpret_cast<const uint*>(small.constScanLine(row));
    uint* out = into.data();
    for (const Sample& c : columns) *out++ = mix(in[c.first], in[c.second], c.weight);
  };
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const Sample s = sampleAt(y, big.height(), sh);
    if (upperRow != s.first) {
      if (lowerRow == s.first) {
        std::swap(upper, lower);
        std::swap(upperRow, lowerRow);
      } else {
        widen(upper, s.first);
        upperRow = s.first;
      }
    }
    if (lowerRow != s.second) {
      widen(lower, s.second);
      lowerRow = s.second;
    }
    mixRows(upper.data(), lower.data(), s.weight, reinterpret_cast<uint*>(out.scanLine(y - area.top())), area.width());
  }
}
}  // namespace

LiquidGlassView::LiquidGlassView(const app::PerformanceManager& performance, QWidget* parent)
    : QWidget(parent), performance_(performance), onScreen_(new kit::OnScreen(this)), intervalMs_(kMinIntervalMs) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  frameTimer_.setSingleShot(true);
  connect(&frameTimer_, &QTimer::timeout, this, &LiquidGlassView::frame);
  connect(onScreen_, &kit::OnScreen::changed, this, &LiquidGlassView::followScreen);
  connect(&performance, &app::PerformanceManager::changed, this, [this] {
    // Many downloads at once: the glide stops where it is, and starts again when they are fewer.
    if (!kit::animationsEnabled(performance_)) {
      stopGlide();
    } else if (isVisible() && !glideRequested_) {
      startGlide();
    }
  });
}

LiquidGlassView::~LiquidGlassView() = default;

void LiquidGlassView::setLayerOpacity(double opacity) {
  layerOpacity_ = opacity;
  if (!small_.isNull()) {
    drawSmall(phase_, exact_);
    update(take(exact_, true));
  }
}

void LiquidGlassView::startGlide() {
  // The view comes on screen with `animate` false and turns it true inside a reversing animation;
  // without animations it takes the end of that change at once.
  glideRequested_ = kit::animationsEnabled(performance_);
  phase_ = glideRequested_ ? 0.0 : 1.0;
  glideClock_.start();
  intervalMs_ = kMinIntervalMs;
  lastLookMs_ = 0;
  if (!small_.isNull()) {
    drawSmall(phase_, exact_);
    update(take(exact_, true));
  }
  followScreen();
}

void LiquidGlassView::stopGlide() {
  glideRequested_ = false;
  frameTimer_.stop();
}

void LiquidGlassView::followScreen() {
  if (!glideRequested_ || !onScreen_->isOnScreen()) {
    frameTimer_.stop();
    return;
  }
  // Back on screen: the glide has gone on meanwhile; show where it is now.
  if (!frameTimer_.isActive()) frame();
}

double LiquidGlassView::glidePhase() const {
  const double wayMs = kGlideSeconds * 1000;
  const double into = std::fmod(static_cast<double>(glideClock_.elapsed()), 2 * wayMs) / wayMs;  // 0..2
  return kit::Timing::easeInOut(kGlideSeconds).ease(into <= 1 ? into : 2 - into);
}

void LiquidGlassView::frame() {
  phase_ = glidePhase();
  const qint64 now = glideClock_.elapsed();
  const double seconds = std::max<qint64>(1, now - lastLookMs_) / 1000.0;
  lastLookMs_ = now;
  std::swap(previous_, exact_);
  drawSmall(phase_, exact_);
  update(take(exact_, false));
  // The next look comes about when the fastest pixel will have moved by a step.
  int fastest = 0;
  if (previous_.size == exact_.size) {
    for (size_t i = 0; i < exact_.values.size(); ++i) {
      fastest = std::max(fastest, std::abs(exact_.values[i] - previous_.values[i]));
    }
  }
  const double perSecond = fastest / 256.0 / seconds;
  const double due = perSecond > 0 ? 0.8 * kStepLevels / perSecond * 1000 : kMaxIntervalMs;
  intervalMs_ = static_cast<int>(std::clamp<double>(due, kMinIntervalMs, kMaxIntervalMs));
  if (glideRequested_ && onScreen_->isOnScreen()) frameTimer_.start(intervalMs_);
}

void LiquidGlassView::drawSmall(double t, Levels& levels) {
  levels.size = QSize((width() + kDownscale - 1) / kDownscale, (height() + kDownscale - 1) / kDownscale);
  if (levels.size.isEmpty()) return;
  QImage& image = canvas_;  // kept: a new picture each look costs more than drawing it
  if (image.size() != levels.size) image = QImage(levels.size, QImage::Format_RGBA64_Premultiplied);  // deep enough for faint gradients
  std::memset(image.bits(), 0, static_cast<size_t>(image.sizeInBytes()));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  const QColor clear(0, 0, 0, 0);
  // 1. Blue, purple, clear: top-leading to bottom-trailing while animated, the other way round before.
  const QBrush linear = kit::linearGradient(lerp(r.bottomRight(), r.topLeft(), t), lerp(r.topLeft(), r.bottomRight(), t),
                                            {withOpacity(SystemColor::blue(), 0.3), withOpacity(SystemColor::purple(), 0.3), clear});
  // 2. Cyan, blue, clear around the top-trailing corner (moved 100 left and down), gliding to the
  //    bottom-leading one (moved 100 right and up).
  const QPointF centre = lerp(r.topRight() + QPointF(-100, 100), r.bottomLeft() + QPointF(100, -100), t);
  const QBrush radial = kit::radialGradient(centre, 600, {withOpacity(SystemColor::cyan(), 0.3),
                                                          withOpacity(SystemColor::blue(), 0.2), clear});
  // 3. A white wash from the top, blended over what lies beneath.
  const QBrush wash = kit::verticalGradient(r, {QColor(255, 255, 255, 26), clear});
  // In bands of a few dozen rows: the painter hands a fill of more rows to a thread pool and waits,
  // which costs a picture this small more than the fill itself.
  constexpr int kBandRows = 48;
  for (int top = 0; top < image.height(); top += kBandRows) {
    p.setClipRect(QRect(0, top, image.width(), kBandRows));
    p.save();
    p.scale(1.0 / kDownscale, 1.0 / kDownscale);
    p.fillRect(r, linear);
    p.fillRect(r, radial);
    p.setCompositionMode(QPainter::CompositionMode_Overlay);
    p.fillRect(r, wash);
    p.restore();
  }
  p.end();
  // With the layer's opacity, in 1/256 of the 8-bit levels that reach the window, in the order of
  // the bytes of a 32-bit pixel (blue, green, red, alpha).
  const auto scale = static_cast<quint32>(std::lround(std::clamp(layerOpacity_, 0.0, 1.0) * 65536 * 256 / 257));
  levels.values.resize(static_cast<size_t>(levels.size.width()) * static_cast<size_t>(levels.size.height()) * 4);
  auto* out = levels.values.data();
  for (int y = 0; y < levels.size.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgba64*>(image.constScanLine(y));
    for (int x = 0; x < levels.size.width(); ++x) {
      for (quint16 v : {in[x].blue(), in[x].green(), in[x].red(), in[x].alpha()}) {
        *out++ = static_cast<quint16>((v * scale + 32768) >> 16);
      }
    }
  }
}

QRegion LiquidGlassView::take(const Levels& exact, bool all) {
  const qreal dpr = devicePixelRatioF();
  const QSize size = (QSizeF(this->size()) * dpr).toSize();
  if (exact.size.isEmpty() || size.isEmpty()) {
    small_ = QImage();
    return {};
  }
  if (small_.size() != exact.size) {
    small_ = QImage(exact.size, QImage::Format_ARGB32_Premultiplied);
    all = true;
  }
  const int sw = exact.size.width();
  const double toBigX = static_cast<double>(size.width()) / sw;
  const double toBigY = static_cast<double>(size.height()) / exact.size.height();
  // A tile is shown anew once one of its pixels has moved a step away from what is shown.
  constexpr int kStep = static_cast<int>(kStepLevels * 256);
  // Changed tiles are gathered row by row into one span each (a region of many small rectangles
  // costs every view above more to repaint than the few pixels it saves).
  QRegion changed;  // in device pixels
  for (int ty = 0; ty < exact.size.height(); ty += kTile) {
    int first = -1;
    int last = -1;
    for (int tx = 0; tx < sw; tx += kTile) {
      const QRect tile = QRect(tx, ty, kTile, kTile).intersected(QRect(QPoint(0, 0), exact.size));
      int most = 0;
      for (int y = tile.top(); y <= tile.bottom(); ++y) {
        const uchar* shown = small_.constScanLine(y) + tile.left() * 4;
        const quint16* now = exact.values.data() + (static_cast<size_t>(y) * sw + tile.left()) * 4;
        for (int i = 0; i < tile.width() * 4; ++i) most = std::max(most, std::abs(now[i] - shown[i] * 256));
      }
      if (!all && most < kStep) continue;
      for (int y = tile.top(); y <= tile.bottom(); ++y) {
        uchar* shown = small_.scanLine(y) + tile.left() * 4;
        const quint16* now = exact.values.data() + (static_cast<size_t>(y) * sw + tile.left()) * 4;
        for (int i = 0; i < tile.width() * 4; ++i) shown[i] = static_cast<uchar>((now[i] + 128) >> 8);
      }
      if (first < 0) first = tile.left();
      last = tile.right();
    }
    if (all || first < 0) continue;
    // A small pixel reaches the big pixels up to its neighbours' centres.
    const QRect reach = QRect(QPoint(first, ty), QPoint(last, std::min(ty + kTile, exact.size.height()) - 1)).adjusted(-1, -1, 1, 1);
    changed += QRect(QPoint(static_cast<int>(std::floor(reach.left() * toBigX)),
                            static_cast<int>(std::floor(reach.top() * toBigY))),
                     QPoint(static_cast<int>(std::ceil((reach.right() + 1) * toBigX)),
                            static_cast<int>(std::ceil((reach.bottom() + 1) * toBigY))))
                   .intersected(QRect(QPoint(0, 0), size));
  }
  // Mostly changed: the whole bounding rectangle.
  if (!changed.isEmpty()) {
    qint64 area = 0;
    for (const QRect& r : changed) area += static_cast<qint64>(r.width()) * r.height();
    const QRect box = changed.boundingRect();
    if (area * 10 >= static_cast<qint64>(box.width()) * box.height() * 7) changed = box;
  }
  if (all) return rect();
  if (changed.isEmpty()) return {};
  QRegion logical;
  for (const QRect& area : changed) {
    logical += QRect(QPoint(static_cast<int>(std::floor(area.left() / dpr)), static_cast<int>(std::floor(area.top() / dpr))),
                     QPoint(static_cast<int>(std::ceil((area.right() + 1) / dpr)),
                            static_cast<int>(std::ceil((area.bottom() + 1) / dpr))));
  }
  return logical;
}

void LiquidGlassView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) startGlide();
}

void LiquidGlassView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) stopGlide();
}

void LiquidGlassView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  small_ = QImage();  // drawn again for the new size by the next paint
}

void LiquidGlassView::paintEvent(QPaintEvent* event) {
  if (layerOpacity_ <= 0) return;
  if (small_.isNull()) {
    drawSmall(phase_, exact_);
    take(exact_, true);
  }
  if (small_.isNull()) return;
  // The small picture is scaled up where it is painted, a band of rows at a time: a picture of the
  // whole view kept beside it would cost as much memory as the window itself.
  const qreal dpr = devicePixelRatioF();
  const QSize big = (QSizeF(size()) * dpr).toSize();
  if (band_.width() < big.width()) band_ = QImage(big.width(), kBandRows, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(this);
  for (const QRect& r : event->region()) {
    const QRect area = QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr).toAlignedRect().intersected(QRect(QPoint(0, 0), big));
    for (int top = area.top(); top <= area.bottom(); top += kBandRows) {
      const QRect band(area.left(), top, area.width(), std::min(kBandRows, area.bottom() + 1 - top));
      scaleUp(small_, big, band, band_);
      painter.drawImage(QRectF(band.x() / dpr, band.y() / dpr, band.width() / dpr, band.height() / dpr), band_,
                        QRectF(0, 0, band.width(), band.height()));
    }
  }
}

}  // namespace ui
