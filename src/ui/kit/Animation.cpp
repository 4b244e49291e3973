/*
 * Turns short descriptions of motion into running Qt animations. `Spring` gives a closed-form
 * damped oscillation, and the `Timing` factories turn a length in seconds (or a spring) into a
 * duration and an easing curve. `animateOrSet` drives a `QVariantAnimation` from 0 to 1, folds the
 * progress for reversing runs, eases it, maps it onto from..to and calls `apply`, or applies the
 * end value at once when animations are off. `AnimatedValue` keeps the current value and its one
 * running animation, so a new target starts from wherever the value is. A file-wide flag can
 * switch off every animation whatever the performance switch says.
 */
#include "ui/kit/Animation.h"


#include <QEasingCurve>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace ui::kit {

// ---- Spring ---------------------------------------------------------------------------------

Spring::Spring(double response, double dampingFraction)
    : omega_(2 * std::numbers::pi / std::max(response, 0.01)), zeta_(std::max(dampingFraction, 0.01)) {}

double Spring::valueAt(double t) const {
  if (t <= 0) return 0;
  // Underdamped case. For example, response 0.5 and damping 0.5 give omega ≈ 12.57 and a damped
  // frequency ≈ 10.88 rad/s, so the value overshoots 1 and rings down.
  if (zeta_ < 1) {
    const double damped = omega_ * std::sqrt(1 - zeta_ * zeta_);
    const double decay = std::exp(-zeta_ * omega_ * t);
    return 1 - decay * (std::cos(damped * t) + zeta_ * omega_ / damped * std::sin(damped * t));
  }
  // Critically damped (a stronger damping moves the same way, only slower to start).
  return 1 - std::exp(-omega_ * t) * (1 + omega_ * t);
}

double Spring::settlingSeconds() const {
  // The envelope e^(-zeta·omega·t) reaches 0.001 at ln(1000)/(zeta·omega). For response 0.5 and
  // damping 0.5 that is 6.908 / 6.283 ≈ 1.10 s.
  if (zeta_ < 1) return std::log(1000.0) / (zeta_ * omega_);
  // For example, response 1 gives omega = 2π, so the spring settles in about 1.47 s.
  return 9.23 / omega_;  // e^-x (1 + x) = 0.001
}

// ---- Timing ---------------------------------------------------------------------------------

namespace {
Timing curved(double seconds, QEasingCurve::Type type) {
  Timing t;
  // Rounds to whole milliseconds and never goes below 1 ms, so a tiny length such as 0.0004 s
  // still animates instead of being treated as "no duration".
  t.durationMs = std::max(1, static_cast<int>(std::lround(seconds * 1000)));
  const QEasingCurve curve(type);
  t.curve = [curve](double p) { return curve.valueForProgress(p); };
  return t;
}

// Program-wide override that animationsEnabled reads each time an animation would start.
bool suppressed = false;
}  // namespace

Timing Timing::linear(double seconds) {
  Timing t;
  // The curve stays empty, so ease passes progress through unchanged.
  t.durationMs = std::max(1, static_cast<int>(std::lround(seconds * 1000)));
  return t;
}
Timing Timing::easeIn(double seconds) { return curved(seconds, QEasingCurve::InCubic); }
Timing Timing::easeOut(double seconds) { return curved(seconds, QEasingCurve::OutCubic); }
Timing Timing::easeInOut(double seconds) { return curved(seconds, QEasingCurve::InOutCubic); }

Timing Timing::spring(double response, double dampingFraction) {
  const Spring spring(response, dampingFraction);
  const double settle = spring.settlingSeconds();
  Timing t;
  t.durationMs = std::max(1, static_cast<int>(std::lround(settle * 1000)));
  // Progress is mapped onto the spring's own clock. At p >= 1 the curve returns exactly 1, because
  // valueAt(settle) is only within 0.001 of the end.
  t.curve = [spring, settle](double p) { return p >= 1 ? 1.0 : spring.valueAt(p * settle); };
  return t;
}

Timing Timing::repeatingForever(bool reverses) const {
  Timing t = *this;
  t.repeatForever = true;
  t.autoreverse = reverses;
  return t;
}

