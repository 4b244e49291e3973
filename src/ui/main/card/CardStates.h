#pragma once

#include "model/DownloadItem.h"
#include "ui/kit/Animation.h"
#include "ui/kit/AnimationSwitch.h"
#include "ui/main/card/CardPainter.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <utility>

namespace ui::card {

// The progress bar moves in frames at most this far apart (thirty a second).
constexpr int kProgressFrameMs = 33;

// The view-local state of the download cards: hover, glow and scale of each card, its progress
// as drawn, the hover of its icon and checkbox, and the phases every card shares (the checkbox
// appearing, the pulse of the connection indicator, rows fading in). A card's state begins when
// the card is first drawn and ends when its row leaves the list. Every change that takes time
// runs through animateOrSet, so it takes effect at once while animations are off.
class CardStates : public QObject {
  Q_OBJECT
 public:
  // The hover and glow state of one card.
  struct CardAnimationState {
    bool isHovered = false;
    bool showingActions = false;  // for the action bar; follows isHovered
  };

  // `repaintCard` repaints one card, `repaintProgress` only its progress bar (the drawn progress
  // moves frame by frame), `repaintAll` every card.
  CardStates(const kit::AnimationSwitch& performance, std::function<void(const QUuid&)> repaintCard,
             std::function<void(const QUuid&)> repaintProgress, std::function<void()> repaintAll,
             QObject* parent = nullptr);
  ~CardStates() override;

  // How to draw the card of `item` now; a card drawn for the first time starts its state here
  // (its progress block shows the record's progress directly).
  CardLook look(const model::DownloadItem& item, bool isSelected, bool showsCheckbox, bool isConnected);
  bool has(const QUuid& id) const { return cards_.contains(id); }
  const CardAnimationState* animationState(const QUuid& id) const;

  // The record changed: a new status sets the glow; a new progress moves the drawn progress over
  // 0.5 s (at once for a card that is not on screen).
  void recordChanged(const model::DownloadItem& item, bool onScreen);

  // Pointer movement over a card and its parts.
  void setCardHovered(const QUuid& id, bool hovered);
  void setIconHovered(const QUuid& id, bool hovered);
  void setCheckboxHovered(const QUuid& id, bool hovered);
  // The pointer is over the card's status button `index` (0 or 1), or over none (-1).
  void setActionHovered(const QUuid& id, int index);

  // Some download is selected: checkboxes appear (growing and fading in when `animated`) or go.
  void setCheckboxesShown(bool shown, bool animated);
  // The connection indicator's symbol pulses between 1.0 and 1.2 while one is on screen.
  void setPulsing(bool pulsing);
  bool isPulsing() const { return pulsing_; }
  // How many cards were drawn with the connection indicator since the last call.
  int takeIndicatorsDrawn() { return std::exchange(indicatorsDrawn_, 0); }
  // Rows that just entered the list fade in together.
  void fadeIn(const QList<QUuid>& ids);
  bool isFadingIn(const QUuid& id) const { return fadingIn_.contains(id); }

  void forget(const QUuid& id);
  void clear();
  // Cards scrolled far out of view are forgotten (like cards that were never built): a full
  // repaint of the list starts a new frame; a card not drawn in the last two frames, and not
  // moving, goes once many are kept.
  void beginFrame() { ++frame_; }
  void forgetUnseen();
  qsizetype size() const { return cards_.size(); }
  // Animations were switched off (everything takes its end value) or on again.
  void animationsSwitched(bool enabled);

 private:
  struct Card;
  Card& card(const model::DownloadItem& item);
  std::unique_ptr<kit::AnimatedValue> value(const QUuid& id, double initial);
  void startPulse();
  void growOnHover(const QUuid& id, std::unique_ptr<kit::AnimatedValue> Card::*scale, bool hovered);

  const kit::AnimationSwitch& performance_;
  std::function<void(const QUuid&)> repaintCard_;
  std::function<void(const QUuid&)> repaintProgress_;
  std::function<void()> repaintAll_;
  QHash<QUuid, std::shared_ptr<Card>> cards_;
  kit::AnimatedValue checkboxPresence_;
  kit::AnimatedValue pulse_;
  bool pulsing_ = false;
  QSet<QUuid> indicatorCards_;  // cards drawn with the connection indicator
  int indicatorsDrawn_ = 0;
  kit::AnimatedValue fade_;
  QSet<QUuid> fadingIn_;
  quint64 frame_ = 0;
};

}  // namespace ui::card
