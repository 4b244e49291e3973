#pragma once

#include "ui/kit/AnimationSwitch.h"

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>

namespace ui::kit {

// A timing curve: progress 0..1 to the eased fraction (a spring overshoots 1 on its way).
using Curve = std::function<double(double)>;

// A damped oscillator released from 0 towards 1: `response` is the period of the undamped
// oscillation in seconds, `dampingFraction` 1 is critically damped, below 1 it overshoots.
class Spring {
 public:
  Spring(double response, double dampingFraction);
  // The position after `seconds`: 0 at the start, settling at 1.
  double valueAt(double seconds) const;
  // When the motion has come within a thousandth of its end.
  double settlingSeconds() const;

 private:
  double omega_;  // undamped angular frequency
  double zeta_;
};

// How long a change takes and how it moves.
struct Timing {
  int durationMs = 200;
  Curve curve;  // empty: linear
  bool repeatForever = false;
  bool autoreverse = false;  // each repeat runs back again
  int frameIntervalMs = 0;   // at most one update per interval (for large, slow repaints)

  static Timing linear(double seconds);
  static Timing easeIn(double seconds);
  static Timing easeOut(double seconds);
  static Timing easeInOut(double seconds);
  // A spring of `response` and `dampingFraction` over the time it takes to settle.
  static Timing spring(double response, double dampingFraction);
  // The framework's default animation.
  static Timing standard() { return easeInOut(0.35); }

  Timing repeatingForever(bool reverses = true) const;
  Timing withFrameInterval(int ms) const;
  // The eased fraction at `progress` of one run.
  double ease(double progress) const;
};

// Whether views animate now: the performance manager's `animationsEnabled`, read when an
// animation would start, unless animations are suppressed for the whole program.
bool animationsEnabled(const AnimationSwitch& performance);
// Every animation takes its end value at once (pictures of views, tests).
void setAnimationsSuppressed(bool suppressed);
bool animationsSuppressed();

// Moves a value from `from` to `to` over `timing`, calling `apply` with each step, or applies `to`
// at once when animations are off. `finished` runs once the end value is applied (never for an
// animation that repeats forever, nor for one stopped early). The animation belongs to `owner`;
// the returned pointer (null when nothing runs) may be used to stop it.
QVariantAnimation* animateOrSet(QObject* owner, const AnimationSwitch& performance, double from, double to,
                                const Timing& timing, std::function<void(double)> apply,
                                std::function<void()> finished = {});

// A number of a view (an opacity, a scale, a phase) that moves to new targets through
// animateOrSet; a new target takes over from the current value.
class AnimatedValue {
 public:
  AnimatedValue(QObject* owner, const AnimationSwitch& performance, double initial,
                std::function<void()> changed);
  ~AnimatedValue();
  AnimatedValue(const AnimatedValue&) = delete;
  AnimatedValue& operator=(const AnimatedValue&) = delete;
  double value() const { return value_; }
  double target() const { return target_; }
  bool isAnimating() const { return !running_.isNull(); }
  void animateTo(double target, const Timing& timing, std::function<void()> finished = {});
  void setNow(double value);
  void stop();

 private:
  QObject* owner_;
  const AnimationSwitch& performance_;
  double value_;
  double target_;
  std::function<void()> changed_;
  QPointer<QVariantAnimation> running_;
};

}  // namespace ui::kit
