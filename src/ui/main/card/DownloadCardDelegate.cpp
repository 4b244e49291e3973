/*
 * Paints each download card and turns pointer events over it into hover state, selection toggles,
 * card actions and the "more" menu. Each card's body is rendered into a pixmap kept per download
 * id. That pixmap is reused while the row size, device pixel ratio, body look, body signature and
 * name room stay the same. Each readings part has its own pixmap keyed by its text, and the
 * progress fill is painted live on top. recordChanged compares the same keys to tell the view how
 * much of a row to repaint. Hit-testing uses the same layoutCard geometry as painting, and a press
 * is remembered until its release completes the click.
 */
#include "ui/main/card/DownloadCardDelegate.h"

#include "app/NetworkMonitor.h"
#include "manager/DownloadListModel.h"
#include "manager/DownloadManagerViewModel.h"
#include "ui/main/card/CardMenu.h"
#include "ui/main/card/CardStates.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

#include <algorithm>
#include <cmath>

namespace ui::card {

DownloadCardDelegate::DownloadCardDelegate(manager::DownloadManagerViewModel& viewModel,
                                           const app::NetworkMonitor& network, CardStates& states, QObject* parent)
    : QStyledItemDelegate(parent), viewModel_(viewModel), network_(network), states_(states) {}

// Null when the row carries no record pointer; every caller returns early on null.
model::DownloadItem* DownloadCardDelegate::recordOf(const QModelIndex& index) {
  return index.data(manager::DownloadListModel::RecordRole).value<model::DownloadItem*>();
}

// The height is rounded up, so a fractional card height is never cut short by the integer size.
QSize DownloadCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const model::DownloadItem* item = recordOf(index);
  if (!item) return {};
  return QSize(static_cast<int>(kMinWidth + 2 * kRowInset),
               static_cast<int>(std::ceil(rowHeight(*item, network_.isConnected()))));
}

namespace {
// Room around a row for its card's shadow.
constexpr int kShadowRoom = 16;
// Upper bound on kept body pictures; beyond it, each new id evicts the picture with the oldest
// `used` stamp.
constexpr qsizetype kKeptCards = 64;
}  // namespace

DownloadCardDelegate::KeptCard& DownloadCardDelegate::keptCard(const QUuid& id, const QRect& rowRect,
                                                                     const model::DownloadItem& item,
                                                                     const CardGeometry& geometry,
                                                                     const CardLook& look, qreal dpr) const {
  // The name's room is stored relative to the row, so a card that only moves to another row
  // position keeps its picture.
  const QString signature = bodySignature(item);
  const QRectF fileLine = geometry.fileLine.translated(-rowRect.topLeft());
  auto it = pictures_.find(id);
  if (it != pictures_.end() && it->rowSize == rowRect.size() && it->dpr == dpr && sameBody(it->look, look) &&
      it->signature == signature && it->fileLine == fileLine) {
    // `paints_` grows on every reuse or redraw, which gives the recency order the eviction scan
    // uses.
    it->used = ++paints_;
    return *it;
  }
  // Only a new id needs room; a stale picture for an id already kept is overwritten in place.
  if (it == pictures_.end() && pictures_.size() >= kKeptCards) {
    // The card drawn longest ago makes room.
    auto oldest = pictures_.begin();
    for (auto k = pictures_.begin(); k != pictures_.end(); ++k) {
      if (k->used < oldest->used) oldest = k;
    }
    pictures_.erase(oldest);
  }
  KeptCard& kept = pictures_[id];
  // The picture reaches kShadowRoom past each side of the row: a 300×80 row gets a 332×112
  // picture, multiplied by dpr in device pixels.
  const QRect room = rowRect.adjusted(-kShadowRoom, -kShadowRoom, kShadowRoom, kShadowRoom);
  kept.picture = QPixmap(room.size() * dpr);
  kept.picture.setDevicePixelRatio(dpr);
  kept.picture.fill(Qt::transparent);
  paintBody(kept.picture, rowRect, item, geometry, look);
  kept.rowSize = rowRect.size();
  kept.dpr = dpr;
  kept.look = look;
  kept.signature = signature;
  kept.fileLine = fileLine;
  kept.used = ++paints_;
  // Clearing the keys makes keepReadings redraw every part whose readings text is not empty over
  // the new body.
  for (auto& readings : kept.readings) readings.key.clear();
  return kept;
}

