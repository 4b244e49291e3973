#include "ui/main/LiquidGlassView.h"

#include "app/PerformanceManager.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Painting.h"

#include <QHideEvent>
#include <QPainter>
#include <QShowEvent>

namespace ui {
namespace {
// The gradients are drawn small and scaled up: the scaling blurs them much as the wide blur of
// their design does, at a fraction of the cost.
constexpr int kDownscale = 6;
constexpr int kFrameIntervalMs = 66;  // a slow, soft glide needs no more than 15 frames a second

QPointF lerp(QPointF a, QPointF b, double t) { return a + (b - a) * t; }
}  // namespace

LiquidGlassView::LiquidGlassView(const app::PerformanceManager& performance, QWidget* parent)
    : QWidget(parent), performance_(performance), phase_(this, performance, 0.0, [this] { update(); }) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(&performance, &app::PerformanceManager::changed, this, [this] {
    // Many downloads at once: the glide stops where it is, and starts again when they are fewer.
    if (!kit::animationsEnabled(performance_)) {
      phase_.stop();
    } else if (isVisible() && !phase_.isAnimating()) {
      startGlide();
    }
  });
}

void LiquidGlassView::startGlide() {
  // The view comes on screen with `animate` false and turns it true inside a reversing animation.
  phase_.setNow(0.0);
  phase_.animateTo(1.0, kit::Timing::easeInOut(10.0).repeatingForever(true).withFrameInterval(kFrameIntervalMs));
}

void LiquidGlassView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) startGlide();
}

void LiquidGlassView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) phase_.stop();
}

void LiquidGlassView::paintEvent(QPaintEvent*) {
  if (width() <= 0 || height() <= 0 || layerOpacity_ <= 0) return;
  const QSize small((width() + kDownscale - 1) / kDownscale, (height() + kDownscale - 1) / kDownscale);
  QImage image(small, QImage::Format_RGBA64_Premultiplied);  // deep enough for faint gradients
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(1.0 / kDownscale, 1.0 / kDownscale);
    const QRectF r = rect();
    const double t = phase_.value();
    const QColor clear(0, 0, 0, 0);
    // 1. Blue, purple, clear: top-leading to bottom-trailing while animated, the other way round before.
    const QPointF from = lerp(r.bottomRight(), r.topLeft(), t);
    const QPointF to = lerp(r.topLeft(), r.bottomRight(), t);
    p.fillRect(r, kit::linearGradient(from, to, {withOpacity(SystemColor::blue(), 0.3),
                                                 withOpacity(SystemColor::purple(), 0.3), clear}));
    // 2. Cyan, blue, clear around the top-trailing corner (moved 100 left and down), gliding to the
    //    bottom-leading one (moved 100 right and up).
    const QPointF centre = lerp(r.topRight() + QPointF(-100, 100), r.bottomLeft() + QPointF(100, -100), t);
    p.fillRect(r, kit::radialGradient(centre, 600, {withOpacity(SystemColor::cyan(), 0.3),
                                                    withOpacity(SystemColor::blue(), 0.2), clear}));
    // 3. A white wash from the top, blended over what lies beneath.
    p.setCompositionMode(QPainter::CompositionMode_Overlay);
    p.fillRect(r, kit::verticalGradient(r, {QColor(255, 255, 255, 26), clear}));
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setOpacity(layerOpacity_);
  painter.drawImage(rect(), image);
}

}  // namespace ui
