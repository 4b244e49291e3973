/*
 * Implements the completion card's three endless animated layers and the breathing value that
 * drives them. Each layer holds kit::AnimatedValue objects whose changed callback, supplied by the
 * card, asks for a repaint. start resets the values and begins repeating animations, stop halts
 * them, and paint reads the current values to set scale, opacity or rotation. The parts that never
 * change, namely the badge's shaded circle and the neon outline with its glows, are drawn once
 * into kept pictures. After that they are only moved, turned or faded.
 */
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

// Fully transparent, used as the last gradient stop so that each glow fades out at its edge.
QColor clear() { return QColor(0, 0, 0, 0); }

// An ellipse with equal radii, centred on the point rather than placed by its corner.
QPainterPath circle(QPointF centre, qreal diameter) {
  QPainterPath path;
  path.addEllipse(centre, diameter / 2, diameter / 2);
  return path;
}

}  // namespace

// ---- CompletionBreath ----------------------------------------------------------------------------

CompletionBreath::CompletionBreath(QObject* owner, const kit::AnimationSwitch& animations, double seconds,
                                   std::function<void()> changed)
    : value_(owner, animations, 0.0, std::move(changed)), seconds_(seconds) {}

void CompletionBreath::start() {
  // Each start begins again from 0, wherever a stopped breath was left.
  value_.setNow(0.0);
  value_.animateTo(1.0, kit::Timing::easeInOut(seconds_).repeatingForever(true).withFrameInterval(kFrameMs));
}

// ---- CompletionSuccessIcon -----------------------------------------------------------------------

CompletionSuccessIcon::CompletionSuccessIcon(QObject* owner, const kit::AnimationSwitch& animations,
                                             std::function<void()> changed)
    : pulse_(owner, animations, 1.5, changed), rotation_(owner, animations, 0.0, changed) {}

void CompletionSuccessIcon::start() {
  pulse_.start();
  rotation_.setNow(0.0);
  // A linear turn of 360 degrees over 3 seconds turns the mark at a steady 120 degrees a second.
  rotation_.animateTo(360.0, kit::Timing::linear(3.0).repeatingForever(false).withFrameInterval(kFrameMs));
}

void CompletionSuccessIcon::stop() {
  pulse_.stop();
  rotation_.stop();
}

void CompletionSuccessIcon::paint(QPainter& painter, QPointF centre) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setPen(Qt::NoPen);

  // The glow disc.
  if (const double opacity = glowOpacity(); opacity > 0) {
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    // The gradient is clear at the disc's edge and beyond, so the square around it is the disc.
    const qreal radius = kSide / 2 * pulseScale();
    // Rounded outward to whole pixels so that the square covers the gradient's full reach.
    const QRect square = QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius).toAlignedRect();
    painter.fillRect(square, kit::radialGradient(centre, radius, {withOpacity(SystemColor::cyan(), 0.3),
                                                                  withOpacity(SystemColor::blue(), 0.1), clear()}));
    painter.restore();
  }

  // The shade and the badge, then the turning mark.
  constexpr qreal kRoom = 100;  // the shade's blur reaches beyond the 80-point frame
  painter.save();
  // Shifts by half of the 100-point room, so the middle of the kept picture lands on the centre.
  painter.translate(centre - QPointF(kRoom / 2, kRoom / 2));
  // The lambda paints in the picture's own 100-point square with its middle at (50, 50). It draws
  // a 50-wide shaded circle, then the 32-wide badge with a cyan glow and its gradient fill.
  badge_.draw(painter, QSize(static_cast<int>(kRoom), static_cast<int>(kRoom)), [](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF middle(kRoom / 2, kRoom / 2);
    kit::ShadowCache shade;
    shade.draw(p, circle(middle, 50), withOpacity(Qt::black, 0.4), 8, QPointF());
    const QPainterPath badge = circle(middle, 32);
    kit::ShadowCache glow;
    glow.draw(p, badge, withOpacity(SystemColor::cyan(), 0.5), 8, QPointF());
    p.fillPath(badge, kit::diagonalGradient(badge.boundingRect(),
                                            {SystemColor::cyan(), SystemColor::blue(), SystemColor::indigo()}));
  });
  painter.restore();
  const qreal side = kit::symbolSide(16);
  // The mark is drawn centred on the origin after the turn, so it spins in place. It is not scaled
  // by the pulse.
  painter.translate(centre);
  painter.rotate(rotationAngle());
  kit::drawSymbol(painter, QStringLiteral("checkmark"), QRectF(-side / 2, -side / 2, side, side), QBrush(Qt::white));
  painter.restore();
}

