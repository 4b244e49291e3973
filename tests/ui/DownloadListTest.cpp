#include "WindowFixture.h"

#include "app/NetworkMonitor.h"
#include "manager/DownloadFilterModel.h"
#include "manager/DownloadListModel.h"
#include "model/NotificationNames.h"
#include "platform/NotificationCenter.h"
#include "ui/main/DownloadCardList.h"
#include "ui/main/DownloadManagerWindow.h"
#include "ui/main/DownloadsListView.h"
#include "ui/main/LiquidGlassView.h"
#include "ui/main/card/CardLayout.h"
#include "ui/main/card/CardPainter.h"
#include "ui/main/card/CardStates.h"
#include "ui/main/card/DownloadCardDelegate.h"

#include <QDeadlineTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalSpy>

#include <algorithm>

namespace {

using model::DownloadItem;
using Status = DownloadItem::Status;
using FileType = DownloadItem::FileType;

model::DownloadItemPtr record(const QString& name, Status status, FileType type = FileType::other) {
  auto item = std::make_shared<DownloadItem>(name, "http://127.0.0.1:1/" + name, 5000000, type);
  item->setStatus(status);
  item->setProgress(status == Status::completed ? 1.0 : 0.4);
  return item;
}

class ListTest : public WindowTest {
 protected:
  void openWith(const model::DownloadList& records) {
    open();
    viewModel->downloads.set(records);
    settle();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  ui::DownloadsListView& list() { return *content().downloadManagerWindow().listView(); }
  ui::DownloadCardList& cards() { return list().cards(); }
  QStringList shownNames() {
    QStringList names;
    auto& model = cards().filterModel();
    for (int row = 0; row < model.rowCount(); ++row) names << model.record(row)->fileName();
    return names;
  }
  ui::card::CardGeometry geometryOf(const DownloadItem& item) {
    return ui::card::layoutCard(cards().visualRect(cards().indexOf(item.id())), item,
                                !viewModel->selectedDownloadIDs().isEmpty(), true);
  }
  void click(QPointF at) { QTest::mouseClick(cards().viewport(), Qt::LeftButton, Qt::NoModifier, at.toPoint()); }
};

// A click on a card toggles its download's selection; so does a click on its checkbox, which
// every card shows while anything is selected. A click beside the cards changes nothing.
TEST_F(ListTest, ClicksOnCardsAndCheckboxesToggleTheSelection) {
  const auto running = record("running.iso", Status::downloading);
  const auto paused = record("paused.zip", Status::paused);
  const auto done = record("done.pdf", Status::completed, FileType::document);
  openWith({running, paused, done});
  using Ids = QSet<QUuid>;

  EXPECT_TRUE(geometryOf(*running).checkbox.isNull()) << "no checkbox while nothing is selected";
  click(geometryOf(*running).column.center());
  EXPECT_EQ(viewModel->selectedDownloadIDs(), Ids{running->id()});
  const QRectF box = geometryOf(*paused).checkbox;
  ASSERT_FALSE(box.isNull()) << "every card shows its checkbox now";
  click(box.center());
  EXPECT_EQ(viewModel->selectedDownloadIDs(), (Ids{running->id(), paused->id()}));
  click(geometryOf(*done).icon.center());
  EXPECT_EQ(viewModel->selectedDownloadIDs(), (Ids{running->id(), paused->id(), done->id()}));
  click(geometryOf(*running).card.center());
  click(geometryOf(*done).actions.center());
  EXPECT_EQ(viewModel->selectedDownloadIDs(), Ids{paused->id()});
  click(geometryOf(*paused).checkbox.center());
  EXPECT_TRUE(viewModel->selectedDownloadIDs().isEmpty());
  EXPECT_TRUE(geometryOf(*paused).checkbox.isNull());

  const QRectF first = geometryOf(*running).card;
  click(QPointF(first.left() - 20, first.center().y()));
  click(QPointF(first.center().x(), first.bottom() + ui::card::kRowInset + 2));
  EXPECT_TRUE(viewModel->selectedDownloadIDs().isEmpty()) << "beside and between the cards";
}

// Hovering a card (at once while animations are off: scale 1.02 and the glow) and leaving it.
TEST_F(ListTest, HoverFollowsThePointer) {
  const auto item = record("movie.mp4", Status::downloading, FileType::video);
  openWith({item});
  const QRectF card = geometryOf(*item).card;
  QTest::mouseMove(cards().viewport(), card.center().toPoint());
  const auto* state = cards().cardStates().animationState(item->id());
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->isHovered);
  EXPECT_TRUE(state->showingActions);
  auto look = cards().cardStates().look(*item, false, false, true);
  EXPECT_DOUBLE_EQ(look.scale, 1.02);
  EXPECT_DOUBLE_EQ(look.glowIntensity, 0.8);
  QTest::mouseMove(cards().viewport(), QPoint(2, 2));
  EXPECT_FALSE(state->isHovered);
  EXPECT_DOUBLE_EQ(cards().cardStates().look(*item, false, false, true).scale, 1.0);
}

// The cards are the filtered list in its order; a category applies at once, a search after the
// pause in typing; nothing to show shows the placeholder.
TEST_F(ListTest, CardsFollowCategorySearchAndStatus) {
  openWith({});
  EXPECT_TRUE(list().showsPlaceholder());
  const auto done = record("report.pdf", Status::completed, FileType::document);
  const auto paused = record("film.mkv", Status::paused, FileType::video);
  const auto running = record("setup.exe", Status::downloading, FileType::executable);
  for (const auto& item : {done, paused, running}) viewModel->addDownload(item, 99);
  settle();
  EXPECT_FALSE(list().showsPlaceholder());
  EXPECT_EQ(shownNames(), (QStringList{"setup.exe", "film.mkv", "report.pdf"}));

  viewModel->selectedCategory.set("failed");
  settle();
  EXPECT_TRUE(list().showsPlaceholder());
  viewModel->selectedCategory.set("all");
  viewModel->searchText.set("PDF");
  settle();
  EXPECT_EQ(shownNames().size(), 3) << "still typing";
  clock->advance(manager::DownloadFilterModel::kTypingDelayMs);
  settle();
  EXPECT_EQ(shownNames(), QStringList{"report.pdf"});
  viewModel->searchText.set("");
  clock->advance(manager::DownloadFilterModel::kTypingDelayMs);

  paused->setStatus(Status::downloading);
  running->setStatus(Status::failed);
  settle();
  EXPECT_EQ(shownNames(), (QStringList{"film.mkv", "report.pdf", "setup.exe"}));
  viewModel->removeDownloads([](const DownloadItem& item) { return item.fileName() == "film.mkv"; });
  settle();
  EXPECT_EQ(shownNames(), (QStringList{"report.pdf", "setup.exe"}));
}

// A burst of progress and speed notifications costs one refresh of the card they name; the
// launch's refresh, one of every card.
TEST_F(ListTest, RefreshNotificationsCoalesce) {
  const auto a = record("a.bin", Status::downloading);
  const auto b = record("b.bin", Status::paused);
  openWith({a, b});
  auto& listModel = window->listModel();
  QSignalSpy changed(&listModel, &QAbstractItemModel::dataChanged);
  auto& center = platform::NotificationCenter::defaultCenter();
  for (int i = 0; i < 20; ++i) {
    center.post(QString::fromLatin1(model::kDownloadProgressUpdated), {{"downloadId", QVariant::fromValue(b->id())}});
    center.post(QString::fromLatin1(model::kDownloadSpeedUpdated), {{"downloadId", QVariant::fromValue(b->id())}});
  }
  EXPECT_EQ(changed.count(), 0);
  settle();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), listModel.rowOf(b->id()));
  EXPECT_EQ(changed[0][1].toModelIndex().row(), listModel.rowOf(b->id()));
  changed.clear();
  center.post(QStringLiteral("RefreshUIAfterLaunch"));
  center.post(QStringLiteral("RefreshUIAfterLaunch"));
  settle();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
}

