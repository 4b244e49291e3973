#pragma once

#include "app/AppServices.h"
#include "ui/kit/Animation.h"

#include <QListView>
#include <QPixmap>
#include <QRegion>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <memory>

namespace manager {
class DownloadFilterModel;
class DownloadListModel;
class DownloadManagerViewModel;
}  // namespace manager

namespace ui {

namespace card {
class CardStates;
class DownloadCardDelegate;
}  // namespace card

// The scrolling column of download cards: one painted card per row of the filter model, no
// widget per row, so ten thousand downloads cost what the visible cards cost. Rows that enter
// the list fade in and rows that leave fade out (not while the search text narrows the list);
// a record's change repaints its card only, and lays the rows out again only when its card
// changed height.
class DownloadCardList : public QListView {
  Q_OBJECT
 public:
  static constexpr int kSpacing = 5;  // around every row: 10 between two rows

  DownloadCardList(manager::DownloadManagerViewModel& viewModel, manager::DownloadFilterModel& filterModel,
                   const app::AppServices& services, QWidget* parent = nullptr);
  ~DownloadCardList() override;

  manager::DownloadFilterModel& filterModel() const { return filterModel_; }
  card::CardStates& cardStates() const { return *states_; }
  card::DownloadCardDelegate& cardDelegate() const { return *delegate_; }
  // The row that shows the record, or an invalid index.
  QModelIndex indexOf(const QUuid& id) const;
  // Cards still fading out after their rows left.
  int fadingOutCount() const { return static_cast<int>(ghosts_.size()); }

  void doItemsLayout() override;

 protected:
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
  void reset() override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // A right click (or the menu key) on a card opens the card's "more" menu there.
  void contextMenuEvent(QContextMenuEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void repaintCard(const QUuid& id);
  void repaintProgress(const QUuid& id);
  bool onScreen(const QModelIndex& index) const;
  // Whether the list's layout still fits the card of `row` (it may have changed its height since).
  bool laidOutAtHeight(int row) const;
  bool animatesRows() const;
  void hoverAt(QPoint pos, QMouseEvent* event);
  void followSelection();
  void followAnimationsFlag();

  struct Ghost {
    QPixmap picture;
    QPoint at;  // viewport coordinates
  };

  manager::DownloadManagerViewModel& viewModel_;
  manager::DownloadFilterModel& filterModel_;
  manager::DownloadListModel& listModel_;
  app::AppServices services_;
  std::unique_ptr<card::CardStates> states_;
  card::DownloadCardDelegate* delegate_;
  QSet<QUuid> selection_;
  bool animatedToggle_ = false;
  bool animationsOn_;
  bool painted_ = false;
  bool layoutPending_ = false;  // a layout that dataChanged asked for has not run yet
  std::vector<Ghost> ghosts_;
  std::unique_ptr<kit::AnimatedValue> ghostFade_;
  // Progress bars that moved and are not drawn yet: they are drawn with the next repaint of the
  // list, or a frame of the bars' motion later. The bars mostly move just before the next update
  // of the records, whose repaint then draws them too.
  QRegion pendingBars_;
  QTimer barFrame_;
};

}  // namespace ui
