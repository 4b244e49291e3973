/*
 * Finds a record by id with a linear scan of the list, returning null when none matches, and
 * yields the list narrowed by the selected category and search text through DownloadFilter.
 */
#include "manager/DownloadManagerViewModel.h"

#include "manager/DownloadFilter.h"
#include "model/StorageManager.h"
#include "platform/Clock.h"
#include "platform/Log.h"

namespace manager {

model::DownloadItemPtr DownloadManagerViewModel::findDownload(const QUuid& id) const {
  for (const auto& item : downloads()) {
    if (item->id() == id) return item;
  }
  return nullptr;
}

model::DownloadList DownloadManagerViewModel::filteredDownloads() const {
  return DownloadFilter(selectedCategory(), searchText()).apply(downloads());
}

}  // namespace manager
