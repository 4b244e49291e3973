/*
 * Applies the download list's category and search rules to single records, and orders a whole list
 * by status group. The constructor resolves the category text to an enum once and works out
 * whether the locale lowers letters in its own way. matchesSearch relies on that flag and the
 * pre-lowered needle.
 */
#include "manager/DownloadFilter.h"

#include <algorithm>

namespace manager {

using model::DownloadItem;
using Status = DownloadItem::Status;
using FileType = DownloadItem::FileType;

DownloadFilter::DownloadFilter(const QString& category, const QString& searchText, const QLocale& locale)
    : kind_(Category::all), categoryText_(category), search_(searchText), locale_(locale) {
  static const struct {
    const char* text;
    Category kind;
  } kinds[] = {{"downloading", Category::downloading}, {"completed", Category::completed},
               {"failed", Category::failed},           {"video", Category::video},
               {"document", Category::document},       {"music", Category::music},
               {"program", Category::program},         {"torrent", Category::torrent}};
  for (const auto& k : kinds) {
    // A text that is in no entry leaves kind_ at all, so unknown categories filter nothing.
    if (category == QLatin1String(k.text)) kind_ = k.kind;
  }
  const QString probe = QStringLiteral("I\u0130i");
  // In a Turkish locale "I" lowers to dotless ı, which differs from the default lowering, so the
  // flag is set and the needle is lowered once here.
  localeCasing_ = locale_.toLower(probe) != probe.toLower();
  if (localeCasing_) localeNeedle_ = locale_.toLower(search_);
}

bool DownloadFilter::matchesCategory(const DownloadItem& item) const {
  switch (kind_) {
    case Category::all: return true;
    case Category::downloading: return item.status() == Status::downloading || item.status() == Status::paused;
    case Category::completed: return item.status() == Status::completed;
    case Category::failed: return item.status() == Status::failed;
    case Category::video: return item.fileType() == FileType::video;
    case Category::document: return item.fileType() == FileType::document;
    case Category::music: return item.fileType() == FileType::audio;
    case Category::program: return item.fileType() == FileType::executable;
    case Category::torrent: return item.fileType() == FileType::torrent;
  }
  // Reached only for a value outside the enum; such a category lets the record through.
  return true;
}

bool DownloadFilter::matchesSearch(const QString& fileName) const {
  if (search_.isEmpty()) return true;
  // The locale-independent comparison runs first; the locale's own lowering is tried only when it
  // fails and the locale needs it.
  if (fileName.contains(search_, Qt::CaseInsensitive)) return true;
  return localeCasing_ && locale_.toLower(fileName).contains(localeNeedle_);
}

int DownloadFilter::orderGroup(Status status) {
  if (status == Status::downloading) return 0;
  if (status == Status::paused) return 1;
  return 2;
}

model::DownloadList DownloadFilter::apply(const model::DownloadList& list) const {
  model::DownloadList result;
  result.reserve(list.size());
  for (const auto& item : list) {
    if (matches(*item)) result.push_back(item);
  }
  // stable_sort keeps the list's order within each group, so a downloading record never jumps
  // ahead of another downloading one.
  std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
    return orderGroup(a->status()) < orderGroup(b->status());
  });
  return result;
}

}  // namespace manager
