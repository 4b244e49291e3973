#pragma once

#include "model/DownloadItem.h"
#include "ui/windows/DownloadCompletionView.h"

#include <QWidget>

namespace manager {
class FileOpener;
}

namespace ui {

// The completion popup: a frameless tool window of 500 by 160 that stays above the others, titled
// "Download Completed: <file name>", holding the card of one finished download. It is created
// hidden and centred on the primary screen's work area; `present` shows it, raises it and gives it
// the keyboard, which starts on "Close". Tab and Shift+Tab go round Open, Folder and Close; Space
// and Return press; Esc closes. A drag on its background moves it. Closing it deletes it.
//
// Where the desktop composites, the strips beside the card are clear and hold its shadows, and the
// window is drawn at 0.95 opacity. Elsewhere the window is cut to the card's rounded shape and
// drawn opaque, so what lies behind shows around the card instead of black.
class DownloadCompletionWindow : public QWidget {
  Q_OBJECT
 public:
  DownloadCompletionWindow(model::DownloadItemPtr item, manager::FileOpener& opener,
                           const kit::AnimationSwitch& animations);
  ~DownloadCompletionWindow() override;

  // The window's place on a screen whose work area is `available`.
  static QPoint centredOrigin(const QRect& available);

  void present();
  // "Open" and "Folder" leave the window open; "Close" closes it.
  void handleAction(DownloadCompletionAction action);

  const model::DownloadItemPtr& downloadItem() const { return item_; }
  DownloadCompletionView& view() const { return *view_; }
  // Whether the window is drawn translucent over a compositing desktop (else: cut to the card).
  bool isComposited() const { return composited_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  model::DownloadItemPtr item_;
  manager::FileOpener& opener_;
  bool composited_ = true;
  DownloadCompletionView* view_ = nullptr;
};

}  // namespace ui
