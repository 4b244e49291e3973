#include "ui/main/DownloadCardList.h"

#include "app/NetworkMonitor.h"
#include "app/PerformanceManager.h"
#include "manager/DownloadFilterModel.h"
#include "manager/DownloadListModel.h"
#include "manager/DownloadManagerViewModel.h"
#include "ui/kit/ScrollBars.h"
#include "ui/main/card/CardLayout.h"
#include "ui/main/card/CardPainter.h"
#include "ui/main/card/CardStates.h"
#include "ui/main/card/DownloadCardDelegate.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <utility>

namespace ui {
namespace {
// A card's shadow reaches this far beyond its row.
constexpr int kShadowReach = 16;
// Changes of more rows than this are not animated row by row.
constexpr int kLargeChange = 64;
}  // namespace

DownloadCardList::DownloadCardList(manager::DownloadManagerViewModel& viewModel,
                                   manager::DownloadFilterModel& filterModel, const app::AppServices& services,
                                   QWidget* parent)
    : QListView(parent),
      viewModel_(viewModel),
      filterModel_(filterModel),
      listModel_(*qobject_cast<manager::DownloadListModel*>(filterModel.sourceModel())),
      services_(services),
      animationsOn_(services.performance.animationsEnabled()) {
  setObjectName(QStringLiteral("downloadCards"));
  states_ = std::make_unique<card::CardStates>(
      services_.performance, [this](const QUuid& id) { repaintCard(id); },
      [this](const QUuid& id) { repaintProgress(id); }, [this] { viewport()->update(); }, this);
  ghostFade_ = std::make_unique<kit::AnimatedValue>(this, services_.performance, 1.0, [this] { viewport()->update(); });
  delegate_ = new card::DownloadCardDelegate(viewModel_, services_.network, *states_, this);
  barFrame_.setSingleShot(true);
  barFrame_.setInterval(card::kProgressFrameMs);
  connect(&barFrame_, &QTimer::timeout, this, [this] { viewport()->update(std::exchange(pendingBars_, {})); });
  setItemDelegate(delegate_);
  setModel(&filterModel_);

  setFrameShape(QFrame::NoFrame);
  setAttribute(Qt::WA_TranslucentBackground);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  setVerticalScrollBar(new kit::KeptScrollBar(Qt::Vertical, this));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalScrollBar()->setSingleStep(20);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSpacing(kSpacing);
  setUniformItemSizes(false);
  setResizeMode(QListView::Adjust);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);

  selection_ = viewModel_.selectedDownloadIDs();
  states_->setCheckboxesShown(!selection_.isEmpty(), false);
  connect(&viewModel_, &manager::DownloadManagerViewModel::changed, this, &DownloadCardList::followSelection);
  connect(delegate_, &card::DownloadCardDelegate::selectionToggled, this,
          [this](bool animated) { animatedToggle_ = animated; });
  // A lost or regained connection adds or removes the indicator line of running downloads.
  connect(&services_.network, &app::NetworkMonitor::changed, this, [this] {
    scheduleDelayedItemsLayout();
    viewport()->update();
  });
  connect(&services_.performance, &app::PerformanceManager::changed, this, &DownloadCardList::followAnimationsFlag);
}

DownloadCardList::~DownloadCardList() = default;

QModelIndex DownloadCardList::indexOf(const QUuid& id) const {
  const int row = listModel_.rowOf(id);
  return row < 0 ? QModelIndex() : filterModel_.mapFromSource(listModel_.index(row));
}

void DownloadCardList::repaintCard(const QUuid& id) {
  const QModelIndex index = indexOf(id);
  if (!index.isValid()) return;
  const QRect rect = visualRect(index).adjusted(-kShadowReach, -kShadowReach, kShadowReach, kShadowReach);
  if (rect.intersects(viewport()->rect())) viewport()->update(rect);
}

void DownloadCardList::repaintProgress(const QUuid& id) {
  const QModelIndex index = indexOf(id);
  if (!index.isValid()) return;
  const QRect row = visualRect(index);
  if (!row.intersects(viewport()->rect())) return;
  const auto* item = card::DownloadCardDelegate::recordOf(index);
  if (!item) return;
  const card::CardGeometry g = card::layoutCard(row, *item, !viewModel_.selectedDownloadIDs().isEmpty(),
                                                services_.network.isConnected());
  // The bar with room for the dot's glow and a hovered card's scale.
  if (g.progress.isNull()) return;
  pendingBars_ += card::progressFillRect(g).adjusted(-6, -2, 6, 2);
  if (!barFrame_.isActive()) barFrame_.start();
}

