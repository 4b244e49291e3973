#include "ui/windows/CompletionDecorations.h"

#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"

#include <QPainter>
#include <QPainterPathStroker>

namespace ui {
namespace {

// The endless animations are slow breaths and turns: 30 pictures a second draw them smoothly.
constexpr int kFrameMs = 33;

QColor clear() { return QColor(0, 0, 0, 0); }

QPainterPath circle(QPointF centre, qreal diameter) {
  QPainterPath path;
  path.addEllipse(centre, diameter / 2, diameter / 2);
  return path;
}

}  // namespace

// ---- CompletionSuccessIcon -----------------------------------------------------------------------

CompletionSuccessIcon::CompletionSuccessIcon(QObject* owner, const app::PerformanceManager& performance,
                                             std::function<void()> changed)
    : pulse_(owner, performance, 0.0, changed), rotation_(owner, performance, 0.0, changed) {}

void CompletionSuccessIcon::start() {
  pulse_.setNow(0.0);
  rotation_.setNow(0.0);
  pulse_.animateTo(1.0, kit::Timing::easeInOut(1.5).repeatingForever(true).withFrameInterval(kFrameMs));
  rotation_.animateTo(360.0, kit::Timing::linear(3.0).repeatingForever(false).withFrameInterval(kFrameMs));
}

void CompletionSuccessIcon::stop() {
  pulse_.stop();
  rotation_.stop();
}

void CompletionSuccessIcon::paint(QPainter& painter, QPointF centre) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);

  // The glow disc.
  if (const double opacity = glowOpacity(); opacity > 0) {
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.translate(centre);
    painter.scale(pulseScale(), pulseScale());
    painter.setBrush(kit::radialGradient(QPointF(0, 0), 40,
                                         {withOpacity(SystemColor::cyan(), 0.3), withOpacity(SystemColor::blue(), 0.1), clear()}));
    painter.drawEllipse(QPointF(0, 0), kSide / 2, kSide / 2);
    painter.restore();
  }

  // The shade, the badge and its mark.
  shade_.draw(painter, circle(centre, 50), withOpacity(Qt::black, 0.4), 8, QPointF());
  const QPainterPath badge = circle(centre, 32);
  badgeShadow_.draw(painter, badge, withOpacity(SystemColor::cyan(), 0.5), 8, QPointF());
  painter.fillPath(badge, kit::diagonalGradient(badge.boundingRect(),
                                                {SystemColor::cyan(), SystemColor::blue(), SystemColor::indigo()}));
  const qreal side = kit::symbolSide(16);
  painter.translate(centre);
  painter.rotate(rotationAngle());
  kit::drawSymbol(painter, QStringLiteral("checkmark"), QRectF(-side / 2, -side / 2, side, side), QBrush(Qt::white));
  painter.restore();
}

// ---- CompletionSoftGlow --------------------------------------------------------------------------

CompletionSoftGlow::CompletionSoftGlow(QObject* owner, const app::PerformanceManager& performance,
                                       std::function<void()> changed)
    : glow_(owner, performance, 0.0, std::move(changed)) {}

void CompletionSoftGlow::start() {
  glow_.setNow(0.0);
  glow_.animateTo(1.0, kit::Timing::easeInOut(2.0).repeatingForever(true).withFrameInterval(kFrameMs));
}

void CompletionSoftGlow::stop() { glow_.stop(); }

void CompletionSoftGlow::paint(QPainter& painter, const QRectF& card) {
  const double opacity = glowOpacity();
  if (opacity <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(painter.opacity() * opacity);
  const QPointF centre = card.center();
  painter.translate(centre);
  painter.scale(glowScale(), glowScale());
  painter.translate(-centre);
  painter.fillPath(kit::roundedRect(card, kCompletionCardRadius),
                   kit::radialGradient(centre, 250,
                                       {withOpacity(SystemColor::cyan(), 0.3), withOpacity(SystemColor::blue(), 0.2),
                                        withOpacity(SystemColor::indigo(), 0.1), clear()}));
  painter.restore();
}

// ---- CompletionNeonBorder ------------------------------------------------------------------------

CompletionNeonBorder::CompletionNeonBorder(QObject* owner, const app::PerformanceManager& performance,
                                           std::function<void()> changed)
    : neon_(owner, performance, 0.0, std::move(changed)) {}

void CompletionNeonBorder::start() {
  neon_.setNow(0.0);
  neon_.animateTo(1.0, kit::Timing::easeInOut(0.8).repeatingForever(true).withFrameInterval(kFrameMs));
}

void CompletionNeonBorder::stop() { neon_.stop(); }

void CompletionNeonBorder::paint(QPainter& painter, const QRectF& card) {
  const double opacity = neonOpacity();
  if (opacity <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(painter.opacity() * opacity);
  QPainterPathStroker stroker;
  stroker.setWidth(2);
  stroker.setCapStyle(Qt::FlatCap);
  stroker.setJoinStyle(Qt::MiterJoin);
  stroker.setMiterLimit(10);
  const QPainterPath outline = stroker.createStroke(kit::roundedRect(card, kCompletionCardRadius));
  // The outline's two glows, the wider blue one beneath the cyan one.
  blueGlow_.draw(painter, outline, withOpacity(SystemColor::blue(), 0.6), 25, QPointF());
  cyanGlow_.draw(painter, outline, withOpacity(SystemColor::cyan(), 0.8), 15, QPointF());
  const QColor cyan = withOpacity(SystemColor::cyan(), 0.9);
  painter.fillPath(outline, kit::linearGradient(QPointF(card.left(), card.center().y()), QPointF(card.right(), card.center().y()),
                                                {cyan, withOpacity(SystemColor::blue(), 0.9),
                                                 withOpacity(SystemColor::indigo(), 0.9), cyan}));
  painter.restore();
}

}  // namespace ui