Timing Timing::withFrameInterval(int ms) const {
  Timing t = *this;
  t.frameIntervalMs = ms;
  return t;
}

double Timing::ease(double progress) const {
  // Only the input is clamped; a spring curve can still return more than 1.
  const double p = std::clamp(progress, 0.0, 1.0);
  return curve ? curve(p) : p;
}

// ---- Running animations ---------------------------------------------------------------------

bool animationsEnabled(const AnimationSwitch& performance) {
  return !suppressed && performance.animationsEnabled();
}
void setAnimationsSuppressed(bool value) { suppressed = value; }
bool animationsSuppressed() { return suppressed; }

QVariantAnimation* animateOrSet(QObject* owner, const AnimationSwitch& performance, double from, double to,
                                const Timing& timing, std::function<void(double)> apply,
                                std::function<void()> finished) {
  // The factories never produce a duration of 0 or less, but a hand-built Timing can. In that case
  // `apply` and `finished` run synchronously and nothing is returned to stop.
  if (!animationsEnabled(performance) || timing.durationMs <= 0) {
    apply(to);
    if (finished) finished();
    return nullptr;
  }
  auto* animation = new QVariantAnimation(owner);
  // One run goes linearly from 0 to 1 (there and back for a reversing repeat); the curve is
  // applied here so that springs may overshoot.
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  // A reversing run plays there and back within one loop, so it gets twice the duration and each
  // direction keeps the full durationMs.
  animation->setDuration(timing.durationMs * (timing.autoreverse ? 2 : 1));
  // A loop count of -1 makes Qt repeat until the animation is stopped.
  animation->setLoopCount(timing.repeatForever ? -1 : 1);
  // Shared so that every copy of the step lambda reads and restarts the same timer.
  auto lastFrame = std::make_shared<QElapsedTimer>();
  QObject::connect(animation, &QVariantAnimation::valueChanged, animation,
                   [=](const QVariant& v) {
                     // Drops steps that arrive sooner than frameIntervalMs after the last applied
                     // one. The first step always applies because the timer starts invalid.
                     if (timing.frameIntervalMs > 0 && lastFrame->isValid() &&
                         lastFrame->elapsed() < timing.frameIntervalMs) {
                       return;
                     }
                     lastFrame->start();
                     double p = v.toDouble();
                     // Folds the 0..1 run into out-and-back: 0.25 maps to 0.5, 0.5 to 1, and 0.75
                     // back to 0.5.
                     if (timing.autoreverse) p = p < 0.5 ? 2 * p : 2 - 2 * p;
                     apply(from + (to - from) * timing.ease(p));
                   });
  QObject::connect(animation, &QVariantAnimation::finished, animation, [=] {
    if (timing.repeatForever) return;  // only a stop ends it
    // The last step may have been dropped by the throttle, so the exact end is applied here. A
    // reversing run ends back at `from`.
    apply(timing.autoreverse ? from : to);
    if (finished) finished();
  });
  // The animation deletes itself when it stops, which nulls the QPointer held by AnimatedValue.
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  return animation;
}

// ---- AnimatedValue --------------------------------------------------------------------------

AnimatedValue::AnimatedValue(QObject* owner, const AnimationSwitch& performance, double initial,
                             std::function<void()> changed)
    : owner_(owner), performance_(performance), value_(initial), target_(initial), changed_(std::move(changed)) {}

// Stopping first keeps the lambdas, which capture `this`, from running after destruction.
AnimatedValue::~AnimatedValue() { stop(); }

void AnimatedValue::stop() {
  if (running_) {
    running_->disconnect();  // the value stays where it is; no step or end runs any more
    running_->stop();
  }
  running_.clear();
}

void AnimatedValue::setNow(double value) {
  stop();
  value_ = target_ = value;
  if (changed_) changed_();
}

void AnimatedValue::animateTo(double target, const Timing& timing, std::function<void()> finished) {
  // When animations are off, animateOrSet calls `apply` (and so `changed_`) before returning null,
  // so `running_` ends up empty.
  stop();
  target_ = target;
  running_ = animateOrSet(
      owner_, performance_, value_, target, timing,
      [this](double v) {
        value_ = v;
        if (changed_) changed_();
      },
      std::move(finished));
}

}  // namespace ui::kit