// ---- CompletionSoftGlow --------------------------------------------------------------------------

CompletionSoftGlow::CompletionSoftGlow(QObject* owner, const kit::AnimationSwitch& animations,
                                       std::function<void()> changed)
    : glow_(owner, animations, 2.0, std::move(changed)) {}

void CompletionSoftGlow::paint(QPainter& painter, const QRectF& card) {
  // The breath at 0 gives opacity 0, and the layer is then not drawn.
  const double opacity = glowOpacity();
  if (opacity <= 0) return;
  painter.save();
  painter.setOpacity(painter.opacity() * opacity);
  // Grown about the centre, the glow still covers the whole card: what changes is the reach of
  // its gradient. It is laid only where the card already is, so the card's outline cuts it.
  painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  // The gradient's radius is 250 at rest and 250 × 1.1 = 275 at the peak, with the opacity then at
  // 0.6.
  painter.fillRect(card, kit::radialGradient(card.center(), 250 * glowScale(),
                                             {withOpacity(SystemColor::cyan(), 0.3), withOpacity(SystemColor::blue(), 0.2),
                                              withOpacity(SystemColor::indigo(), 0.1), clear()}));
  painter.restore();
}

// ---- CompletionNeonBorder ------------------------------------------------------------------------

CompletionNeonBorder::CompletionNeonBorder(QObject* owner, const kit::AnimationSwitch& animations,
                                           std::function<void()> changed)
    : neon_(owner, animations, 0.8, std::move(changed)) {}

void CompletionNeonBorder::paint(QPainter& painter, const QRectF& card) {
  const double opacity = neonOpacity();
  if (opacity <= 0) return;
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // The outline is rebuilt only when there is no picture yet, when the card's size changes, or
  // when the screen's pixel ratio changes. Otherwise every frame reuses it.
  if (picture_.isNull() || pictureSize_ != card.size() || picture_.devicePixelRatio() != dpr) {
    pictureSize_ = card.size();
    // The image is made in device pixels so the glow stays sharp on dense screens. A 400 by 160
    // card at ratio 2, for example, gives an 800 by 320 image.
    QImage image((card.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF local(QPointF(0, 0), card.size());
    QPainterPathStroker stroker;
    stroker.setWidth(2);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(10);
    // A 2-wide stroke is centred on the rounded outline: 1 lies inside the card and 1 outside.
    const QPainterPath outline = stroker.createStroke(kit::roundedRect(local, kCompletionCardRadius));
    // The outline's two glows, the wider blue one beneath the cyan one.
    kit::ShadowCache blue;
    blue.draw(p, outline, withOpacity(SystemColor::blue(), 0.6), 25, QPointF());
    kit::ShadowCache cyan;
    cyan.draw(p, outline, withOpacity(SystemColor::cyan(), 0.8), 15, QPointF());
    const QColor edge = withOpacity(SystemColor::cyan(), 0.9);
    // The gradient runs left to right across the card's middle and uses the same cyan at both
    // ends.
    p.fillPath(outline, kit::linearGradient(QPointF(0, local.center().y()), QPointF(local.right(), local.center().y()),
                                            {edge, withOpacity(SystemColor::blue(), 0.9),
                                             withOpacity(SystemColor::indigo(), 0.9), edge}));
    // Cut to the card: only the inner half of the outline and the glow inside it remain.
    kit::clearOutside(p, kit::roundedRect(local, kCompletionCardRadius), local);
    p.end();
    picture_ = QPixmap::fromImage(std::move(image));
  }
  painter.save();
  painter.setOpacity(painter.opacity() * opacity);
  // The picture was drawn from its own origin, so it is placed at the card's top-left corner.
  painter.drawPixmap(card.topLeft(), picture_);
  painter.restore();
}

}  // namespace ui
