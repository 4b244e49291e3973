/*
 * Adds and removes entries in the view model's shared download list; every change goes through the
 * list's modify call, and each call returns what it did so callers can tell whether the list
 * changed.
 */
#include "manager/DownloadManagerViewModel.h"

#include <algorithm>

namespace manager {

bool DownloadManagerViewModel::addDownload(const model::DownloadItemPtr& item, size_t position) {
  // A null item or an item whose id is already listed is refused and nothing is inserted, so ids
  // stay unique in the list.
  if (!item || findDownload(item->id())) return false;
  downloads.modify([&](model::DownloadList& list) {
    // The position is clamped to the list size, so asking for position 99 in a three-item list
    // appends at the end.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(position, list.size())), item);
  });
  return true;
}

size_t DownloadManagerViewModel::removeDownloads(const std::function<bool(const model::DownloadItem&)>& matches) {
  const auto& list = downloads();
  const auto count = static_cast<size_t>(
      std::count_if(list.begin(), list.end(), [&](const model::DownloadItemPtr& item) { return matches(*item); }));
  // When nothing matches, the list is left untouched and no modify call is made.
  if (count == 0) return 0;
  downloads.modify([&](model::DownloadList& l) {
    // The same predicate is run a second time inside modify, so the returned count is only right
    // if the predicate gives the same answer both times.
    l.erase(std::remove_if(l.begin(), l.end(), [&](const model::DownloadItemPtr& item) { return matches(*item); }),
            l.end());
  });
  return count;
}

}  // namespace manager
