#pragma once

#include <functional>

class QWidget;

namespace manager {
class DownloadManagerViewModel;
}
namespace app {
struct AppServices;
}

namespace ui {

// What a sheet's content is built with. `close` ends the sheet (it lowers the sheet's flag).
struct SheetContext {
  manager::DownloadManagerViewModel& viewModel;
  const app::AppServices& services;
  std::function<void()> close;
};

// The contents of the download-manager window's five sheets, one builder each; every opening of
// a sheet builds its content afresh. Until the torrent and browser-extension views exist, each
// says briefly what it is for and offers Close. The settings sheet is built over a settings
// state of its own.
QWidget* makeAddDownloadSheet(const SheetContext& context);
QWidget* makeTorrentFilesSheet(const SheetContext& context);
QWidget* makeSettingsSheet(const SheetContext& context);
QWidget* makeSafariExtensionWindow(const SheetContext& context);
QWidget* makeQualitySelectionSheet(const SheetContext& context);

}  // namespace ui
