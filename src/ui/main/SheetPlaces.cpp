#include "ui/main/SheetPlaces.h"

#include "app/AppServices.h"
#include "app/PerformanceManager.h"
#include "app/SettingsSheet.h"
#include "manager/DownloadManagerViewModel.h"
#include "sources/DownloadIntake.h"
#include "ui/browser/ExtensionViews.h"
#include "ui/sources/AddDownloadSheet.h"
#include "ui/sources/QualitySelectionView.h"
#include "ui/torrent/TorrentSheetView.h"
#include "ui/windows/EnhancedSettingsView.h"

namespace ui {

QWidget* makeAddDownloadSheet(const SheetContext& context) {
  return new AddDownloadSheet(context.viewModel, context.services.intake.flow(), context.services.intake.qualitySelection(),
                              context.close);
}

QWidget* makeTorrentFilesSheet(const SheetContext& context) {
  return new torrent::TorrentSheetView(context.viewModel, ::torrent::TorrentFilesSheet::systemVolumeQuery());
}

QWidget* makeSettingsSheet(const SheetContext& context) {
  const app::AppServices& services = context.services;
  auto* sheet = new app::SettingsSheet(context.viewModel, services.notifications, services.themeManager(),
                                       services.launchAtStartup, services.settings);
  auto* view = new EnhancedSettingsView(*sheet, services.performance);
  sheet->setParent(view);
  // Save, Cancel and the close button end the sheet; the window takes it down.
  QObject::connect(sheet, &app::SettingsSheet::dismissed, view, [close = context.close] { close(); });
  return view;
}

QWidget* makeSafariExtensionWindow(const SheetContext& context) { return new ExtensionWindow(context.close); }

QWidget* makeQualitySelectionSheet(const SheetContext& context) {
  // Its close button and Esc go through the flow, which also removes a video that waited for it.
  return new QualitySelectionView(context.viewModel, context.services.intake.qualitySelection(),
                                  context.services.performance);
}

}  // namespace ui
