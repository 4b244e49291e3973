/*
 * Builds the main window's toolbar and keeps it in step with the download view model. The
 * constructor creates the controls (the control pill, the add and actions menu buttons, a row of
 * filter chips, a summary pill of live counts with the performance badge, and a search field),
 * builds both menus and registers a delete alert with the overlay host. `refresh` runs on every
 * view-model change, on every record change and before the actions menu opens; it copies the
 * model's state into the controls. `place` lays the controls out by hand, measuring between their
 * bodies rather than their shadow room. A delete goes through `requestDelete`, the alert, then
 * `performDelete` or `cancelDelete`, with `deleteAction_` and `showDeleteConfirmation_` shared
 * between these methods and the overlay's callbacks.
 */
#include "ui/main/ToolbarView.h"

#include "app/PerformanceManager.h"
#include "manager/DownloadListModel.h"
#include "manager/DownloadManagerViewModel.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/MessageCard.h"
#include "ui/kit/OverlayHost.h"
#include "ui/kit/Painting.h"
#include "ui/kit/SymbolMenu.h"
#include "ui/main/DownloadManagerWindow.h"
#include "ui/main/FilterCapsule.h"
#include "ui/main/PerformanceModeIndicator.h"
#include "ui/main/UnifiedControlPill.h"

#include <QAction>
#include <QBoxLayout>
#include <QEvent>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace ui {

using Status = model::DownloadItem::Status;

// ---- Rules ----------------------------------------------------------------------------------

ActionsMenuState actionsMenuState(const model::DownloadList& downloads, const QSet<QUuid>& selection) {
  // Deleting the selection needs a non-empty selection and deleting everything needs any download
  // at all. Every download sets exactly one of the other two flags, so one completed and one
  // paused download enable both, while an empty list leaves both off.
  ActionsMenuState state;
  state.deleteSelected = !selection.isEmpty();
  state.deleteAll = !downloads.empty();
  for (const model::DownloadItemPtr& item : downloads) {
    if (item->status() == Status::completed) {
      state.deleteCompleted = true;
    } else {
      state.deleteIncomplete = true;
    }
  }
  return state;
}

// Only two statuses are counted; a paused or failed download adds to neither number. Statuses
// downloading, paused and completed give {1, 1}.
SummaryCounts summaryCounts(const model::DownloadList& downloads) {
  SummaryCounts counts;
  for (const model::DownloadItemPtr& item : downloads) {
    if (item->status() == Status::downloading) ++counts.downloading;
    if (item->status() == Status::completed) ++counts.completed;
  }
  return counts;
}

// The array is built once, on the first call, so the titles are translated at that moment.
// `refresh` matches chips to entries by position, so this order must stay the order in which the
// constructor creates the chips.
const std::array<FilterChipLook, 4>& filterChipLooks() {
  static const std::array<FilterChipLook, 4> chips{{
      {QObject::tr("All"), SystemColor::blue(), QStringLiteral("all")},
      {QObject::tr("Active"), SystemColor::green(), QStringLiteral("downloading")},
      {QObject::tr("Completed"), SystemColor::purple(), QStringLiteral("completed")},
      {QObject::tr("Failed"), SystemColor::red(), QStringLiteral("failed")},
  }};
  return chips;
}

// Gives a pointer to a view-model member function, which `performDelete` calls on the toolbar's
// view model. "All" maps to the forced clean of download files rather than to a plain list delete.
BulkOperation deleteOperation(DeleteAction action) {
  using VM = manager::DownloadManagerViewModel;
  switch (action) {
    case DeleteAction::selected: return &VM::deleteSelectedDownloads;
    case DeleteAction::completed: return &VM::deleteCompletedDownloads;
    case DeleteAction::incomplete: return &VM::deleteIncompleteDownloads;
    case DeleteAction::all: return &VM::forceCleanDownloadFiles;
  }
  return nullptr;
}

// The alert's title for each action; `makeDeleteAlert` reads it using the pending `deleteAction_`.
QString ToolbarView::deleteTitle(DeleteAction action) {
  switch (action) {
    case DeleteAction::selected: return tr("Delete Selected Downloads");
    case DeleteAction::completed: return tr("Delete Completed Downloads");
    case DeleteAction::incomplete: return tr("Delete Incomplete Downloads");
    case DeleteAction::all: return tr("Delete All Downloads");
  }
  return {};
}

// Only the "all" text warns that the step cannot be undone.
QString ToolbarView::deleteMessage(DeleteAction action) {
  switch (action) {
    case DeleteAction::selected: return tr("Are you sure you want to delete the selected downloads?");
    case DeleteAction::completed: return tr("Are you sure you want to delete all completed downloads?");
    case DeleteAction::incomplete: return tr("Are you sure you want to delete all incomplete downloads?");
    case DeleteAction::all: return tr("Are you sure you want to delete all downloads? This action cannot be undone.");
  }
  return {};
}

