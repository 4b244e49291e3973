/*
 * Mirrors the view model's download list as a flat Qt list model and keeps it in step with row
 * insertions and removals instead of resets wherever it can. followList compares its own copy,
 * rows_, with the new list, and turns the difference into runs of removed and inserted rows. It
 * resets only when records that stayed changed order, or when none of the old records stayed.
 * Record changes arrive by id through the record watch and are only marked; a zero-interval
 * single-shot timer then turns them into dataChanged signals, one per run of adjacent rows. rowOf
 * rebuilds its id-to-row hash lazily after any change to the rows.
 */
#include "manager/DownloadListModel.h"

#include "manager/DownloadManagerViewModel.h"

#include <algorithm>
#include <vector>

namespace manager {

using model::DownloadItem;
using model::DownloadList;

DownloadListModel::DownloadListModel(DownloadManagerViewModel& viewModel, QObject* parent)
    : QAbstractListModel(parent), viewModel_(viewModel) {
  // A single-shot, zero-interval timer fires once control returns to the event loop, so every mark
  // made during the current pass shares one flush.
  flush_.setSingleShot(true);
  flush_.setInterval(0);
  connect(&flush_, &QTimer::timeout, this, &DownloadListModel::flushChanges);
  // The first copy is taken without row signals, because nothing can observe the model before its
  // constructor returns.
  rows_ = viewModel_.downloads();
  // The view model's records report through its one watch; a record no longer listed is ignored.
  connect(&viewModel_.recordWatch(), &model::RecordWatch::recordChanged, this,
          [this](DownloadItem* item) { refresh(item->id()); });
  connect(&viewModel_, &DownloadManagerViewModel::downloadsChanged, this, &DownloadListModel::followList);
}

int DownloadListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant DownloadListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const DownloadItem& item = *rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return item.fileName();
    case RecordRole: return QVariant::fromValue(const_cast<DownloadItem*>(&item));
    case IdRole: return item.id();
    case StatusRole: return static_cast<int>(item.status());
    case ProgressRole: return item.progress();
    default: return {};
  }
}

QHash<int, QByteArray> DownloadListModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(RecordRole, "record");
  names.insert(IdRole, "id");
  names.insert(StatusRole, "status");
  names.insert(ProgressRole, "progress");
  return names;
}

int DownloadListModel::rowOf(const QUuid& id) const {
  // The hash is rebuilt in full on the first lookup after any insert, remove or reset. For
  // example, after row 0 of three is removed, the next lookup reindexes the two remaining records
  // as rows 0 and 1.
  if (rowIndexStale_) {
    rowIndex_.clear();
    rowIndex_.reserve(static_cast<qsizetype>(rows_.size()));
    for (size_t i = 0; i < rows_.size(); ++i) rowIndex_.insert(rows_[i]->id(), static_cast<int>(i));
    rowIndexStale_ = false;
  }
  return rowIndex_.value(id, -1);
}

// ---- Following the list ---------------------------------------------------------------------

void DownloadListModel::followList() {
  const DownloadList& next = viewModel_.downloads();
  const size_t n = rows_.size();
  const size_t m = next.size();
  size_t head = 0;
  while (head < n && head < m && rows_[head] == next[head]) ++head;
  // Records are compared by pointer identity. When both lists match element for element, there is
  // nothing to report.
  if (head == n && head == m) return;

  // One record in or out (the usual change): the rest of the two lists line up.
  if (m == n + 1 && std::equal(rows_.begin() + static_cast<std::ptrdiff_t>(head), rows_.end(),
                               next.begin() + static_cast<std::ptrdiff_t>(head) + 1)) {
    // Example: rows_ A,B,C and next A,X,B,C give head 1; rows_ from 1 equals next from 2, so only
    // X is inserted, at row 1.
    insertRun(static_cast<int>(head), next.begin() + static_cast<std::ptrdiff_t>(head),
              next.begin() + static_cast<std::ptrdiff_t>(head) + 1);
    return;
  }
  if (n == m + 1 && std::equal(next.begin() + static_cast<std::ptrdiff_t>(head), next.end(),
                               rows_.begin() + static_cast<std::ptrdiff_t>(head) + 1)) {
    // This is the mirror case: the row at head is the only one that left.
    removeRun(static_cast<int>(head), static_cast<int>(head));
    return;
  }

  // Any other change: the records that left go in runs from the bottom up, then the records that
  // came go in runs from the top down. Records that stayed but changed their order, or a list
  // with none of the old records in it, reset the model.
  QSet<const DownloadItem*> inNext;
  inNext.reserve(static_cast<qsizetype>(m));
  for (const auto& item : next) inNext.insert(item.get());
  std::vector<std::pair<int, int>> leaving;  // [first, last], bottom up
  size_t staying = 0;
  // Scanning from the bottom up means each removal leaves the indices of the runs above it
  // unchanged, so the recorded ranges stay valid when they are applied in order.
  for (int i = static_cast<int>(n) - 1; i >= 0;) {
    if (inNext.contains(rows_[static_cast<size_t>(i)].get())) {
      ++staying;
      --i;
      continue;
    }
    const int last = i;
    while (i >= 0 && !inNext.contains(rows_[static_cast<size_t>(i)].get())) --i;
    leaving.emplace_back(i + 1, last);
  }
  // If no old record stays in a non-empty new list, the model resets. An empty old list or an
  // empty new list still goes through runs of inserts or removals.
  if (staying == 0 && n > 0 && m > 0) {
    resetTo(next);
    return;
  }
  QSet<const DownloadItem*> stayed;
  stayed.reserve(static_cast<qsizetype>(staying));
  for (const auto& item : rows_) {
    if (inNext.contains(item.get())) stayed.insert(item.get());
  }
  // The records that stay must keep their order among themselves.
  size_t s = 0;
  std::vector<const DownloadItem*> order;
  for (const auto& item : rows_) {
    if (stayed.contains(item.get())) order.push_back(item.get());
  }
  for (const auto& item : next) {
    if (!stayed.contains(item.get())) continue;
    // This catches reordering, which inserts and removes alone cannot express. For example, A,B
    // staying as B,A hits A against B and resets.
    if (order[s++] != item.get()) {
      resetTo(next);
      return;
    }
  }
  // After these removals, rows_ holds exactly the staying records, in the same relative order as
  // in next.
  for (const auto& [first, last] : leaving) removeRun(first, last);
  // Where rows_ already agrees with next, the row is skipped. Otherwise the run of new records up
  // to the next staying one is inserted at k. Example: rows_ B and next A,X,B insert A,X at 0,
  // then k=2 matches B.
  for (size_t k = 0; k < m;) {
    if (k < rows_.size() && rows_[k] == next[k]) {
      ++k;
      continue;
    }
    size_t end = k;
    while (end < m && !stayed.contains(next[end].get())) ++end;
    insertRun(static_cast<int>(k), next.begin() + static_cast<std::ptrdiff_t>(k),
              next.begin() + static_cast<std::ptrdiff_t>(end));
    k = end;
  }
}

