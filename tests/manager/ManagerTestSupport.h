#pragma once

#include "model/DownloadItem.h"

#include <memory>

namespace managertest {

// A record in `status`, with a URL that nothing answers (nothing here may reach the network).
inline model::DownloadItemPtr record(const QString& name, model::DownloadItem::Status status,
                                     model::DownloadItem::FileType type = model::DownloadItem::FileType::other,
                                     qint64 size = 1000) {
  auto item = std::make_shared<model::DownloadItem>(name, "http://127.0.0.1:1/" + name, size, type);
  item->setStatus(status);
  return item;
}

}  // namespace managertest
