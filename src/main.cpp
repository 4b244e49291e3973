#include "app/ApplicationShell.h"
#include "app/LaunchServices.h"
#include "app/MainAppDelegate.h"
#include "app/ServiceSetup.h"
#include "app/UpdateManager.h"
#include "manager/DownloadListModel.h"
#include "manager/DownloadManagerViewModel.h"
#include "platform/Signals.h"
#include "platform/SingleInstance.h"
#include "sources/DownloadIntake.h"
#include "sources/web/AkiraboxRedirectResolver.h"
#include "ui/main/Appearance.h"
#include "ui/main/MainWindow.h"
#include "ui/sources/QuickDownloadWindowController.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  platform::Signals::ignoreSigpipe();
  sources::AkiraboxRedirectResolver::prepareApplication();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Dravolin"));
  QApplication::setDesktopFileName(QStringLiteral("dravolin"));
  // Diagnostics are switched before anything can write a line.
  app::ApplicationShell::configureDiagnostics();

  // One running instance: a later launch hands its URLs (or a request to show the window) over.
  const QStringList urls = QApplication::arguments().mid(1);
  platform::SingleInstance instance;
  if (!instance.claim()) return instance.handOver(urls) ? 0 : 1;

  app::installServices(std::make_unique<app::RouteConnectivitySource>(), /*torrentRuns=*/true);
  // A file host's download pages are followed in a hidden web page.
  sources::WrapperPageResolver::install(&sources::AkiraboxRedirectResolver::shared());
  app::ApplicationShell shell;
  shell.start();
  app::LaunchServices launchServices;
  app::MainAppDelegate delegate(launchServices);
  delegate.launch(&instance);
  app::installBrowserBridge([&delegate] { delegate.activateMainWindow(); });

  manager::DownloadManagerViewModel viewModel;
  manager::DownloadListModel listModel(viewModel);
  ui::applyAppearance();
  ui::QuickDownloadWindowController quickDownload(app::downloadIntake().flow(), app::performanceManager());
  app::downloadIntake().setQuickDownloadPresenter(&quickDownload);
  ui::MainWindow window(viewModel, listModel, app::appServices(delegate));
  window.setQuitAction([&shell] { shell.requestQuit(); });
  window.setCheckForUpdatesAction([] { app::UpdateManager::shared().checkForUpdates(); });
  window.show();
  for (const QString& url : urls) delegate.handleURLEvent(url);
  return QApplication::exec();
}