// Rows that enter the list fade in and rows that leave fade out, but not while the search text
// narrows or widens the list, nor while animations are off.
TEST_F(ListTest, RowsFadeInAndOut) {
  const auto kept = record("kept.iso", Status::paused);
  const auto other = record("other.iso", Status::paused);
  openWith({kept, other});
  ui::kit::setAnimationsSuppressed(false);
  window->repaint();
  auto& states = cards().cardStates();

  viewModel->searchText.set("kept");
  cards().filterModel().applySearchNow();
  EXPECT_EQ(cards().fadingOutCount(), 0);
  viewModel->searchText.set("");
  cards().filterModel().applySearchNow();
  EXPECT_FALSE(states.isFadingIn(other->id()));

  const auto added = record("added.iso", Status::paused);
  viewModel->addDownload(added);
  EXPECT_TRUE(states.isFadingIn(added->id()));
  viewModel->removeDownloads([&](const DownloadItem& item) { return item.id() == kept->id(); });
  EXPECT_GT(cards().fadingOutCount(), 0);

  program->performance().updateActiveDownloadCount(app::PerformanceManager::maxConcurrentDownloads + 1);
  const auto late = record("late.iso", Status::paused);
  viewModel->addDownload(late);
  EXPECT_FALSE(states.isFadingIn(late->id()));
  EXPECT_EQ(cards().fadingOutCount(), 0) << "switching animations off ends the fade";
}

