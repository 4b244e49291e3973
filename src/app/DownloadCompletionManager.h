#pragma once

#include "model/DownloadItem.h"

#include <QObject>

Q_DECLARE_METATYPE(model::DownloadItemPtr)

namespace app {

// Opens the completion popup for a finished download. The popup window itself belongs to the
// views: they follow `completionWindowRequested`; without them the request is only logged. The
// program object owns one.
class DownloadCompletionManager : public QObject {
  Q_OBJECT
 public:
  explicit DownloadCompletionManager(QObject* parent = nullptr) : QObject(parent) {}

  // Returns at once; on the main queue, asks for the popup of this record.
  void showCompletionWindow(const model::DownloadItemPtr& item);

 signals:
  void completionWindowRequested(const model::DownloadItemPtr& item);
};

}  // namespace app
