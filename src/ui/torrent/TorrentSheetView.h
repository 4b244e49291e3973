#pragma once

#include "torrent/TorrentFilesSheet.h"
#include "ui/kit/CardFrame.h"

#include <QPointer>

class QScrollArea;

namespace manager {
class DownloadManagerViewModel;
}

namespace ui::kit {
class Button;
}

namespace ui::torrent {

class CheckToggle;
class DiskSpacePanel;
class TorrentFilesTable;
class TorrentInfoCard;
class PathField;
class WarningLine;

// The add-torrent sheet over the main window, 500 by 620: the torrent's summary and swarm, the
// folder's free space, the file table, the folder with Browse, the two options and the buttons,
// beside them why the main button is off when the torrent file cannot be added.
// It draws and routes input only; what it shows and does is the sheet state's. Built afresh for
// each torrent on show; the state comes on screen (`appear`) as the view is built.
// Keys: Ctrl+Return presses the main button, Esc and Ctrl+Esc press Cancel.
class TorrentSheetView : public kit::CardFrame {
  Q_OBJECT
 public:
  static constexpr int kWidth = 500;
  static constexpr int kHeight = 620;

  TorrentSheetView(manager::DownloadManagerViewModel& viewModel,
                   ::torrent::TorrentFilesSheet::VolumeQuery volumeQuery, QWidget* parent = nullptr);

  ::torrent::TorrentFilesSheet& sheet() { return *sheet_; }

  TorrentInfoCard* infoCard() const { return infoCard_; }
  DiskSpacePanel* diskSpace() const { return diskSpace_; }
  TorrentFilesTable* filesTable() const { return filesTable_; }
  kit::Button* mainButton() const { return mainButton_; }
  kit::Button* cancelButton() const { return cancelButton_; }
  WarningLine* refusalLine() const { return refusal_; }
  kit::Button* browseButton() const { return browseButton_; }
  CheckToggle* startOption() const { return startOption_; }
  CheckToggle* dontShowOption() const { return dontShowOption_; }
  QScrollArea* scrollArea() const { return scroll_; }

  // Browse: a folder chooser over the window (it does not block); the chosen folder becomes the
  // sheet's, cancelling changes nothing.
  void browse();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refresh();

  ::torrent::TorrentFilesSheet* sheet_;
  TorrentInfoCard* infoCard_ = nullptr;
  DiskSpacePanel* diskSpace_ = nullptr;
  TorrentFilesTable* filesTable_ = nullptr;
  PathField* pathField_ = nullptr;
  kit::Button* browseButton_ = nullptr;
  CheckToggle* startOption_ = nullptr;
  CheckToggle* dontShowOption_ = nullptr;
  kit::Button* cancelButton_ = nullptr;
  kit::Button* mainButton_ = nullptr;
  WarningLine* refusal_ = nullptr;
  QScrollArea* scroll_ = nullptr;
};

}  // namespace ui::torrent
