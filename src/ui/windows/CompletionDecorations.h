#pragma once

// The completion card's three living layers. Each holds its own animated values, starts its endless
// animation when the card comes on screen and stops it when the card goes; the card paints them in
// its own coordinates.

#include "ui/kit/Animation.h"
#include "ui/kit/Painting.h"

#include <QPixmap>
#include <QPointF>
#include <QRectF>

#include <functional>

class QPainter;

namespace ui {

// A number that goes from 0 to 1 and back, over `seconds` each way, for as long as it runs
// (started again from 0). With animations off it rests at 1.
class CompletionBreath {
 public:
  CompletionBreath(QObject* owner, const kit::AnimationSwitch& animations, double seconds,
                   std::function<void()> changed);
  void start();
  void stop() { value_.stop(); }
  bool isRunning() const { return value_.isAnimating(); }
  double value() const { return value_.value(); }

 private:
  kit::AnimatedValue value_;
  double seconds_;
};

// The success badge: a glow disc that breathes (1.5 s there and back) behind a check mark that turns
// once every 3 s, on a shaded gradient circle.
class CompletionSuccessIcon {
 public:
  static constexpr qreal kSide = 80;  // the glow disc at rest

  CompletionSuccessIcon(QObject* owner, const kit::AnimationSwitch& animations, std::function<void()> changed);

  void start();
  void stop();
  bool isRunning() const { return pulse_.isRunning() || rotation_.isAnimating(); }

  double pulseScale() const { return 1.0 + 0.2 * pulse_.value(); }
  double glowOpacity() const { return 0.8 * pulse_.value(); }
  double rotationAngle() const { return rotation_.value(); }

  // Draws the badge centred on `centre`.
  void paint(QPainter& painter, QPointF centre);

 private:
  CompletionBreath pulse_;
  kit::AnimatedValue rotation_;  // degrees
  kit::KeptPicture badge_;       // the shade and the badge, which never change
};

// A soft radial glow over the whole card that grows to 1.1 and brightens to 0.6 (2 s there and back).
class CompletionSoftGlow {
 public:
  CompletionSoftGlow(QObject* owner, const kit::AnimationSwitch& animations, std::function<void()> changed);

  void start() { glow_.start(); }
  void stop() { glow_.stop(); }
  bool isRunning() const { return glow_.isRunning(); }

  double glowScale() const { return 1.0 + 0.1 * glow_.value(); }
  double glowOpacity() const { return 0.6 * glow_.value(); }

  // Laid over the card's own picture, which gives it its rounded outline.
  void paint(QPainter& painter, const QRectF& card);

 private:
  CompletionBreath glow_;
};

// The card's glowing outline, pulsing between invisible and full (0.8 s there and back).
class CompletionNeonBorder {
 public:
  CompletionNeonBorder(QObject* owner, const kit::AnimationSwitch& animations, std::function<void()> changed);

  void start() { neon_.start(); }
  void stop() { neon_.stop(); }
  bool isRunning() const { return neon_.isRunning(); }

  double neonOpacity() const { return neon_.value(); }

  void paint(QPainter& painter, const QRectF& card);

 private:
  CompletionBreath neon_;
  // The outline with its glows, cut to the card, drawn once and then only faded.
  QPixmap picture_;
  QSizeF pictureSize_;
};

// The card's corner radius, shared by its outline, its glow and its clip.
inline constexpr qreal kCompletionCardRadius = 22;

}  // namespace ui