// A running download without a connection shows the indicator, which makes its card taller.
TEST_F(ListTest, LostConnectionAddsTheIndicatorLine) {
  const auto item = record("movie.mp4", Status::downloading, FileType::video);
  openWith({item});
  const int before = cards().visualRect(cards().indexOf(item->id())).height();
  auto& source = static_cast<app::ManualConnectivitySource&>(program->network().source());
  source.setOnline(false);
  clock->runPending();
  settle();
  const QModelIndex index = cards().indexOf(item->id());
  EXPECT_GT(cards().visualRect(index).height(), before);
  EXPECT_FALSE(ui::card::layoutCard(cards().visualRect(index), *item, false, false).indicator.isNull());
  source.setOnline(true);
  clock->runPending();
  settle();
  EXPECT_EQ(cards().visualRect(cards().indexOf(item->id())).height(), before);
}

// A card that changes its height in place (its status changed, the order did not) moves the cards
// below it: after the pass every row is as high as its card and the rows follow one another at
// the list's spacing, without a gap or an overlap.
TEST_F(ListTest, RowsFollowTheirCardsHeight) {
  const auto first = record("first.iso", Status::downloading);
  const auto changing = record("changing.iso", Status::paused);
  const auto last = record("last.iso", Status::completed);
  openWith({first, changing, last});
  auto rowsAreLaidOut = [&] {
    QStyleOptionViewItem option;
    option.rect = cards().viewport()->rect();
    QAbstractItemModel& model = *cards().model();
    for (int row = 0; row < model.rowCount(); ++row) {
      const QModelIndex index = model.index(row, 0);
      const QRect rect = cards().visualRect(index);
      EXPECT_EQ(rect.height(), cards().cardDelegate().sizeHint(option, index).height()) << "row " << row;
      if (row == 0) continue;
      const QRect above = cards().visualRect(model.index(row - 1, 0));
      EXPECT_EQ(rect.top() - above.bottom() - 1, 2 * ui::DownloadCardList::kSpacing) << "row " << row;
    }
  };
  rowsAreLaidOut();
  // None of these changes moves the card in the list's order: running first, then paused, then the
  // rest, each group in the list's own order.
  for (Status status : {Status::waiting, Status::paused, Status::downloading, Status::failed, Status::paused,
                        Status::stopped, Status::downloading}) {
    SCOPED_TRACE(DownloadItem::statusText(status).toStdString());
    changing->setStatus(status);
    settle();
    ASSERT_EQ(shownNames(), (QStringList{"first.iso", "changing.iso", "last.iso"}));
    rowsAreLaidOut();
  }
}