void DownloadListModel::resetTo(const DownloadList& list) {
  beginResetModel();
  rows_ = list;
  rowIndexStale_ = true;
  // Pending marks are dropped because views reread every row after a reset.
  changed_.clear();
  allChanged_ = false;
  endResetModel();
}

void DownloadListModel::removeRun(int first, int last) {
  beginRemoveRows(QModelIndex(), first, last);
  const auto begin = rows_.begin() + first;
  const auto end = rows_.begin() + last + 1;
  // Marks for the removed records are forgotten along with their rows.
  for (auto it = begin; it != end; ++it) changed_.remove((*it)->id());
  rows_.erase(begin, end);
  rowIndexStale_ = true;
  endRemoveRows();
}

void DownloadListModel::insertRun(int at, DownloadList::const_iterator begin, DownloadList::const_iterator end) {
  beginInsertRows(QModelIndex(), at, at + static_cast<int>(end - begin) - 1);
  rows_.insert(rows_.begin() + at, begin, end);
  rowIndexStale_ = true;
  endInsertRows();
}

// ---- Changes of records ---------------------------------------------------------------------

void DownloadListModel::mark(const QUuid& id) {
  // Once every row is marked, single ids need not be tracked.
  if (!allChanged_) changed_.insert(id);
  scheduleFlush();
}

void DownloadListModel::refresh(const QUuid& id) {
  // Ids not among rows_ are ignored.
  if (rowOf(id) >= 0) mark(id);
}

void DownloadListModel::refreshAll() {
  allChanged_ = true;
  changed_.clear();
  scheduleFlush();
}

void DownloadListModel::scheduleFlush() {
  // Only one flush is pending at a time; later marks join it.
  if (!flush_.isActive()) flush_.start();
}

void DownloadListModel::flushChanges() {
  // Stopping the timer means a direct call does not leave a timeout pending behind it.
  flush_.stop();
  const int count = static_cast<int>(rows_.size());
  std::vector<int> rows;
  if (!allChanged_) {
    rows.reserve(static_cast<size_t>(changed_.size()));
    for (const QUuid& id : std::as_const(changed_)) {
      const int row = rowOf(id);
      if (row >= 0) rows.push_back(row);
    }
  }
  // If more than half the rows are marked, one signal covers all of them. For example, 10 rows
  // with 6 marked gives 12 > 10, so rows 0–9 go out at once. With 5 marked it gives 10, which is
  // not greater, so runs are used instead.
  const bool whole = allChanged_ || static_cast<int>(rows.size()) * 2 > count;
  changed_.clear();
  allChanged_ = false;
  // The marks are already cleared, so an empty model ends with nothing pending.
  if (count == 0) return;
  if (whole) {
    emit dataChanged(index(0), index(count - 1));
    return;
  }
  // Sorted rows are grouped into runs of consecutive numbers: rows 2,3,4,7 give two signals, 2–4
  // and 7–7.
  std::sort(rows.begin(), rows.end());
  for (size_t i = 0; i < rows.size();) {
    size_t j = i + 1;
    while (j < rows.size() && rows[j] == rows[j - 1] + 1) ++j;
    emit dataChanged(index(rows[i]), index(rows[j - 1]));
    i = j;
  }
}

}  // namespace manager