bool DownloadCardList::onScreen(const QModelIndex& index) const {
  return isVisible() && visualRect(index).intersects(viewport()->rect());
}

bool DownloadCardList::animatesRows() const {
  return painted_ && isVisible() && !filterModel_.isApplyingSearch() && kit::animationsEnabled(services_.performance);
}

// ---- Following the rows ---------------------------------------------------------------------

void DownloadCardList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QList<int>& roles) {
  const int first = topLeft.row();
  const int last = bottomRight.row();
  const bool large = last - first + 1 > kLargeChange;
  if (large) delegate_->allRecordsChanged();
  bool heightChanged = false;
  QRegion dirty;
  const QRect visible = viewport()->rect();
  // With a new layout on its way (asked for earlier in this pass) every row is placed and drawn
  // again anyway: nothing is measured now, which would lay the rows out at once.
  const bool layoutPending = layoutPending_;
  for (int row = first; row <= last; ++row) {
    const QModelIndex index = model()->index(row, 0);
    const auto* item = card::DownloadCardDelegate::recordOf(index);
    if (!item) continue;
    const QRect rect = layoutPending ? QRect() : visualRect(index);
    const bool shown = isVisible() && (layoutPending || rect.intersects(visible));
    if (!large || states_->has(item->id())) states_->recordChanged(*item, shown);
    if (layoutPending) continue;
    if (!heightChanged && !laidOutAtHeight(row)) heightChanged = true;
    if (shown && !large) dirty += delegate_->recordChanged(*item, rect);
  }
  if (layoutPending) return;
  if (heightChanged) {
    // The rows below a card that grew or shrank move: the list is laid out again, once for every
    // change of this pass (the item view's own dataChanged only repaints).
    layoutPending_ = true;
    scheduleDelayedItemsLayout();
  } else if (large) {
    QListView::dataChanged(topLeft, bottomRight, roles);
  } else if (!dirty.isEmpty()) {
    // The changed parts of the changed cards only, no new layout; the bars that moved meanwhile too.
    viewport()->update(dirty + std::exchange(pendingBars_, {}));
    barFrame_.stop();
  }
}

void DownloadCardList::doItemsLayout() {
  layoutPending_ = false;
  QListView::doItemsLayout();
}

bool DownloadCardList::laidOutAtHeight(int row) const {
  // The view places its rows once per layout but measures a row's own rectangle afresh each time:
  // a card that grew or shrank since shows as a gap that is no longer the spacing between its row
  // and the next, or (the last row) as a list that no longer ends below it.
  const QRect rect = rectForIndex(model()->index(row, 0));
  if (row + 1 < model()->rowCount()) return rectForIndex(model()->index(row + 1, 0)).top() - rect.bottom() - 1 == 2 * kSpacing;
  return contentsSize().height() == rect.bottom() + 1 + kSpacing;
}

void DownloadCardList::rowsInserted(const QModelIndex& parent, int start, int end) {
  QListView::rowsInserted(parent, start, end);
  if (!animatesRows() || end - start + 1 > kLargeChange) return;
  QList<QUuid> ids;
  for (int row = start; row <= end; ++row) {
    if (const auto* item = card::DownloadCardDelegate::recordOf(model()->index(row, 0, parent))) ids.append(item->id());
  }
  states_->fadeIn(ids);
}

void DownloadCardList::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  const bool fade = animatesRows() && end - start + 1 <= kLargeChange;
  const qreal dpr = viewport()->devicePixelRatioF();
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  for (int row = start; row <= end; ++row) {
    const QModelIndex index = model()->index(row, 0, parent);
    const auto* item = card::DownloadCardDelegate::recordOf(index);
    if (!item) continue;
    if (fade && onScreen(index)) {
      // The card leaves as a picture of itself that fades out where it was.
      const QRect rect = visualRect(index).adjusted(-kShadowReach, -kShadowReach, kShadowReach, kShadowReach);
      QPixmap picture(rect.size() * dpr);
      picture.setDevicePixelRatio(dpr);
      picture.fill(Qt::transparent);
      {
        QPainter painter(&picture);
        option.rect = visualRect(index).translated(-rect.topLeft());
        delegate_->paint(&painter, option, index);
      }
      ghosts_.push_back({picture, rect.topLeft()});
    }
    states_->forget(item->id());
    delegate_->forget(item->id());
  }
  if (!ghosts_.empty() && !ghostFade_->isAnimating()) {
    ghostFade_->setNow(1.0);
    ghostFade_->animateTo(0.0, kit::Timing::easeOut(0.5), [this] {
      ghosts_.clear();
      viewport()->update();
    });
  }
  QListView::rowsAboutToBeRemoved(parent, start, end);
}