namespace {

// The gap between neighbouring control bodies, and the bar's margin at its left and right ends.
constexpr int kSpacing = 16;
constexpr int kSideMargin = 20;

QIcon menuSymbol(const QString& name, const QColor& color, qreal dpr) {
  return kit::SymbolMenu::symbolIcon(name, color, dpr);
}

using ToolbarMenu = kit::SymbolMenu;

// "+ Add" on an accent capsule with a soft accent shadow; a click opens the add menu.
class AddMenuButton : public QAbstractButton {
 public:
  static constexpr QMargins kRoom{8, 12, 8, 12};  // even above and below: the bar centres bodies

  // Tab focus only, so a click does not take the keyboard away from the list; the hover attribute
  // makes the pointer's entry and exit repaint the lighter look.
  explicit AddMenuButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("addButton"));
    setText(tr("Add"));
    setToolTip(tr("Add Download"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

  // The body is 12 of padding, the symbol, 4 of gap, the label and 12 more, then kRoom adds 16
  // across and 24 down. A symbol of 13 and a label of 24 give a body of 65 and a widget 81 wide.
  QSize sizeHint() const override {
    const QFontMetrics metrics(labelFont());
    const int symbol = kit::symbolSide(13);
    return QSize(12 + symbol + 4 + metrics.horizontalAdvance(text()) + 12, std::max(symbol, metrics.height()) + 12)
        .grownBy(kRoom);
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // Clicks in the shadow's margin fall through; only the capsule itself presses the button.
  bool hitButton(const QPoint& pos) const override { return body().contains(pos); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = body();
    const QPainterPath shape = kit::capsule(r);
    const QColor accent = SystemColor::accent();
    // The shadow is drawn first so that the fill covers its inner part and only the soft edge
    // shows around the capsule.
    shadow_.draw(p, shape, withOpacity(accent, 0.4), 8, QPointF(0, 4), true);
    QColor fill = accent;
    // A pressed button is shown darker, a hovered one lighter; pressing wins when both hold.
    if (isDown()) {
      fill = accent.darker(115);
    } else if (underMouse()) {
      fill = accent.lighter(110);
    }
    p.fillPath(shape, fill);
    p.setPen(QPen(withOpacity(Qt::white, 0.2), 1));
    // The half-pixel inset puts the 1-pixel rim on whole pixels; the focus ring sits 2 further in.
    p.drawPath(kit::capsule(r.adjusted(0.5, 0.5, -0.5, -0.5)));
    if (hasFocus()) {
      p.setPen(QPen(withOpacity(Qt::white, 0.8), 2));
      p.drawPath(kit::capsule(r.adjusted(2, 2, -2, -2)));
    }
    const QFont font = labelFont();
    const int symbol = kit::symbolSide(13);
    // The symbol, its 4 of gap and the label are centred together as one group within the body.
    const qreal content = symbol + 4 + QFontMetrics(font).horizontalAdvance(text());
    qreal x = r.center().x() - content / 2;
    kit::drawSymbol(p, QStringLiteral("plus"), QRectF(x, r.center().y() - symbol / 2.0, symbol, symbol), Qt::white);
    x += symbol + 4;
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(x, r.top(), r.right() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  static QFont labelFont() { return kit::systemFont(12, QFont::DemiBold); }
  QRectF body() const { return QRectF(rect()).marginsRemoved(kRoom.toMarginsF()); }

  kit::ShadowCache shadow_;
};

// The circled ellipsis that opens the actions menu; only its circle takes clicks.
class ActionsMenuButton : public QAbstractButton {
 public:
  explicit ActionsMenuButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("actionsButton"));
    setToolTip(tr("Actions"));
    setAccessibleName(tr("Actions"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

  QSize sizeHint() const override { return QSize(side(), side()); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // Only the circle takes clicks: the squared distance from the centre must be at most the squared
  // radius. With a side of 22 the radius is 11, so a point 8 across and 8 down (128 against 121)
  // misses.
  bool hitButton(const QPoint& pos) const override {
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= side() * side() / 4.0;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Brighter under the pointer; a press fades whichever colour applies to 60 %.
    QColor color = underMouse() ? SystemColor::primary() : SystemColor::secondary();
    if (isDown()) color = withOpacity(color, 0.6);
    kit::drawSymbol(p, QStringLiteral("ellipsis.circle.fill"), rect(), color);
    if (hasFocus()) {
      p.setPen(QPen(withOpacity(SystemColor::accent(), 0.8), 2));
      p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
  }

 private:
  static int side() { return kit::symbolSide(22); }
};

// The chips in a row that scrolls sideways (without scroll bars) when the bar is too narrow.
class ChipRow : public QScrollArea {
 public:
  // The widget is resizable, so the chips stretch to fill the viewport when it is wider than they
  // need; both scroll bars stay off and the row scrolls only by its offset.
  explicit ChipRow(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("filterChips"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setFixedHeight(32);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
  }
  // The row asks for its chips' whole natural width, always 32 high.
  QSize sizeHint() const override { return widget() ? QSize(widget()->sizeHint().width(), 32) : QSize(0, 32); }
  // The row may shrink to 60, or to less when the chips need less, so the bar can squeeze it and
  // let it scroll.
  QSize minimumSizeHint() const override { return QSize(std::min(60, sizeHint().width()), 32); }

 protected:
  // Chips cut off at an edge fade out there instead of ending in a hard line.
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    fadeClippedEdges();
  }
  void scrollContentsBy(int dx, int dy) override {
    QScrollArea::scrollContentsBy(dx, dy);
    fadeClippedEdges();
  }

 private:
  // A scroll offset above zero cuts the left edge; chips that run past the viewport cut the right.
  // When neither edge is cut the effect is removed, otherwise one effect is reused and only its
  // mask changes.
  void fadeClippedEdges() {
    const int offset = horizontalScrollBar()->value();
    const bool leftCut = offset > 0;
    const bool rightCut = widget() && widget()->width() - offset > viewport()->width();
    if (!leftCut && !rightCut) {
      viewport()->setGraphicsEffect(nullptr);
      return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(viewport()->graphicsEffect());
    if (!effect) {
      effect = new QGraphicsOpacityEffect(viewport());
      effect->setOpacity(1.0);
      viewport()->setGraphicsEffect(effect);
    }
    // The fade spans 20 pixels, as a fraction of the width, but never beyond half. A viewport 200
    // wide fades over 0.1 of it; one 30 wide would need 0.67 and gets 0.5. The width is held at 1
    // or more so the division stays defined.
    const qreal w = std::max(1, viewport()->width());
    const qreal fade = std::min(0.5, 20 / w);
    QLinearGradient mask(0, 0, w, 0);
    // An edge turns transparent only where it is cut; an uncut edge stays fully opaque.
    mask.setColorAt(0, leftCut ? Qt::transparent : Qt::black);
    mask.setColorAt(fade, Qt::black);
    mask.setColorAt(1 - fade, Qt::black);
    mask.setColorAt(1, rightCut ? Qt::transparent : Qt::black);
    effect->setOpacityMask(mask);
  }
};

// A number with its mark before it: the green dot of running downloads or the cyan check of
// completed ones.
class CountLabel : public QWidget {
 public:
  enum class Mark { dot, check };

  CountLabel(Mark mark, QWidget* parent) : QWidget(parent), mark_(mark) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  int count() const { return count_; }
  // Equal values change nothing; a new number can change the text width, so the geometry is
  // updated as well as the picture.
  void setCount(int count) {
    if (count == count_) return;
    count_ = count;
    updateGeometry();
    update();
  }
  // The width is the mark, 4 of gap and the number's advance; the height is the taller of the mark
  // and the font.
  QSize sizeHint() const override {
    const QFontMetrics metrics(numberFont());
    return QSize(markSide() + 4 + metrics.horizontalAdvance(text()), std::max(markSide(), metrics.height()));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal cy = height() / 2.0;
    const int side = markSide();
    // The dot is a green disc of radius 3 within a glow of radius 7; the check is a cyan symbol.
    if (mark_ == Mark::dot) {
      const QPointF centre(side / 2.0, cy);
      kit::drawGlow(p, centre, 4 + 3, withOpacity(SystemColor::green(), 0.6));
      p.setPen(Qt::NoPen);
      p.setBrush(SystemColor::green());
      p.drawEllipse(centre, 3, 3);
    } else {
      kit::drawSymbol(p, QStringLiteral("checkmark.circle.fill"), QRectF(0, cy - side / 2.0, side, side),
                      SystemColor::cyan());
    }
    p.setFont(numberFont());
    p.setPen(withOpacity(Qt::white, 0.9));
    p.drawText(QRectF(side + 4, 0, width() - side - 4, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  static QFont numberFont() { return kit::systemFont(11, QFont::DemiBold); }
  // The dot keeps a fixed width of 6.
  int markSide() const { return mark_ == Mark::dot ? 6 : kit::symbolSide(10); }
  QString text() const { return QString::number(count_); }

  Mark mark_;
  int count_ = 0;
};

// The capsule with the live counts and, while the performance mode is on, its badge.
class SummaryPill : public QWidget {
 public:
  // The summary pill owns both count labels and the badge; the badge's visibility and the
  // performance manager's changes each lead to a relayout.
  SummaryPill(app::PerformanceManager& performance, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("summaryPill"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    downloading_ = new CountLabel(CountLabel::Mark::dot, this);
    downloading_->setObjectName(QStringLiteral("downloadingCount"));
    completed_ = new CountLabel(CountLabel::Mark::check, this);
    completed_->setObjectName(QStringLiteral("completedCount"));
    badge_ = new PerformanceModeIndicator(performance, this);
    // The badge shows and hides itself; the pill follows its size.
    badge_->installEventFilter(this);
    connect(&performance, &app::PerformanceManager::changed, this, [this] { relayout(); });
  }

  CountLabel* downloading() const { return downloading_; }
  CountLabel* completed() const { return completed_; }
  PerformanceModeIndicator* badge() const { return badge_; }

  // Nothing happens when both numbers are unchanged, which `refresh` relies on to skip placing the
  // bar again.
  void setCounts(const SummaryCounts& counts) {
    if (counts.downloading == downloading_->count() && counts.completed == completed_->count()) return;
    downloading_->setCount(counts.downloading);
    completed_->setCount(counts.completed);
    relayout();
  }

  enum class BadgeForm { none, compact, full };

  QSize sizeHint() const override { return pillSize(badge_->isHidden() ? BadgeForm::none : BadgeForm::full); }
  // With the badge's dot alone: the pill when the bar is short of room.
  QSize compactSizeHint() const { return pillSize(badge_->isHidden() ? BadgeForm::none : BadgeForm::compact); }
  // Without the badge: what the pill keeps when the bar is shorter still.
  QSize minimumSizeHint() const override { return pillSize(BadgeForm::none); }
  // How the badge shows in the pill's width now.
  BadgeForm badgeForm() const {
    // The form follows the width the toolbar gave: full when the full hint fits, the dot alone
    // when the compact hint fits, otherwise no badge at all.
    if (badge_->isHidden()) return BadgeForm::none;
    if (width() >= sizeHint().width()) return BadgeForm::full;
    return width() >= compactSizeHint().width() ? BadgeForm::compact : BadgeForm::none;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // These events arrive when the badge shows or hides itself, so the pill's width and its
    // dividers are worked out again.
    if (watched == badge_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
      relayout();
    }
    return QWidget::eventFilter(watched, event);
  }
  void resizeEvent(QResizeEvent*) override { place(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillPath(kit::capsule(r), Material::ultraThin());
    p.setPen(QPen(withOpacity(Qt::white, 0.1), 1));
    p.drawPath(kit::capsule(r));
    // The hairlines, 12 points high: after the running count, and before the badge while it shows.
    for (const int x : dividers_) {
      p.fillRect(QRectF(x, height() / 2.0 - 6, 1, 12), withOpacity(Qt::white, 0.2));
    }
  }

 private:
  static constexpr int kPaddingX = 12;
  static constexpr int kPaddingY = 6;
  static constexpr int kGap = 12;

  // The badge's own picture inside its widget (the rest is its shadow's room).
  QRect badgeBody(BadgeForm form) const {
    // The badge widget carries 4 of room on three sides and 6 below for its shadow; the pill
    // measures and places only the body inside that room.
    const QSize size = badge_->sizeFor(form == BadgeForm::compact);
    const QMargins room(4, 4, 4, 6);
    return QRect(QPoint(0, 0), size).marginsRemoved(room);
  }

  // With both labels 20 wide and no badge, the width is 12 + 20 + 25 + 20 + 12 = 89, where 25 is a
  // divider with a gap of 12 either side. A badge body 40 wide adds another 25 + 40, for 154. The
  // height is the tallest part plus 6 above and below.
  QSize pillSize(BadgeForm form) const {
    int width = kPaddingX + downloading_->sizeHint().width() + 2 * kGap + 1 + completed_->sizeHint().width();
    int height = std::max(downloading_->sizeHint().height(), completed_->sizeHint().height());
    if (form != BadgeForm::none) {
      const QRect body = badgeBody(form);
      width += 2 * kGap + 1 + body.width();
      height = std::max(height, body.height());
    }
    return QSize(width + kPaddingX, height + 2 * kPaddingY);
  }

  // updateGeometry tells the toolbar that the pill's hints changed; `place` then positions the
  // children at the present width.
  void relayout() {
    updateGeometry();
    place();
    update();
  }

  // The children run left to right from the padding, each centred in the height. Each divider's x
  // is recorded for the paint, and the badge is shifted by its body's offset so that its body, not
  // its shadow room, lands at x and sits centred. A hidden or dropped badge gets an empty
  // rectangle.
  void place() {
    const int cy = height() / 2;
    int x = kPaddingX;
    auto put = [&](QWidget* w) {
      const QSize s = w->sizeHint();
      w->setGeometry(x, cy - s.height() / 2, s.width(), s.height());
      x += s.width();
    };
    dividers_.clear();
    put(downloading_);
    x += kGap;
    dividers_.push_back(x);
    x += 1 + kGap;
    put(completed_);
    const BadgeForm form = badgeForm();
    if (form != BadgeForm::none) {
      x += kGap;
      dividers_.push_back(x);
      x += 1 + kGap;
      badge_->setCompact(form == BadgeForm::compact);
      const QRect body = badgeBody(form);
      const QSize s = badge_->sizeHint();
      badge_->setGeometry(x - body.left(), (height() - body.height()) / 2 - body.top(), s.width(), s.height());
    } else {
      badge_->setGeometry(QRect());
    }
  }

  CountLabel* downloading_;
  CountLabel* completed_;
  PerformanceModeIndicator* badge_;
  std::vector<int> dividers_;
};

// The search field: a magnifying glass and the text on a capsule, 140 points wide.
class SearchField : public QWidget {
 public:
  // The width is fixed at 140 whatever the text. The pill acts as the edit's focus proxy, and its
  // filter on the edit repaints the outline as the keyboard comes and goes.
  explicit SearchField(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("searchField"));
    setFixedWidth(140);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);
    row->addWidget(
        new kit::SymbolView(QStringLiteral("magnifyingglass"), kit::symbolSide(12), SystemColor::secondary(), this));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("searchText"));
    edit_->setFrame(false);
    edit_->setFont(kit::systemFont(12));
    edit_->setPlaceholderText(tr("Search"));
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The edit's base is transparent so that the capsule painted by the field shows behind the
    // text.
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, SystemColor::primary());
    palette.setColor(QPalette::PlaceholderText, SystemColor::tertiary());
    edit_->setPalette(palette);
    edit_->setAutoFillBackground(false);
    row->addWidget(edit_, 1);
    setFocusProxy(edit_);
    edit_->installEventFilter(this);
  }
  QLineEdit* edit() const { return edit_; }

 protected:
  // The outline brightens while the field has the keyboard.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillPath(kit::capsule(r), Material::ultraThin());
    p.setPen(QPen(withOpacity(Qt::white, edit_->hasFocus() ? 0.25 : 0.1), 1));
    p.drawPath(kit::capsule(r));
  }

 private:
  QLineEdit* edit_;
};

// A control that paints a soft shadow around itself takes room for it beyond its body; the bar's
// spacing is measured between bodies.
QMargins roomOf(const QWidget* widget) {
  // The add button is found with dynamic_cast because its class has no meta-object of its own,
  // whereas the control pill's can be matched with qobject_cast. Any other widget has no room.
  if (qobject_cast<const UnifiedControlPill*>(widget)) return UnifiedControlPill::kRoom;
  if (dynamic_cast<const AddMenuButton*>(widget)) return AddMenuButton::kRoom;
  return {};
}

}  // namespace

// ---- The bar --------------------------------------------------------------------------------

ToolbarView::ToolbarView(manager::DownloadManagerViewModel& viewModel, manager::DownloadListModel& listModel,
                         const app::AppServices& services, kit::OverlayHost& overlays, QAction* selectAll, int alertZ,
                         QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), services_(services), overlays_(overlays) {
  setObjectName(QStringLiteral("toolbar"));

  // Each button's click opens its menu; the menus themselves are built further down, in
  // `buildMenus`.
  pill_ = new UnifiedControlPill(viewModel_, this);
  auto* add = new AddMenuButton(this);
  connect(add, &QAbstractButton::clicked, this, &ToolbarView::showAddMenu);
  addButton_ = add;
  auto* actions = new ActionsMenuButton(this);
  connect(actions, &QAbstractButton::clicked, this, &ToolbarView::showActionsMenu);
  actionsButton_ = actions;

  auto* chipRow = new ChipRow(this);
  auto* chips = new QWidget(chipRow);
  auto* chipLayout = new QHBoxLayout(chips);
  // 8 between chips and 4 at the ends; each chip keeps 4 of room around its capsule.
  chipLayout->setContentsMargins(0, 0, 0, 0);
  chipLayout->setSpacing(0);
  for (const FilterChipLook& look : filterChipLooks()) {
    // A chip starts out selected when its category matches the view model's. Clicking it sets that
    // category as the filter, and `refresh` moves the selection afterwards.
    auto* chip = new FilterCapsule(look.title, viewModel_.selectedCategory() == look.category, look.color,
                                   [this, category = look.category] { selectFilter(category); }, services_.performance,
                                   chips);
    chip->setObjectName(look.category + QStringLiteral("Chip"));
    chipLayout->addWidget(chip, 0, Qt::AlignVCenter);
    chips_.append(chip);
  }
  chipRow->setWidget(chips);
  chips->setAutoFillBackground(false);  // the scroll area fills what it is given
  chipRow_ = chipRow;

  summary_ = new SummaryPill(services_.performance, this);
  auto* search = new SearchField(this);
  searchBox_ = search;
  // The toolbar keeps the field's inner edit so it can read the text and the focus and write the
  // text back.
  search_ = search->edit();
  // Every keystroke is the new search text; the list applies it after a short pause in typing.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { viewModel_.searchText.set(text); });

  // The menus are built before the first `refresh`, which enables and disables their delete
  // actions.
  buildMenus(selectAll);

  // The delete alert, over the window, built afresh each time it opens.
  kit::Overlay alert;
  // The overlay host asks `isShown` and `makeContent` when it syncs. Through the QPointer, a
  // toolbar that is gone counts as not shown and yields no content.
  alert.name = QStringLiteral("deleteConfirmation");
  alert.z = alertZ;
  QPointer<ToolbarView> self(this);
  alert.isShown = [self] { return self && self->showDeleteConfirmation_; };
  alert.makeContent = [self] { return self ? self->makeDeleteAlert() : nullptr; };
  // The backdrop is black at 77 of 255, roughly 30 % opacity.
  alert.backdrop = {QColor(0, 0, 0, 77)};
  // The alert scales from 0.95 and fades in, easing out, and leaves the same way, easing in,
  // slightly faster.
  alert.enter = kit::OverlayTransition::scaleAndFade(0.95, kit::Timing::easeOut(0.2));
  alert.exit = kit::OverlayTransition::scaleAndFade(0.95, kit::Timing::easeIn(0.15));
  overlays_.add(std::move(alert));

  // Changes of the list and the selection arrive through the view model's changed signal.
  connect(&viewModel_, &manager::DownloadManagerViewModel::changed, this, &ToolbarView::refresh);
  // A record's status moves the counts without a change of the list itself.
  connect(&listModel, &QAbstractItemModel::dataChanged, this, &ToolbarView::refresh);
  // The first refresh sets visibility, counts and enabled states before the bar is shown.
  refresh();
}

ToolbarView::~ToolbarView() = default;

void ToolbarView::buildMenus(QAction* selectAll) {
  // The menu icons are drawn at the pixel ratio the toolbar has while the menus are built.
  const qreal dpr = devicePixelRatioF();
  auto* addMenu = new ToolbarMenu(this);
  addMenu->setObjectName(QStringLiteral("addMenu"));
  QAction* addFiles =
      addMenu->addAction(menuSymbol(QStringLiteral("folder"), SystemColor::primary(), dpr), tr("Add Files"));
  addFiles->setObjectName(QStringLiteral("addFilesAction"));
  connect(addFiles, &QAction::triggered, this, [this] {
    platform::dlog(QStringLiteral("DEBUG: Add Files selected"));
    // Adding files only raises the view model's flag for the add-download sheet; the sheet is
    // handled elsewhere.
    viewModel_.showAddDownload.set(true);
  });
  QAction* addTorrent =
      addMenu->addAction(menuSymbol(QStringLiteral("arrow.down.doc"), SystemColor::primary(), dpr), tr("Add Torrent"));
  addTorrent->setObjectName(QStringLiteral("addTorrentAction"));
  connect(addTorrent, &QAction::triggered, this, [this] {
    platform::dlog(QStringLiteral("DEBUG: Add Torrent selected"));
    showTorrentOpenPanel();
  });
  addMenu_ = addMenu;

  auto* menu = new ToolbarMenu(this);
  menu->setObjectName(QStringLiteral("actionsMenu"));
  // Adds one action in the primary colour with its object name and connects it to `run`; the menu
  // pointer is captured by reference and is set just above.
  auto entry = [&](const char* name, const QString& text, const char* symbol, std::function<void()> run) {
    QAction* action = menu->addAction(menuSymbol(QString::fromLatin1(symbol), SystemColor::primary(), dpr), text);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, std::move(run));
    return action;
  };
  // Select All is the window's own action (Ctrl+A by focus): the menu shows it, it does not bind
  // the keys again.
  if (selectAll) {
    menu->addAction(selectAll);
    menu->setSymbol(selectAll, QStringLiteral("checkmark.square.fill"));
  }
  deselectAll_ = entry("deselectAllAction", tr("Deselect All"), "square", [this] { deselectAll(); });
  // Ctrl+Shift+D works anywhere in the window, and adding the action to the toolbar itself keeps
  // it bound while the menu is closed.
  deselectAll_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
  deselectAll_->setShortcutContext(Qt::WindowShortcut);
  addAction(deselectAll_);  // the shortcut works while the menu is closed
  menu->addSeparator();
  // None of these deletes runs straight away: each one opens the confirmation alert for its
  // action.
  deleteSelected_ = entry("deleteSelectedAction", tr("Delete Selected"), "trash",
                          [this] { requestDelete(DeleteAction::selected); });
  deleteCompleted_ = entry("deleteCompletedAction", tr("Delete Completed"), "checkmark.circle",
                           [this] { requestDelete(DeleteAction::completed); });
  deleteIncomplete_ = entry("deleteIncompleteAction", tr("Delete Incomplete"), "xmark.circle",
                            [this] { requestDelete(DeleteAction::incomplete); });
  menu->addSeparator();
  entry("cleanTempFilesAction", tr("Clean Temp Files"), "trash.circle", [this] {
    // At once, without asking: only this program's own leftovers go.
    viewModel_.cleanAllTempFilesInDownloads();
  });
  menu->addSeparator();
  // Delete All is built by hand so that its symbol can be red, and it is marked destructive in the
  // menu.
  deleteAll_ = menu->addAction(menuSymbol(QStringLiteral("trash.fill"), SystemColor::red(), dpr), tr("Delete All"));
  deleteAll_->setObjectName(QStringLiteral("deleteAllAction"));
  menu->setDestructive(deleteAll_);
  connect(deleteAll_, &QAction::triggered, this, [this] { requestDelete(DeleteAction::all); });
  // The enabled states are brought up to date each time the menu is about to open.
  connect(menu, &QMenu::aboutToShow, this, &ToolbarView::refresh);
  actionsMenu_ = menu;
}

// The list's counts and flags are recomputed only when the view model's counts revision differs
// from the one last seen, so a progress update reuses them. The selection is read afresh every
// time, since selecting changes no revision.
void ToolbarView::refresh() {
  const model::DownloadList& downloads = viewModel_.downloads();
  if (countedRevision_ != viewModel_.countsRevision()) {
    countedRevision_ = viewModel_.countsRevision();
    // An empty selection is passed here because `deleteSelected` comes from the live selection
    // just below.
    listState_ = actionsMenuState(downloads, {});
    counts_ = summaryCounts(downloads);
  }
  ActionsMenuState state = listState_;
  state.deleteSelected = !viewModel_.selectedDownloadIDs().isEmpty();
  deleteSelected_->setEnabled(state.deleteSelected);
  deleteCompleted_->setEnabled(state.deleteCompleted);
  deleteIncomplete_->setEnabled(state.deleteIncomplete);
  deleteAll_->setEnabled(state.deleteAll);

  // The bar is placed again only when something in it changed its size (a progress update of a
  // running download changes nothing here).
  const bool any = !downloads.empty();
  const SummaryCounts counts = counts_;
  // The bar needs placing again when the chips or the summary are about to change visibility, or
  // when the counts differ from those shown. Going from no downloads to one leaves the row hidden
  // while `any` is true, so the two are equal and a move is due.
  const bool resized = chipRow_->isHidden() == any || summary_->isHidden() == any || counts != shownCounts();
  chipRow_->setVisible(any);
  summary_->setVisible(any);
  // summary_ is created as a SummaryPill in the constructor, which this cast depends on.
  static_cast<SummaryPill*>(summary_)->setCounts(counts);
  const QString& category = viewModel_.selectedCategory();
  // Chips and filter looks share their order, so index i names the same category in both.
  for (qsizetype i = 0; i < chips_.size(); ++i) {
    chips_[i]->setSelected(filterChipLooks()[static_cast<size_t>(i)].category == category);
  }
  // The text is written only when it differs, so the echo of the user's own typing does not reset
  // the edit and its cursor.
  if (search_->text() != viewModel_.searchText()) search_->setText(viewModel_.searchText());
  if (resized) place();
}

// Every visible control adds its body width, without its shadow room, and one spacing; the margins
// and one further spacing complete the width. The height is the window's fixed toolbar height.
QSize ToolbarView::sizeHint() const {
  int width = 2 * kSideMargin;
  for (QWidget* w : {static_cast<QWidget*>(pill_), addButton_, actionsButton_, chipRow_, summary_, searchBox_}) {
    if (w->isHidden()) continue;
    const QMargins room = roomOf(w);
    width += w->sizeHint().width() - room.left() - room.right() + kSpacing;
  }
  return QSize(width + kSpacing, DownloadManagerWindow::kToolbarHeight);
}

void ToolbarView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

// A child's updateGeometry posts this event, for instance when the summary pill relayouts, so the
// bar follows size changes that `refresh` did not see.
bool ToolbarView::event(QEvent* event) {
  // A control that changes its size (a count grows, the badge shows) is placed again.
  if (event->type() == QEvent::LayoutRequest) place();
  return QWidget::event(event);
}

// Left to right, 16 apart, measured between the controls' bodies (not their shadows' room), each
// centred in the bar's height: the pill, the add and actions menus, the chips, a gap, the summary
// pill and the search field. When the bar is short of room, the chips give way first (they
// scroll), then the summary pill drops the badge.
void ToolbarView::place() {
  // `put` gives a widget its body width plus its shadow room, so that the body starts at
  // `bodyLeft`, and centres it by its hinted height.
  auto put = [this](QWidget* w, int bodyLeft, int bodyWidth) {
    const QMargins room = roomOf(w);
    const int h = w->sizeHint().height();
    w->setGeometry(bodyLeft - room.left(), (height() - h) / 2, bodyWidth + room.left() + room.right(), h);
  };
  auto bodyWidth = [](QWidget* w, int width) { return width - roomOf(w).left() - roomOf(w).right(); };

  // The three left controls always keep their natural widths.
  int left = kSideMargin;
  for (QWidget* w : {static_cast<QWidget*>(pill_), addButton_, actionsButton_}) {
    const int body = bodyWidth(w, w->sizeHint().width());
    put(w, left, body);
    left += body + kSpacing;
  }
  // The search field is pinned to the right margin, and the summary pill sits one spacing to its
  // left.
  int right = width() - kSideMargin;
  right -= searchBox_->sizeHint().width();
  put(searchBox_, right, searchBox_->sizeHint().width());
  right -= kSpacing;
  if (!summary_->isHidden()) {
    // The gap between the chips and the summary is at least the spacing on either side of it. The
    // chips keep their whole width where they can: the badge gives way first, to its dot, then
    // altogether.
    const int room = right - left - 2 * kSpacing - (chipRow_->isHidden() ? 0 : chipRow_->sizeHint().width());
    auto* pill = static_cast<SummaryPill*>(summary_);
    int width = pill->minimumSizeHint().width();
    for (const int form : {pill->sizeHint().width(), pill->compactSizeHint().width()}) {
      if (room >= form) {
        width = form;
        break;
      }
    }
    right -= width;
    put(summary_, right, width);
    right -= 2 * kSpacing;
  }
  // The chips get whatever lies between, from nothing up to their natural width; less than that
  // makes the row scroll and fade at its cut edges.
  if (!chipRow_->isHidden()) put(chipRow_, left, std::clamp(right - left, 0, chipRow_->sizeHint().width()));
}

// The numbers the labels show right now, which `refresh` compares against the newly counted ones.
SummaryCounts ToolbarView::shownCounts() const {
  const auto* pill = static_cast<const SummaryPill*>(summary_);
  return {pill->downloading()->count(), pill->completed()->count()};
}

PerformanceModeIndicator* ToolbarView::performanceIndicator() const {
  return static_cast<const SummaryPill*>(summary_)->badge();
}

void ToolbarView::selectFilter(const QString& category) { viewModel_.selectedCategory.set(category); }

void ToolbarView::deselectAll() {
  // The list lies under a sheet or a dialog: its selection is not what the user works on.
  if (overlays_.hasShownLayer()) return;
  // An empty set clears the selection for the list and for the enabled state of Delete Selected.
  viewModel_.selectedDownloadIDs.set({});
  platform::dlog(QStringLiteral("Deselected all downloads"));
}

void ToolbarView::showAddMenu() {
  // The menu opens 4 below the capsule's bottom edge and aligned with its left, leaving out the
  // shadow room on both counts.
  const QMargins room = roomOf(addButton_);
  addMenu_->popup(addButton_->mapToGlobal(QPoint(room.left(), addButton_->height() - room.bottom() + 4)));
}

void ToolbarView::showActionsMenu() {
  // Select All acts on what has the keyboard: choosing it here means the downloads, not the
  // search text.
  if (search_->hasFocus()) search_->clearFocus();
  // Refreshing first means the menu opens with the current enabled states.
  refresh();
  actionsMenu_->popup(actionsButton_->mapToGlobal(QPoint(0, actionsButton_->height() + 4)));
}

QFileDialog* ToolbarView::torrentOpenPanel() const {
  // The dialog is found by its object name among the window's children, and is gone once it closes
  // because it deletes itself.
  return window()->findChild<QFileDialog*>(QStringLiteral("torrentOpenPanel"));
}

void ToolbarView::showTorrentOpenPanel() {
  // A dialog that is already open is raised instead of a second one being made.
  if (QFileDialog* open = torrentOpenPanel()) {
    open->raise();
    return;
  }
  auto* dialog = new QFileDialog(window(), tr("Choose Torrent Files"), platform::Paths::downloads());
  dialog->setObjectName(QStringLiteral("torrentOpenPanel"));
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setNameFilters({tr("Torrent files (*.torrent)")});
  // The dialog is the Qt one rather than the native one, it deletes itself on close and it blocks
  // only its own window.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  QPointer<ToolbarView> self(this);
  // Both the connection context and the QPointer tie the handler to the toolbar; an empty choice
  // of files does nothing.
  connect(dialog, &QFileDialog::filesSelected, this, [self](const QStringList& files) {
    if (!self || files.isEmpty()) return;
    platform::dlog(QStringLiteral("DEBUG: Selected torrent files: ") + files.join(QStringLiteral(", ")));
    // All of them join the torrent queue: each comes up in a sheet of its own, in turn.
    self->viewModel_.parseTorrentFiles(files);
  });
  dialog->open();
}

void ToolbarView::requestDelete(DeleteAction action) {
  // The action is recorded before the sync, because the sync builds the alert and
  // `makeDeleteAlert` reads its title and text from this action.
  deleteAction_ = action;
  showDeleteConfirmation_ = true;
  overlays_.sync();
}

void ToolbarView::cancelDelete() {
  // A second answer, or an answer after the alert is already gone, does nothing.
  if (!showDeleteConfirmation_) return;
  showDeleteConfirmation_ = false;
  overlays_.sync();
}

void ToolbarView::performDelete() {
  if (!showDeleteConfirmation_) return;
  showDeleteConfirmation_ = false;
  // The alert is taken down first, then the chosen delete runs on the view model through the
  // member pointer.
  overlays_.sync();
  (viewModel_.*deleteOperation(deleteAction_))();
}

QWidget* ToolbarView::makeDeleteAlert() {
  // Title and text come from the pending action; the buttons sit side by side rather than stacked.
  kit::Message message = kit::Message::make({}, {}, deleteTitle(deleteAction_), deleteMessage(deleteAction_), {}, 360);
  message.icon = QIcon(QStringLiteral(":/icons/dravolin.svg"));
  message.stackedButtons = false;
  auto* card = new kit::MessageCard(message);
  card->setObjectName(QStringLiteral("deleteConfirmationCard"));
  // Cancel is marked as the card's cancel button and leads to `cancelDelete`; Delete is styled
  // destructive and leads to `performDelete`.
  auto* cancel = card->addButton(tr("Cancel"), kit::Button::Role::secondary, [this] { cancelDelete(); });
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setCancel(true);
  auto* confirm = card->addButton(tr("Delete"), kit::Button::Role::destructive, [this] { performDelete(); });
  confirm->setObjectName(QStringLiteral("delete"));
  return card;
}

}  // namespace ui