// The list's first paint draws its cards through one picture without keeping one per card; the
// pixels are those of the kept picture that later paints lay down (a difference would show as
// seams where a later paint of part of a card meets the first one).
TEST_F(ListTest, ACardsFirstPaintHasTheKeptPicturesPixels) {
  openWith({record("running.iso", Status::downloading), record("paused.zip", Status::paused),
            record("done.pdf", Status::completed, FileType::document), record("stopped.mp4", Status::stopped, FileType::video)});
  auto& delegate = cards().cardDelegate();
  const QAbstractItemModel& model = *cards().model();
  ASSERT_EQ(model.rowCount(), 4);
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex index = model.index(row, 0);
    const QUuid id = ui::card::DownloadCardDelegate::recordOf(index)->id();
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(24, 24), cards().visualRect(index).size());
    const auto paint = [&](bool keeps) {
      QImage image(option.rect.size() + QSize(48, 48), QImage::Format_ARGB32_Premultiplied);
      image.fill(QColor(40, 70, 110));
      delegate.setKeepsPictures(keeps);
      {
        QPainter painter(&image);
        delegate.paint(&painter, option, index);
      }
      delegate.setKeepsPictures(true);
      return image;
    };
    delegate.forget(id);
    const qsizetype keptBefore = delegate.keptPictures();
    const QImage first = paint(false);
    EXPECT_EQ(delegate.keptPictures(), keptBefore) << "row " << row;
    const QImage kept = paint(true);
    EXPECT_EQ(delegate.keptPictures(), keptBefore + 1) << "row " << row;
    EXPECT_EQ(first, kept) << "row " << row;
  }
}

// A moving progress bar is drawn where it is now, also when no update of its record follows the
// last step of its motion (with nothing else repainting the list meanwhile).
TEST_F(ListTest, AMovingBarIsDrawnWhereItEnds) {
  auto running = record("running.iso", Status::downloading);
  openWith({running});
  for (auto* backdrop : window->findChildren<ui::LiquidGlassView*>()) backdrop->hide();
  settle();
  ui::kit::setAnimationsSuppressed(false);
  const QRect bar = ui::card::progressFillRect(geometryOf(*running));
  ASSERT_FALSE(bar.isEmpty());
  double drawnAt = -1;  // the progress the last paint over the whole bar drew
  struct PaintWatch : QObject {
    std::function<void(const QRegion&)> painted;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) painted(static_cast<QPaintEvent*>(event)->region());
      return false;
    }
  } watch;
  watch.painted = [&](const QRegion& region) {
    if ((QRegion(bar) - region).isEmpty()) drawnAt = cards().cardStates().look(*running, false, false, true).displayProgress;
  };
  cards().viewport()->installEventFilter(&watch);
  running->setProgress(0.8);
  const QDeadlineTimer deadline(20000);
  while (drawnAt != 0.8 && !deadline.hasExpired()) QTest::qWait(20);
  EXPECT_EQ(drawnAt, 0.8);
  cards().viewport()->removeEventFilter(&watch);
}

// A change of a record repaints the parts of its card's readings that read otherwise, whole; a
// paint of part of the card that meets new readings first shows them whole straight after.
TEST_F(ListTest, ChangedReadingsAreRepaintedWhole) {
  auto running = record("running.iso", Status::downloading);
  running->setInstantSpeed(100000);
  openWith({running});
  using ui::card::ReadingsPart;
  const ui::card::CardGeometry g = geometryOf(*running);
  const QRect speed = ui::card::readingsRegion(g, ReadingsPart::speed).boundingRect();
  const QRect metadata = ui::card::readingsRegion(g, ReadingsPart::metadata).boundingRect();
  ASSERT_FALSE(speed.isEmpty());
  ASSERT_FALSE(metadata.isEmpty());
  QList<QRegion> painted;
  struct PaintWatch : QObject {
    QList<QRegion>* painted;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) painted->append(static_cast<QPaintEvent*>(event)->region());
      return false;
    }
  } watch;
  watch.painted = &painted;
  cards().viewport()->installEventFilter(&watch);
  const auto covered = [&](const QRect& part) {
    return std::any_of(painted.cbegin(), painted.cend(), [&](const QRegion& r) { return (QRegion(part) - r).isEmpty(); });
  };

  running->setInstantSpeed(2500000);
  settle();
  EXPECT_TRUE(covered(speed));
  EXPECT_FALSE(std::any_of(painted.cbegin(), painted.cend(), [&](const QRegion& r) { return r.intersects(metadata); }))
      << "the metadata read the same";

  painted.clear();
  running->setInstantSpeed(7000000);
  // Before the list hears of the change, a paint of half the speed display draws its new readings.
  cards().viewport()->repaint(speed.adjusted(0, 0, -speed.width() / 2, 0));
  settle();
  EXPECT_TRUE(covered(speed));
  cards().viewport()->removeEventFilter(&watch);
}

}  // namespace
