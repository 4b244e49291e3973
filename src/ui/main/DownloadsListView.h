#pragma once

#include "app/AppServices.h"

#include <QVariantMap>
#include <QWidget>

#include <memory>

class QStackedLayout;

namespace manager {
class DownloadFilterModel;
class DownloadListModel;
class DownloadManagerViewModel;
}  // namespace manager

namespace ui {

class DownloadCardList;

// What the list shows when no download passes the category and the search: a download symbol,
// "No downloads" and a hint.
class EmptyDownloadsView : public QWidget {
  Q_OBJECT
 public:
  explicit EmptyDownloadsView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The right-hand side of the download-manager window: a card for every download that the
// category and the search let through (DownloadCardList over the list's filter model), or
// EmptyDownloadsView when there is none. "downloadSpeedUpdated", "downloadProgressUpdated" and
// "RefreshUIAfterLaunch" each ask for a refresh of the cards (requestRefresh); a burst of them
// costs one repaint.
class DownloadsListView : public QWidget {
  Q_OBJECT
 public:
  DownloadsListView(manager::DownloadManagerViewModel& viewModel, manager::DownloadListModel& listModel,
                    const app::AppServices& services, QWidget* parent = nullptr);
  ~DownloadsListView() override;

  DownloadCardList& cards() const { return *cards_; }
  manager::DownloadFilterModel& filterModel() const { return *filterModel_; }
  bool showsPlaceholder() const;

  // Refreshes the card of the download the notification names ("downloadId"), or every card,
  // once this pass of the event loop ends.
  void requestRefresh(const QVariantMap& userInfo = {});

 private:
  void choosePlaceholder();

  manager::DownloadListModel& listModel_;
  std::unique_ptr<manager::DownloadFilterModel> filterModel_;
  QStackedLayout* stack_;
  EmptyDownloadsView* empty_;
  DownloadCardList* cards_;
  bool placeholderCheckQueued_ = false;
};

}  // namespace ui