void DownloadCardDelegate::paintBody(QPaintDevice& picture, const QRect& rowRect, const model::DownloadItem& item,
                                     const CardGeometry& geometry, const CardLook& look) const {
  QPainter painter(&picture);
  // Moves the row's top-left corner to (16, 16) inside the picture, leaving the shadow room on the
  // top and left.
  painter.translate(-rowRect.topLeft() + QPoint(kShadowRoom, kShadowRoom));
  paintCardBody(painter, geometry, item, look, cardPictures_);
}

bool DownloadCardDelegate::keepReadings(KeptCard& kept, const QRect& rowRect, const model::DownloadItem& item,
                                        const CardGeometry& geometry, const CardLook& look, qreal dpr,
                                        ReadingsPart part) const {
  KeptCard::Readings& readings = kept.readings[static_cast<size_t>(part)];
  const QString key = readingsText(item, look, part);
  // Returns false without drawing while a picture exists and its text still matches.
  if (!readings.picture.isNull() && readings.key == key) return false;
  readings.key = key;
  const QRect area = readingsRegion(geometry, part).boundingRect().adjusted(-2, -2, 2, 2);
  // Stored relative to the row, so the picture stays valid if the row moves.
  readings.at = area.topLeft() - rowRect.topLeft();
  // An empty area leaves a null picture, which paint skips; true is still returned because the key
  // changed.
  if (area.isEmpty()) {
    readings.picture = QPixmap();
    return true;
  }
  // The picture of the last readings is used again when it has the same size.
  if (readings.picture.size() != area.size() * dpr || readings.picture.devicePixelRatio() != dpr) {
    readings.picture = QPixmap(area.size() * dpr);
    readings.picture.setDevicePixelRatio(dpr);
  }
  // A reused pixmap still holds the previous readings, so it is cleared first.
  readings.picture.fill(Qt::transparent);
  QPainter painter(&readings.picture);
  painter.translate(-area.topLeft());
  paintCardReadings(painter, geometry, item, look, part);
  return true;
}

QRegion DownloadCardDelegate::recordChanged(const model::DownloadItem& item, const QRect& rowRect) {
  const auto it = pictures_.constFind(item.id());
  const QRect whole = rowRect.adjusted(-kShadowRoom, -kShadowRoom, kShadowRoom, kShadowRoom);
  // A missing picture, a new row size, a scaled look or a changed body signature means the body
  // itself will be redrawn, so the whole room, including the shadow, is returned.
  if (it == pictures_.cend() || it->rowSize != rowRect.size() || it->look.scale != 1 ||
      it->signature != bodySignature(item)) {
    return whole;
  }
  const CardGeometry g = layoutCard(rowRect, item, it->look.showsCheckbox, it->look.isConnected);
  // The name's room moves when the speed display's width changes, which also needs the body
  // redrawn.
  if (g.fileLine.translated(-rowRect.topLeft()) != it->fileLine) return whole;
  // The parts of the readings that read otherwise now; the progress fill follows the drawn
  // progress, which repaints it as it moves.
  CardLook look = it->look;
  // Only the progress comes from the record; the rest of the kept look stands for what was last
  // drawn.
  look.progress = item.progress();
  QRegion changed;
  for (ReadingsPart part : kReadingsParts) {
    if (it->readings[static_cast<size_t>(part)].key != readingsText(item, look, part)) {
      changed += readingsRegion(g, part);
    }
  }
  // An empty region means that nothing on the card reads differently.
  return changed;
}

void DownloadCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const model::DownloadItem* item = recordOf(index);
  if (!item) return;
  const QSet<QUuid>& selection = viewModel_.selectedDownloadIDs();
  // The look depends on whether this card is selected, whether any card is selected and whether
  // the network is up.
  const CardLook look =
      states_.look(*item, selection.contains(item->id()), !selection.isEmpty(), network_.isConnected());
  const CardGeometry geometry = layoutCard(option.rect, *item, look.showsCheckbox, look.isConnected);
  const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  // A scaled card reaches a little past its parts' places.
  const auto painted = [this, &look](const QRect& part) {
    return paintRegion_.isEmpty() || look.scale != 1 || paintRegion_.intersects(part);
  };
  const QPoint roomAt = option.rect.topLeft() - QPoint(kShadowRoom, kShadowRoom);
  // Pictures are kept when keeping is on, when this id already has one, or when dpr is not 1, so
  // the shared scratch image is only ever used at dpr 1.
  const bool kept = keepsPictures_ || pictures_.contains(item->id()) || dpr != 1.0;
  KeptCard unkept;
  // `unkept` gives keepReadings somewhere to store the readings pictures of a card that is not
  // kept; they are dropped when this paint ends.
  KeptCard& card = kept ? keptCard(item->id(), option.rect, *item, geometry, look, dpr) : unkept;
  painter->save();
  // The card's opacity, floored at 0, is multiplied into whatever opacity the painter already has.
  if (look.opacity < 1) painter->setOpacity(painter->opacity() * std::max(0.0, look.opacity));
  if (kept) {
    painter->drawPixmap(roomAt, card.picture);
  } else {
    const QSize room = option.rect.size() + QSize(2 * kShadowRoom, 2 * kShadowRoom);
    // The scratch image only grows, to the largest room seen so far; only its top-left, room-sized
    // part is drawn.
    if (scratch_.width() < room.width() || scratch_.height() < room.height()) {
      scratch_ = QImage(room.expandedTo(scratch_.size()), QImage::Format_ARGB32_Premultiplied);
    }
    scratch_.fill(Qt::transparent);
    paintBody(scratch_, option.rect, *item, geometry, look);
    painter->drawImage(roomAt, scratch_, QRect(QPoint(0, 0), room));
  }
  for (ReadingsPart part : kReadingsParts) {
    // A part outside the paint region is neither drawn nor re-keyed, so recordChanged still sees
    // its old text.
    if (!painted(readingsRegion(geometry, part).boundingRect())) continue;
    const bool drawnAnew = keepReadings(card, option.rect, *item, geometry, look, dpr, part);
    const KeptCard::Readings& readings = card.readings[static_cast<size_t>(part)];
    if (readings.picture.isNull()) continue;
    // The device-independent size keeps `at` in logical pixels at any dpr.
    const QRect at(option.rect.topLeft() + readings.at, readings.picture.deviceIndependentSize().toSize());
    painter->drawPixmap(at.topLeft(), readings.picture);
    // New readings that this paint shows only in part are shown whole next: a change of the record
    // repaints only parts that read otherwise than their pictures.
    if (drawnAnew && !paintRegion_.isEmpty() && !(QRegion(at) - paintRegion_).isEmpty() && option.widget) {
      // option.widget is const here, so the const_cast is what lets the whole readings rectangle
      // be scheduled for repaint.
      const_cast<QWidget*>(option.widget)->update(at);
    }
  }
  // The fill is painted straight onto the painter on every paint, so it follows look.progress
  // without touching the kept pictures.
  if (painted(progressFillRect(geometry))) paintProgressFill(*painter, geometry, look, cardPictures_);
  painter->restore();
}

DownloadCardDelegate::Hit DownloadCardDelegate::hitAt(const QRectF& rowRect, const model::DownloadItem& item,
                                                      QPointF pos) const {
  // The checkbox is laid out whenever any download is selected.
  const CardGeometry g =
      layoutCard(rowRect, item, !viewModel_.selectedDownloadIDs().isEmpty(), network_.isConnected());
  if (!g.card.contains(pos)) return {};
  if (!g.checkbox.isNull() && g.checkbox.contains(pos)) return {Part::checkbox};
  const QPointF fromIcon = pos - g.icon.center();
  // The icon is hit as a disc of diameter kIconSide, so a point in a corner of its bounding square
  // falls through to the parts below.
  if (std::hypot(fromIcon.x(), fromIcon.y()) <= kIconSide / 2) return {Part::icon};
  if (g.actions.contains(pos)) {
    const ActionHit action = actionAt(g.actions, item.status(), pos);
    switch (action.kind) {
      case ActionHit::Kind::button: return {Part::statusButton, action.index};
      case ActionHit::Kind::menu: return {Part::menuButton};
      case ActionHit::Kind::none: return {Part::actions};
    }
  }
  return {Part::card};
}

DownloadCardDelegate::Part DownloadCardDelegate::partAt(const QRectF& rowRect, const model::DownloadItem& item,
                                                        QPointF pos) const {
  return hitAt(rowRect, item, pos).part;
}

