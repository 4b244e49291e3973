#pragma once

#include "model/DownloadItem.h"

#include <QLocale>
#include <QString>

namespace manager {

// Which records the download list shows, and in which order: the one rule behind the view
// model's `filteredDownloads()` and the list's filter model.
//
// Category ("all", "downloading", "completed", "failed", "video", "document", "music", "program",
// "torrent"; any other value lets every record through), then the search text: the file name
// contains it, case-insensitively in the user's locale (nothing is trimmed). The order puts
// downloading records first, then paused ones, then the rest; within a group the list's own
// order holds (the newest first).
class DownloadFilter {
 public:
  explicit DownloadFilter(const QString& category = QStringLiteral("all"), const QString& searchText = {},
                          const QLocale& locale = QLocale());

  const QString& category() const { return categoryText_; }
  const QString& searchText() const { return search_; }

  bool matchesCategory(const model::DownloadItem& item) const;
  bool matchesSearch(const QString& fileName) const;
  bool matches(const model::DownloadItem& item) const {
    return matchesCategory(item) && matchesSearch(item.fileName());
  }

  // 0 for downloading, 1 for paused, 2 for every other status.
  static int orderGroup(model::DownloadItem::Status status);

  // The records of `list` that match, grouped by `orderGroup`, in the list's order within a group.
  model::DownloadList apply(const model::DownloadList& list) const;

 private:
  enum class Category { all, downloading, completed, failed, video, document, music, program, torrent };

  Category kind_;
  QString categoryText_;
  QString search_;
  QLocale locale_;
  // The locale lowers letters its own way (Turkish dotless i): the search compares the locale's
  // lower-case forms as well.
  bool localeCasing_;
  QString localeNeedle_;
};

}  // namespace manager
