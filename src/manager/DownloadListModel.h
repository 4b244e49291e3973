#pragma once

#include "model/DownloadItem.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QUuid>

namespace manager {

class DownloadManagerViewModel;

// The view model's download list as an item model: one row per record, in list order, one column.
//
// Rows follow the list: records that enter or leave it become row insertions and removals
// (runs of adjacent rows at once); only a list replaced as a whole (a load) resets the model.
// A change of a record only marks its row; once per pass of the event loop the model emits one
// dataChanged per run of adjacent marked rows (one for the whole range when most rows changed),
// so a burst of updates costs one repaint of the rows it touched.
class DownloadListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    RecordRole = Qt::UserRole + 1,  // the record itself, a model::DownloadItem*
    IdRole,                         // QUuid
    StatusRole,                     // int, model::DownloadItem::Status
    ProgressRole,                   // double
  };

  explicit DownloadListModel(DownloadManagerViewModel& viewModel, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The record of a row; null outside the rows.
  model::DownloadItem* record(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)].get() : nullptr;
  }
  // The row of a record, or -1.
  int rowOf(const QUuid& id) const;

  // Marks the record's row (unknown ids are ignored), or every row, as changed.
  void refresh(const QUuid& id);
  void refreshAll();
  // Emits the changes marked so far now instead of at the end of this pass of the event loop.
  void flushChanges();
  bool hasPendingChanges() const { return allChanged_ || !changed_.isEmpty(); }

 private:
  void followList();
  void resetTo(const model::DownloadList& list);
  void removeRun(int first, int last);
  void insertRun(int at, model::DownloadList::const_iterator begin, model::DownloadList::const_iterator end);
  void mark(const QUuid& id);
  void scheduleFlush();

  DownloadManagerViewModel& viewModel_;
  model::DownloadList rows_;  // what the model reports, in step with its signals
  mutable QHash<QUuid, int> rowIndex_;
  mutable bool rowIndexStale_ = true;
  QSet<QUuid> changed_;
  bool allChanged_ = false;
  QTimer flush_;
};

}  // namespace manager