bool DownloadCardDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
  const model::DownloadItem* item = recordOf(index);
  if (!item) return false;
  const auto type = event->type();
  // Only these four mouse events are handled; any other event returns false for the view to
  // handle.
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
      type != QEvent::MouseButtonDblClick) {
    return false;
  }
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const Hit hit = hitAt(option.rect, *item, mouse->position());
  // Pointer moves only update the hover state and are never consumed.
  if (type == QEvent::MouseMove) {
    hover(item->id(), hit);
    return false;
  }
  // Buttons other than the left one, and points outside the card, are left to the view.
  if (mouse->button() != Qt::LeftButton || hit.part == Part::none) return false;
  const QUuid id = item->id();
  const model::DownloadItem::Status status = item->status();
  // A double-click is treated as another press, so the release after it still completes a click.
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
    pressedId_ = id;
    pressed_ = hit;
    pressedAction_.reset();
    if (hit.part == Part::statusButton) {
      const QList<ActionButton> buttons = statusButtons(status);
      // The action is captured from the buttons for the status at press time; an index out of
      // range leaves it empty, so the release does nothing.
      if (hit.button < buttons.size()) pressedAction_ = buttons[hit.button].action;
    } else if (hit.part == Part::menuButton) {
      // The menu opens at the press, below the ellipsis, as a pull-down does.
      pressedId_ = QUuid();
      const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
      if (view) openMoreMenuBelowEllipsis(*item, option.rect, view->viewport());
    }
    return true;
  }
  // A release on the control (or the card) that was pressed is a click.
  if (pressedId_ != id) return true;
  // Exchanging resets the press state in the same step as reading it, so a later release cannot
  // replay the press.
  const Hit was = std::exchange(pressed_, Hit{});
  const std::optional<CardAction> action = std::exchange(pressedAction_, std::nullopt);
  pressedId_ = QUuid();
  // A button at either end turns the gesture into a button gesture, never a selection toggle. The
  // action runs only when press and release are on the same button index and that button still
  // carries the captured action; the status, and so the buttons, may have changed in between.
  if (was.part == Part::statusButton || hit.part == Part::statusButton || hit.part == Part::menuButton) {
    if (!action || hit.part != Part::statusButton || hit.button != was.button) return true;
    const QList<ActionButton> buttons = statusButtons(status);
    if (hit.button >= buttons.size() || buttons[hit.button].action != *action) return true;
    // The record is looked up again by id; if it has left the list meanwhile, nothing runs.
    if (const auto record = viewModel_.findDownload(id)) performCardAction(viewModel_, record, *action);
    return true;
  }
  // The signal goes out before the toggle: a click on the checkbox asks for no animation, a click
  // elsewhere for the spring.
  emit selectionToggled(was.part != Part::checkbox);
  viewModel_.toggleSelection(id);
  return true;
}

QMenu* DownloadCardDelegate::openMoreMenu(const QUuid& id, QPoint globalPos, QWidget* parent, bool alignRight) {
  const model::DownloadItemPtr item = viewModel_.findDownload(id);
  // A record that is no longer in the list opens no menu and returns null.
  if (!item) return nullptr;
  // Closing the previous menu keeps at most one open; the QPointer reads null once a menu has been
  // destroyed.
  if (moreMenu_) moreMenu_->close();
  moreMenu_ = makeMoreMenu(viewModel_, item, parent);
  // Moving left by the menu's hinted width puts its top-right corner at `globalPos`.
  if (alignRight) globalPos.rx() -= moreMenu_->sizeHint().width();
  moreMenu_->popup(globalPos);
  return moreMenu_;
}

QMenu* DownloadCardDelegate::openMoreMenuBelowEllipsis(const model::DownloadItem& item, const QRect& rowRect,
                                                       QWidget* viewport) {
  const CardGeometry g =
      layoutCard(rowRect, item, !viewModel_.selectedDownloadIDs().isEmpty(), network_.isConnected());
  const QRectF ellipsis = layoutActionBar(g.actions, item.status()).menu;
  // Placed 4 px below the ellipsis's bottom-right corner and right-aligned, so the menu's right
  // edge lines up with the ellipsis.
  return openMoreMenu(item.id(), viewport->mapToGlobal(ellipsis.bottomRight().toPoint() + QPoint(0, 4)), viewport, true);
}

void DownloadCardDelegate::hover(const QUuid& id, Hit hit) {
  // When the pointer reaches another card, all four hover flags of the previous card are cleared
  // first.
  if (id != hoveredId_ && !hoveredId_.isNull()) {
    states_.setCardHovered(hoveredId_, false);
    states_.setIconHovered(hoveredId_, false);
    states_.setCheckboxHovered(hoveredId_, false);
    states_.setActionHovered(hoveredId_, -1);
  }
  // The id is kept only while the pointer is over some part, so leaving the card forgets it.
  hoveredId_ = hit.part == Part::none ? QUuid() : id;
  hoveredPart_ = hit.part;
  // clearHover passes a null id, which clears the previous card and then sets nothing.
  if (id.isNull()) return;
  states_.setCardHovered(id, hit.part != Part::none);
  states_.setIconHovered(id, hit.part == Part::icon);
  states_.setCheckboxHovered(id, hit.part == Part::checkbox);
  states_.setActionHovered(id, hit.part == Part::statusButton ? hit.button : -1);
}

void DownloadCardDelegate::clearHover() { hover(QUuid(), Hit{}); }

}  // namespace ui::card
