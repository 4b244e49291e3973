/*
 * Builds a deterministic list whose every field is derived from the record's index i, so each run
 * saves and loads identical data. Optional fields are set on only some records, so both present
 * and absent values get coded.
 */
#pragma once

// The download records the storage benchmarks work on: realistic names, URLs and headers, every
// status but "downloading" (a list as it is stored between runs).
#include "model/DownloadItem.h"

#include <QDateTime>
#include <QString>

namespace benchmodel {

inline model::DownloadList makeRecords(int count) {
  using model::DownloadItem;
  // Cycled by i % 4: record 0 is completed, 1 paused, 2 failed, 3 waiting.
  static const DownloadItem::Status statuses[] = {DownloadItem::Status::completed, DownloadItem::Status::paused,
                                                  DownloadItem::Status::failed, DownloadItem::Status::waiting};
  model::DownloadList list;
  list.reserve(static_cast<size_t>(count));
  const QDateTime base(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
  for (int i = 0; i < count; ++i) {
    const QString name = QStringLiteral("file-%1-some-longer-descriptive-name.tar.gz").arg(i);
    // Sizes step by 7919 bytes (record 2 gets 1,015,838), and file types cycle through
    // allFileTypes by index.
    auto item = std::make_shared<DownloadItem>(
        name, QStringLiteral("https://downloads.example.com/releases/v%1/files/%2?token=abcdef%1").arg(i).arg(name),
        1'000'000LL + i * 7919LL, DownloadItem::allFileTypes()[i % DownloadItem::allFileTypes().size()]);
    item->setDownloadedSize(500'000 + i);
    // Progress runs from 0.50 to 0.99 and wraps every 50 records.
    item->setProgress(0.5 + (i % 50) / 100.0);
    item->setStatus(statuses[i % 4]);
    item->setDownloadSpeed(QStringLiteral("%1 KB/s").arg(i % 900));
    item->setInstantSpeed(1024.0 * (i % 900));
    // Zero-padded to two digits, so record 5 gets "01:05".
    item->setRemainingTime(QStringLiteral("01:%1").arg(i % 60, 2, 10, QLatin1Char('0')));
    item->setUserAgent(QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36"));
    item->setReferer(QStringLiteral("https://example.com/page/%1").arg(i));
    if (i % 3 == 0) item->setCookie(QStringLiteral("session=%1; theme=dark; lang=en").arg(i));
    if (i % 10 == 0) {
      item->setCustomHeaders(
          DownloadItem::HeaderMap{{"Origin", "https://example.com"}, {"X-Request", QString::number(i)}});
    }
    item->setStartTime(base.addSecs(i * 60));
    // Only i % 4 == 0 records get an end time, 30 s after their start; these are exactly the
    // completed ones.
    if (i % 4 == 0) item->setEndTime(base.addSecs(i * 60 + 30));
    item->setLastUpdateTime(base.addSecs(i * 60 + 31));
    list.push_back(std::move(item));
  }
  return list;
}


}  // namespace benchmodel
