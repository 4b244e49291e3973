/*
 * A proxy over the download list model that filters and orders rows with a DownloadFilter rebuilt
 * from the view model. followViewModel runs on every change of the view model. It applies a new
 * category at once and starts or keeps a single-shot timer for new search text. The timer calls
 * applySearchNow when it fires. lessThan reproduces DownloadFilter's grouping, and dynamic sorting
 * moves rows when a status changes.
 */
#include "manager/DownloadFilterModel.h"

#include "manager/DownloadListModel.h"
#include "manager/DownloadManagerViewModel.h"
#include "platform/Clock.h"

namespace manager {

DownloadFilterModel::DownloadFilterModel(DownloadManagerViewModel& viewModel, DownloadListModel& source,
                                         QObject* parent)
    : QSortFilterProxyModel(parent),
      viewModel_(viewModel),
      source_(source),
      filter_(viewModel.selectedCategory(), viewModel.searchText()),
      typingPause_(std::make_unique<platform::Timer>(platform::Clock::current())) {
  typingPause_->setSingleShot(true);
  typingPause_->onTimeout = [this] { applySearchNow(); };
  setDynamicSortFilter(true);
  setSourceModel(&source_);
  // Sorting must be switched on once for lessThan to be used at all; the column only needs to
  // exist.
  sort(0, Qt::AscendingOrder);
  connect(&viewModel_, &DownloadManagerViewModel::changed, this, &DownloadFilterModel::followViewModel);
}

DownloadFilterModel::~DownloadFilterModel() = default;

model::DownloadItem* DownloadFilterModel::record(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  return source_.record(mapToSource(index(row, 0)).row());
}

void DownloadFilterModel::followViewModel() {
  // A category change applies the current search text as well and cancels any pending wait.
  if (viewModel_.selectedCategory() != filter_.category()) {
    typingPause_->stop();
    apply(viewModel_.selectedCategory(), viewModel_.searchText());
    return;
  }
  // The text is back to the one already applied: the pending wait is dropped.
  if (viewModel_.searchText() == filter_.searchText()) {
    typingPause_->stop();
    return;
  }
  // Each new text waits for the pause again; other changes of the view model leave the wait alone.
  if (!typingPause_->isActive() || viewModel_.searchText() != typedSearch_) {
    typedSearch_ = viewModel_.searchText();
    typingPause_->start(kTypingDelayMs);
  }
}

void DownloadFilterModel::applySearchNow() {
  typingPause_->stop();
  if (viewModel_.searchText() == filter_.searchText()) return;
  // Set only around the refilter, so the views' slots run during invalidateRowsFilter and can tell
  // a search change from other row changes.
  applyingSearch_ = true;
  apply(filter_.category(), viewModel_.searchText());
  applyingSearch_ = false;
}

void DownloadFilterModel::apply(const QString& category, const QString& search) {
  // Rebuilt with the default locale on every change.
  filter_ = DownloadFilter(category, search);
  invalidateRowsFilter();
}

bool DownloadFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  const model::DownloadItem* item = source_.record(sourceRow);
  return item && filter_.matches(*item);
}

bool DownloadFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const model::DownloadItem* a = source_.record(left.row());
  const model::DownloadItem* b = source_.record(right.row());
  // A row without a record sorts with the last group.
  const int ga = a ? DownloadFilter::orderGroup(a->status()) : 2;
  const int gb = b ? DownloadFilter::orderGroup(b->status()) : 2;
  // Ties fall back to the source row, so the list model's order holds within a group.
  return ga != gb ? ga < gb : left.row() < right.row();
}

}  // namespace manager