void DownloadCardList::reset() {
  states_->clear();
  delegate_->allRecordsChanged();
  ghosts_.clear();
  QListView::reset();
}

// ---- Painting -------------------------------------------------------------------------------

void DownloadCardList::paintEvent(QPaintEvent* event) {
  // Whatever this paint covers shows the bars as they are now.
  if (!pendingBars_.isEmpty()) {
    pendingBars_ -= event->region();
    if (pendingBars_.isEmpty()) barFrame_.stop();
  }
  const bool whole = event->rect().contains(viewport()->rect());
  if (whole) states_->beginFrame();
  states_->takeIndicatorsDrawn();
  delegate_->setPaintRegion(event->region());
  delegate_->setKeepsPictures(painted_);
  QListView::paintEvent(event);
  delegate_->setPaintRegion({});
  delegate_->setKeepsPictures(true);
  painted_ = true;
  if (whole) states_->forgetUnseen();
  if (!ghosts_.empty()) {
    QPainter painter(viewport());
    painter.setOpacity(ghostFade_->value());
    for (const Ghost& ghost : ghosts_) painter.drawPixmap(ghost.at, ghost.picture);
  }
  // The connection indicator pulses while one is on screen (a full repaint tells when none is).
  const int indicators = states_->takeIndicatorsDrawn();
  if (indicators > 0 && !states_->isPulsing()) {
    QTimer::singleShot(0, this, [this] { states_->setPulsing(!services_.network.isConnected()); });
  } else if (indicators == 0 && whole && states_->isPulsing()) {
    QTimer::singleShot(0, this, [this] { states_->setPulsing(false); });
  }
}

// ---- Pointer --------------------------------------------------------------------------------

void DownloadCardList::hoverAt(QPoint pos, QMouseEvent* event) {
  const QModelIndex index = indexAt(pos);
  if (!index.isValid()) {
    delegate_->clearHover();
    return;
  }
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  if (event) {
    delegate_->editorEvent(event, model(), option, index);
    return;
  }
  QMouseEvent move(QEvent::MouseMove, QPointF(pos), mapToGlobal(QPointF(pos)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  delegate_->editorEvent(&move, model(), option, index);
}

void DownloadCardList::mouseMoveEvent(QMouseEvent* event) {
  QListView::mouseMoveEvent(event);
  hoverAt(event->position().toPoint(), event);
}

void DownloadCardList::leaveEvent(QEvent* event) {
  QListView::leaveEvent(event);
  delegate_->clearHover();
}

void DownloadCardList::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  const auto* item = index.isValid() ? card::DownloadCardDelegate::recordOf(index) : nullptr;
  if (!item || delegate_->partAt(visualRect(index), *item, event->pos()) == card::DownloadCardDelegate::Part::none) {
    event->ignore();
    return;
  }
  delegate_->openMoreMenu(item->id(), event->globalPos(), viewport());
  event->accept();
}

void DownloadCardList::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  pendingBars_.translate(dx, dy);
  ghosts_.clear();
  // The cards moved under a pointer that stayed.
  if (viewport()->underMouse()) hoverAt(viewport()->mapFromGlobal(QCursor::pos()), nullptr);
}

// ---- View model and services ----------------------------------------------------------------

void DownloadCardList::followSelection() {
  const QSet<QUuid>& selection = viewModel_.selectedDownloadIDs();
  if (selection == selection_) return;
  const bool wasEmpty = selection_.isEmpty();
  selection_ = selection;
  if (wasEmpty != selection_.isEmpty()) {
    states_->setCheckboxesShown(!selection_.isEmpty(), animatedToggle_);
  }
  animatedToggle_ = false;
  viewport()->update();
}

void DownloadCardList::followAnimationsFlag() {
  const bool on = kit::animationsEnabled(services_.performance);
  if (on == animationsOn_) return;
  animationsOn_ = on;
  states_->animationsSwitched(on);
  if (!on && ghostFade_->isAnimating()) {
    ghostFade_->setNow(0.0);
    ghosts_.clear();
  }
}

}  // namespace ui
