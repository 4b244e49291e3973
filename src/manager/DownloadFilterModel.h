#pragma once

#include "manager/DownloadFilter.h"

#include <QSortFilterProxyModel>

#include <memory>

namespace platform {
class Timer;
}

namespace manager {

class DownloadListModel;
class DownloadManagerViewModel;

// The rows the download list shows: the list model narrowed and ordered by the view model's
// category and search text, with the same rule as `filteredDownloads()`. A new category applies
// at once; a new search text after a short pause in typing, so that a fast typist does not pay
// for every letter. Rows move when a record's status moves it to another group.
class DownloadFilterModel : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  static constexpr int kTypingDelayMs = 150;

  DownloadFilterModel(DownloadManagerViewModel& viewModel, DownloadListModel& source, QObject* parent = nullptr);
  ~DownloadFilterModel() override;

  const DownloadFilter& filter() const { return filter_; }
  // The record of a row of this model; null outside the rows.
  model::DownloadItem* record(int row) const;
  // Applies a search text that still waits for the pause in typing.
  void applySearchNow();
  // True while the rows change because of the search text (views do not animate those).
  bool isApplyingSearch() const { return applyingSearch_; }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  void followViewModel();
  void apply(const QString& category, const QString& search);

  DownloadManagerViewModel& viewModel_;
  DownloadListModel& source_;
  DownloadFilter filter_;
  std::unique_ptr<platform::Timer> typingPause_;
  QString typedSearch_;  // the text the pause is waiting for
  bool applyingSearch_ = false;
};

}  // namespace manager
