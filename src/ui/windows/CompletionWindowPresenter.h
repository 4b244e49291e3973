#pragma once

#include "model/DownloadItem.h"
#include "ui/kit/AnimationSwitch.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <map>

namespace manager {
class FileOpener;
}

namespace ui {

class DownloadCompletionWindow;

// Opens the completion popups and keeps them by record: one popup per download, a second
// completion of the same download closing the first and opening a new one in its place; popups of
// different downloads stay open side by side at the same place, the newest on top. The table holds
// its popups through guarded pointers: a closed popup deletes itself and leaves the table. The
// popups still open go with the presenter.
class CompletionWindowPresenter : public QObject {
  Q_OBJECT
 public:
  CompletionWindowPresenter(manager::FileOpener& opener, const kit::AnimationSwitch& animations,
                            QObject* parent = nullptr);
  ~CompletionWindowPresenter() override;

  // Opens the popup of a finished download on top of the others, in place of an open popup of the
  // same record.
  void showCompletionWindow(const model::DownloadItemPtr& item);

  // The open popup of a record (null when there is none).
  DownloadCompletionWindow* popup(const QUuid& id) const;
  // How many records the table holds.
  size_t count() const { return activeWindows_.size(); }

 private:
  manager::FileOpener& opener_;
  const kit::AnimationSwitch& animations_;
  struct Entry {
    QPointer<DownloadCompletionWindow> window;
    // The same window as a plain object, to know it while it is being destroyed (when it is no
    // longer a popup and its guarded pointer not yet cleared).
    const QObject* object = nullptr;
  };
  std::map<QUuid, Entry> activeWindows_;
};

}  // namespace ui
