#include "app/ApplicationShell.h"
#include "app/ServiceSetup.h"
#include "manager/DownloadManagerViewModel.h"
#include "platform/Signals.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  platform::Signals::ignoreSigpipe();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Dravolin"));
  QApplication::setQuitOnLastWindowClosed(false);

  app::ApplicationShell::configureDiagnostics();

  app::installServices();
  app::ApplicationShell shell;
  shell.start();
  manager::DownloadManagerViewModel viewModel;
  return QApplication::exec();
}
