/*
 * Keeps at most one open completion popup per download id, in a map that holds each popup as a
 * guarded pointer and as a plain object pointer. Each popup's destroyed signal removes its entry.
 */
#include "ui/windows/CompletionWindowPresenter.h"

#include "ui/windows/DownloadCompletionWindow.h"

namespace ui {

CompletionWindowPresenter::CompletionWindowPresenter(manager::FileOpener& opener,
                                                     const kit::AnimationSwitch& animations, QObject* parent)
    : QObject(parent), opener_(opener), animations_(animations) {}

CompletionWindowPresenter::~CompletionWindowPresenter() {
  // The table is moved out first, so destroyed handlers that fire during the deletes find it empty
  // and never erase while this loop walks it.
  auto windows = std::move(activeWindows_);
  for (auto& [id, entry] : windows) delete entry.window.data();
}

void CompletionWindowPresenter::showCompletionWindow(const model::DownloadItemPtr& item) {
  if (!item) return;
  const QUuid id = item->id();
  if (const auto old = activeWindows_.find(id); old != activeWindows_.end()) {
    QPointer<DownloadCompletionWindow> stale = old->second.window;
    // The stale entry leaves the table before the close, so the old popup cannot be mistaken for
    // the new one.
    activeWindows_.erase(old);
    if (stale) stale->close();
  }
  auto* window = new DownloadCompletionWindow(item, opener_, animations_);
  activeWindows_[id] = Entry{window, window};
  // A closed popup deletes itself; its entry goes with it unless a newer popup took its place.
  connect(window, &QObject::destroyed, this, [this, id](QObject* gone) {
    const auto entry = activeWindows_.find(id);
    // The entry is erased only if it still holds the object being destroyed. A newer popup under
    // the same id keeps its place.
    if (entry != activeWindows_.end() && entry->second.object == gone) activeWindows_.erase(entry);
  });
  window->present();
}

DownloadCompletionWindow* CompletionWindowPresenter::popup(const QUuid& id) const {
  const auto entry = activeWindows_.find(id);
  return entry == activeWindows_.end() ? nullptr : entry->second.window.data();
}

}  // namespace ui
