/*
 * Keeps the view-local animation state of each download card, created when look() first asks for a
 * card and dropped by forget, clear or forgetUnseen. Each card's animated values repaint only that
 * card through repaintCard_, or only its bar through repaintProgress_. Three shared values
 * (checkbox presence, pulse, fade) repaint every card, or just the cards last drawn with the
 * connection indicator. recordChanged and the hover setters move targets, and look() reads the
 * current values into a CardLook and stamps the card with frame_, which forgetUnseen compares
 * against.
 */
#include "ui/main/card/CardStates.h"

#include "ui/main/card/CardTexts.h"

#include <array>

namespace ui::card {

using kit::AnimatedValue;
using kit::Timing;

// One card's record, held through a shared_ptr in cards_; every animated value is built in card()
// with a callback bound to this card's id.
struct CardStates::Card {
  CardAnimationState state;
  std::unique_ptr<AnimatedValue> scale;
  std::unique_ptr<AnimatedValue> glowIntensity;
  std::unique_ptr<AnimatedValue> displayProgress;
  std::unique_ptr<AnimatedValue> iconScale;
  std::unique_ptr<AnimatedValue> checkmarkScale;
  std::array<std::unique_ptr<AnimatedValue>, 2> actionHover;
  // The status recordChanged last acted on (or the status at creation), compared with the record's
  // status to notice a change.
  Status seenStatus = Status::waiting;
  quint64 seen = 0;  // the frame it was last drawn in
};

CardStates::CardStates(const kit::AnimationSwitch& performance, std::function<void(const QUuid&)> repaintCard,
                       std::function<void(const QUuid&)> repaintProgress, std::function<void()> repaintAll,
                       QObject* parent)
    : QObject(parent),
      performance_(performance),
      repaintCard_(std::move(repaintCard)),
      repaintProgress_(std::move(repaintProgress)),
      repaintAll_(std::move(repaintAll)),
      checkboxPresence_(this, performance, 1.0, [this] { repaintAll_(); }),
      pulse_(this, performance, 1.0,
             [this] {
               // Only cards whose last look() showed the indicator are repainted as the pulse
               // moves, since the others do not draw its symbol.
               for (const QUuid& id : std::as_const(indicatorCards_)) repaintCard_(id);
             }),
      fade_(this, performance, 1.0, [this] { repaintAll_(); }) {}

CardStates::~CardStates() = default;

// The value's callback captures `this` and `id`, so each change repaints only that card.
std::unique_ptr<AnimatedValue> CardStates::value(const QUuid& id, double initial) {
  return std::make_unique<AnimatedValue>(this, performance_, initial, [this, id] { repaintCard_(id); });
}

// A new card's drawn progress starts at the record's own progress, so a card first drawn
// mid-download shows its place without sliding up from zero.
CardStates::Card& CardStates::card(const model::DownloadItem& item) {
  auto it = cards_.find(item.id());
  if (it != cards_.end()) return **it;
  auto c = std::make_shared<Card>();
  c->scale = value(item.id(), 1.0);
  c->glowIntensity = value(item.id(), 0.0);
  // Unlike the other values, the drawn progress repaints only the progress bar.
  c->displayProgress = std::make_unique<AnimatedValue>(this, performance_, shownProgress(item.progress()),
                                                      [this, id = item.id()] { repaintProgress_(id); });
  c->iconScale = value(item.id(), 1.0);
  c->checkmarkScale = value(item.id(), 1.0);
  for (auto& hover : c->actionHover) hover = value(item.id(), 0.0);
  c->seenStatus = item.status();
  return **cards_.insert(item.id(), c);
}

const CardStates::CardAnimationState* CardStates::animationState(const QUuid& id) const {
  const auto it = cards_.constFind(id);
  return it == cards_.cend() ? nullptr : &(*it)->state;
}

// Stamping `seen` with the current frame keeps the card from forgetUnseen; the indicator
// bookkeeping feeds pulse_'s repaints and takeIndicatorsDrawn.
CardLook CardStates::look(const model::DownloadItem& item, bool isSelected, bool showsCheckbox, bool isConnected) {
  Card& c = card(item);
  c.seen = frame_;
  CardLook look;
  look.isHovered = c.state.isHovered;
  look.scale = c.scale->value();
  look.glowIntensity = c.glowIntensity->value();
  look.isSelected = isSelected;
  look.showsCheckbox = showsCheckbox;
  look.checkboxPresence = checkboxPresence_.value();
  look.checkmarkScale = c.checkmarkScale->value();
  look.iconScale = c.iconScale->value();
  look.displayProgress = c.displayProgress->value();
  look.progress = item.progress();
  look.pulse = pulse_.value();
  // Only ids in fadingIn_ follow the shared fade; every other card is drawn fully opaque.
  look.opacity = fadingIn_.contains(item.id()) ? fade_.value() : 1.0;
  look.isConnected = isConnected;
  for (size_t i = 0; i < c.actionHover.size(); ++i) look.actionHover[i] = c.actionHover[i]->value();
  if (showsConnectionIndicator(item.status(), isConnected)) {
    indicatorCards_.insert(item.id());
    ++indicatorsDrawn_;
  } else {
    indicatorCards_.remove(item.id());
  }
  return look;
}

void CardStates::recordChanged(const model::DownloadItem& item, bool onScreen) {
  const auto it = cards_.find(item.id());
  // Cards never drawn have no state yet; look() will start them at the record's progress.
  if (it == cards_.end()) return;
  Card& c = **it;
  if (item.status() != c.seenStatus) {
    // The glow jumps to the status glow without animating.
    c.glowIntensity->setNow(statusGlow(item.status()));
    // A progress block that comes into view starts at the record's progress.
    if (!showsProgressBlock(c.seenStatus) && showsProgressBlock(item.status())) {
      c.displayProgress->setNow(shownProgress(item.progress()));
    }
    c.seenStatus = item.status();
    // The status buttons are others now: none of them is hovered yet.
    for (auto& hover : c.actionHover) hover->setNow(0.0);
  }
  const double progress = shownProgress(item.progress());
  // An update that repeats the current target returns here, so it does not restart the 0.5 s move.
  if (progress == c.displayProgress->target()) return;
  if (onScreen) {
    // The bar moves a few points per update: thirty frames a second draw it smoothly, and a frame
    // comes only once the end of the fill has moved a quarter of a point on the widest bar.
    constexpr double kVisibleStep = 0.25 / kMaxWidth;
    c.displayProgress->animateTo(progress,
                                 Timing::easeInOut(0.5).withFrameInterval(kProgressFrameMs).withMinimumStep(kVisibleStep));
  } else {
    // Off screen the drawn progress jumps, so no animation runs for a card nobody sees.
    c.displayProgress->setNow(progress);
  }
}

void CardStates::setCardHovered(const QUuid& id, bool hovered) {
  const auto it = cards_.find(id);
  // Unknown cards and repeats of the current hover are ignored, so moving within a card does not
  // restart the spring.
  if (it == cards_.end() || (*it)->state.isHovered == hovered) return;
  Card& c = **it;
  c.state.isHovered = hovered;
  c.state.showingActions = hovered;
  if (kit::animationsEnabled(performance_)) {
    const Timing spring = Timing::spring(0.25, 0.7);
    c.scale->animateTo(hovered ? 1.01 : 1.0, spring);
    c.glowIntensity->animateTo(hovered ? 0.8 : 0.0, spring);
  } else {
    // Without animations the scale is set to 1.02, not the 1.01 the spring moves to.
    c.scale->setNow(hovered ? 1.02 : 1.0);
    c.glowIntensity->setNow(hovered ? 0.8 : 0.0);
  }
  repaintCard_(id);
}

// The icon and the checkmark grow to 1.2 under the pointer, with a quick spring.
void CardStates::growOnHover(const QUuid& id, std::unique_ptr<kit::AnimatedValue> Card::*scale, bool hovered) {
  const auto it = cards_.find(id);
  if (it == cards_.end()) return;
  // The member pointer picks which of the card's values (icon or checkmark) grows.
  AnimatedValue& value = *((**it).*scale);
  const double target = hovered ? 1.2 : 1.0;
  // Only a new target starts the spring; repeated hover events leave a running one alone.
  if (value.target() != target) value.animateTo(target, Timing::spring(0.1, 0.8));
}

void CardStates::setIconHovered(const QUuid& id, bool hovered) { growOnHover(id, &Card::iconScale, hovered); }

void CardStates::setCheckboxHovered(const QUuid& id, bool hovered) { growOnHover(id, &Card::checkmarkScale, hovered); }

// Any index other than 0 or 1 (such as -1) sends both buttons back to 0.
void CardStates::setActionHovered(const QUuid& id, int index) {
  const auto it = cards_.find(id);
  if (it == cards_.end()) return;
  auto& hovers = (*it)->actionHover;
  for (int i = 0; i < static_cast<int>(hovers.size()); ++i) {
    AnimatedValue& hover = *hovers[static_cast<size_t>(i)];
    const double target = i == index ? 1.0 : 0.0;
    if (hover.target() != target) hover.animateTo(target, Timing::spring(0.1, 0.8));
  }
}

void CardStates::setCheckboxesShown(bool shown, bool animated) {
  // Hiding is immediate; only showing can animate, and not again once the target is already 1.
  if (!shown) {
    checkboxPresence_.setNow(0.0);
    return;
  }
  if (checkboxPresence_.target() == 1.0) return;
  if (animated) {
    checkboxPresence_.animateTo(1.0, Timing::spring(0.1, 0.8));
  } else {
    checkboxPresence_.setNow(1.0);
  }
}

void CardStates::startPulse() {
  // Resetting to 1.0 first makes every start of the repeating pulse begin from the same size.
  pulse_.setNow(1.0);
  pulse_.animateTo(1.2, Timing::easeInOut(0.8).repeatingForever(true));
}

void CardStates::setPulsing(bool pulsing) {
  // Repeated calls with the same state return here and do not restart the pulse.
  if (pulsing == pulsing_) return;
  pulsing_ = pulsing;
  if (pulsing) {
    startPulse();
  } else {
    pulse_.setNow(1.0);
  }
}

void CardStates::fadeIn(const QList<QUuid>& ids) {
  if (ids.isEmpty()) return;
  for (const QUuid& id : ids) fadingIn_.insert(id);
  // All fading ids share one fade, so a new call restarts it from 0 for rows already fading too;
  // its finish clears the whole set.
  fade_.setNow(0.0);
  fade_.animateTo(1.0, Timing::standard(), [this] {
    fadingIn_.clear();
    repaintAll_();
  });
}

void CardStates::forget(const QUuid& id) {
  cards_.remove(id);
  fadingIn_.remove(id);
  indicatorCards_.remove(id);
}

void CardStates::forgetUnseen() {
  constexpr qsizetype kKept = 64;
  // Nothing is dropped while 64 cards or fewer are kept; past that the sweep may leave fewer than
  // 64.
  if (cards_.size() <= kKept) return;
  for (auto it = cards_.begin(); it != cards_.end();) {
    const Card& c = **it;
    const bool moving = c.scale->isAnimating() || c.glowIntensity->isAnimating() ||
                        c.displayProgress->isAnimating() || c.iconScale->isAnimating() ||
                        c.checkmarkScale->isAnimating() || c.actionHover[0]->isAnimating() ||
                        c.actionHover[1]->isAnimating();
    // With frame_ at 10, a card seen in frame 7 goes (7 + 2 < 10) and one seen in frame 8 stays.
    if (c.seen + 2 < frame_ && !moving && !c.state.isHovered) {
      fadingIn_.remove(it.key());
      indicatorCards_.remove(it.key());
      it = cards_.erase(it);
    } else {
      ++it;
    }
  }
}

void CardStates::clear() {
  cards_.clear();
  fadingIn_.clear();
  indicatorCards_.clear();
}

void CardStates::animationsSwitched(bool enabled) {
  if (enabled) {
    // On enabling, only the pulse needs restarting; every other value was left at its target.
    if (pulsing_) startPulse();
    return;
  }
  for (const auto& c : std::as_const(cards_)) {
    for (AnimatedValue* v : {c->scale.get(), c->glowIntensity.get(), c->displayProgress.get(), c->iconScale.get(),
                             c->checkmarkScale.get(), c->actionHover[0].get(), c->actionHover[1].get()}) {
      if (v->isAnimating()) v->setNow(v->target());
    }
  }
  if (checkboxPresence_.isAnimating()) checkboxPresence_.setNow(checkboxPresence_.target());
  // Without animation the indicator's symbol stays at its pulsed size.
  if (pulsing_) pulse_.setNow(1.2);
  if (fade_.isAnimating()) fade_.setNow(1.0);
  // Clearing fadingIn_ draws every row fully opaque at once.
  fadingIn_.clear();
  repaintAll_();
}

}  // namespace ui::card
