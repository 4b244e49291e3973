#pragma once

#include <QWidget>

class QStackedLayout;

namespace manager {
class DownloadManagerViewModel;
}

namespace ui {

// What the list shows when no download passes the category and the search: a download symbol,
// "No downloads" and a hint.
class EmptyDownloadsView : public QWidget {
  Q_OBJECT
 public:
  explicit EmptyDownloadsView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The right-hand side of the download-manager window: the download cards of the downloads that
// the category and the search let through, or EmptyDownloadsView when there are none. The cards
// go into cardsPlace(); the placeholder is chosen again once per pass of the event loop after the
// view model changes.
class DownloadsListView : public QWidget {
  Q_OBJECT
 public:
  explicit DownloadsListView(manager::DownloadManagerViewModel& viewModel, QWidget* parent = nullptr);

  QWidget* cardsPlace() const { return cards_; }
  bool showsPlaceholder() const;

 private:
  void scheduleRefresh();
  void refresh();

  manager::DownloadManagerViewModel& viewModel_;
  QStackedLayout* stack_;
  EmptyDownloadsView* empty_;
  QWidget* cards_;
  bool refreshQueued_ = false;
};

}  // namespace ui
