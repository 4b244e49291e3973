#include "manager/DownloadManagerViewModel.h"

#include "model/StorageManager.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QLocale>

#include <algorithm>

namespace manager {

using model::DownloadItem;
using Status = model::DownloadItem::Status;
using FileType = model::DownloadItem::FileType;


model::DownloadItemPtr DownloadManagerViewModel::findDownload(const QUuid& id) const {
  for (const auto& item : downloads()) {
    if (item->id() == id) return item;
  }
  return nullptr;
}

namespace {

bool matchesCategory(const DownloadItem& item, const QString& category) {
  if (category == QLatin1String("downloading"))
    return item.status() == Status::downloading || item.status() == Status::paused;
  if (category == QLatin1String("completed")) return item.status() == Status::completed;
  if (category == QLatin1String("failed")) return item.status() == Status::failed;
  if (category == QLatin1String("video")) return item.fileType() == FileType::video;
  if (category == QLatin1String("document")) return item.fileType() == FileType::document;
  if (category == QLatin1String("music")) return item.fileType() == FileType::audio;
  if (category == QLatin1String("program")) return item.fileType() == FileType::executable;
  if (category == QLatin1String("torrent")) return item.fileType() == FileType::torrent;
  return true;
}

int orderGroup(const DownloadItem& item) {
  if (item.status() == Status::downloading) return 0;
  if (item.status() == Status::paused) return 1;
  return 2;
}

}  // namespace

model::DownloadList DownloadManagerViewModel::filteredDownloads() const {
  const QString& category = selectedCategory();
  const QString& search = searchText();
  const QLocale locale;
  const QString needle = locale.toLower(search);

  model::DownloadList result;
  result.reserve(downloads().size());
  for (const auto& item : downloads()) {
    if (!matchesCategory(*item, category)) continue;
    if (!search.isEmpty() && !locale.toLower(item->fileName()).contains(needle) &&
        !item->fileName().contains(search, Qt::CaseInsensitive)) {
      continue;
    }
    result.push_back(item);
  }
  std::stable_sort(result.begin(), result.end(),
                   [](const auto& a, const auto& b) { return orderGroup(*a) < orderGroup(*b); });
  return result;
}

}  // namespace manager
