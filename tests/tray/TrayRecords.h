#pragma once

#include "model/DownloadItem.h"

#include <memory>

namespace testsupport {

// A download record in `status` with its live speed and progress, as the tray reads them.
inline model::DownloadItemPtr trayRecord(model::DownloadItem::Status status, double speed, double progress,
                                         const QString& name = QStringLiteral("file.bin")) {
  auto item = std::make_shared<model::DownloadItem>(name, QStringLiteral("https://example.com/") + name, 1000000,
                                                    model::DownloadItem::FileType::other);
  item->setStatus(status);
  item->setInstantSpeed(speed);
  item->setProgress(progress);
  return item;
}

}  // namespace testsupport
