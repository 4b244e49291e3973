#pragma once

#include "model/DownloadItem.h"

#include <QObject>

Q_DECLARE_METATYPE(model::DownloadItemPtr)

namespace app {

// Shows the completion popups. The views implement it; the program hands it to the manager.
class CompletionPopupPresenter {
 public:
  virtual ~CompletionPopupPresenter() = default;
  // Opens the popup of a finished download on top of the others, in place of an open popup of the
  // same record. Called on the main thread.
  virtual void showCompletionWindow(const model::DownloadItemPtr& item) = 0;
};

// Opens the completion popup of a finished download: hands the record to the presenter on the main
// queue and tells `completionWindowRequested`. Without a presenter the request is only logged and
// told (the headless harness).
class DownloadCompletionManager : public QObject {
  Q_OBJECT
 public:
  // The one the notification service announces to.
  static DownloadCompletionManager& shared();

  explicit DownloadCompletionManager(QObject* parent = nullptr);

  // Not owned; must outlive its registration (null: none).
  void setPresenter(CompletionPopupPresenter* presenter) { presenter_ = presenter; }
  CompletionPopupPresenter* presenter() const { return presenter_; }

  // May be called on any thread and returns at once. On the main queue, also when called there,
  // the popup of this record opens (nothing once the manager is gone).
  void showCompletionWindow(const model::DownloadItemPtr& item);

 signals:
  void completionWindowRequested(const model::DownloadItemPtr& item);

 private:
  CompletionPopupPresenter* presenter_ = nullptr;
};

}  // namespace app
