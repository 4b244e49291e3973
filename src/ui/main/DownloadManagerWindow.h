#pragma once

#include "app/AppServices.h"

#include <QWidget>

namespace manager {
class DownloadListModel;
class DownloadManagerViewModel;
}  // namespace manager

namespace ui {

namespace kit {
class OverlayHost;
}
class DownloadsListView;
class LiquidGlassView;
class SidebarView;

// The working surface of the main window: the toolbar across the top, a hairline divider, and
// below them the sidebar (200 wide), a thin separator and the download list, on a frosted rounded
// panel over a slowly moving gradient. The list takes dropped files (the view model decides what
// it takes). The window presents its five sheets as overlays bound to the view model's flags
// (add download, torrent files, settings, browser-extension help, video quality), and owns the
// paste that opens the add-download sheet with the URL from the clipboard.
//
// The sidebar (with its About sheet) fills sidebarPlace(); the toolbar is put into its place,
// toolbarPlace(); the list shows the cards.
class DownloadManagerWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSidebarWidth = 200;
  static constexpr int kToolbarHeight = 60;

  // `appTransparency` and `appColorTint` are the root view's; the window's own drawing does not
  // read them (they act through the root view).
  DownloadManagerWindow(manager::DownloadManagerViewModel& viewModel, manager::DownloadListModel& listModel,
                        const app::AppServices& services, kit::OverlayHost& overlays, bool isDropTargeted,
                        double appTransparency, double appColorTint, QWidget* parent = nullptr);

  // Ctrl+V reaching the window: unless the add-download sheet is already open, the clipboard's
  // text (trimmed) becomes the pending URL when it is not empty, and the sheet opens.
  void pasteURLAndShowAddDownload();

  bool isDropTargeted() const { return isDropTargeted_; }
  QWidget* toolbarPlace() const { return toolbarPlace_; }
  QWidget* sidebarPlace() const { return sidebarPlace_; }
  SidebarView* sidebar() const { return sidebar_; }
  DownloadsListView* listView() const { return listView_; }
  // The list with its drop highlight: the drop target.
  QWidget* dropTarget() const { return dropTarget_; }
  LiquidGlassView* liquidGlass() const { return glass_; }

 signals:
  void dropTargetedChanged(bool targeted);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class DropTarget;
  void setDropTargeted(bool targeted);
  void addSheets();

  manager::DownloadManagerViewModel& viewModel_;
  app::AppServices services_;
  kit::OverlayHost& overlays_;
  bool isDropTargeted_;
  double appTransparency_;
  double appColorTint_;
  LiquidGlassView* glass_ = nullptr;
  QWidget* surface_ = nullptr;
  QWidget* column_ = nullptr;
  QWidget* toolbarPlace_ = nullptr;
  QWidget* sidebarPlace_ = nullptr;
  SidebarView* sidebar_ = nullptr;
  QWidget* dropTarget_ = nullptr;
  DownloadsListView* listView_ = nullptr;
};

}  // namespace ui
