#include "app/ApplicationShell.h"
#include "app/MainAppDelegate.h"
#include "app/NativeHostMode.h"
#include "app/Program.h"
#include "platform/Signals.h"
#include "platform/SingleInstance.h"
#include "sources/web/WebPageHelper.h"
#include "ui/kit/Fonts.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProgramWindows.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
  QStringList urls;
  for (int i = 1; i < argc; ++i) urls << QString::fromLocal8Bit(argv[i]);
  // A browser starting its native-messaging host: no window, no display, no instance of our own.
  if (const std::optional<QString> caller = app::nativeHostCaller(urls)) {
    app::NativeHostOptions options;
    options.caller = *caller;
    return app::runNativeHost(options);
  }

  platform::Signals::ignoreSigpipe();
  platform::raiseDescriptorLimit();

  // One running instance: a later launch hands its URLs (or a request to show the window) over
  // before it builds anything else, and ends.
  platform::SingleInstance instance;
  if (!instance.claim()) {
    if (instance.handOver(urls)) return 0;
    std::fprintf(stderr, "Dravolin is already running, but it does not answer.\n");
    return 1;
  }
  ui::kit::readFontConfigurationAhead();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Dravolin"));
  QApplication::setDesktopFileName(QStringLiteral("dravolin"));
  // Diagnostics are switched before anything can write a line.
  app::ApplicationShell::configureDiagnostics();
  instance.listen();
  // The fonts are read meanwhile the program is built, for the window's first frame.
  ui::kit::readFontsAhead();

  app::ProgramOptions options = app::ProgramOptions::desktop();
  // A file host's download pages are followed in a hidden web page, in a helper process started on
  // first use.
  sources::WebPageHelper webPages;
  options.wrapperPages = &webPages;
  app::Program program(options);
  program.start();
  program.launch(&instance);
  auto windows = std::make_unique<ui::ProgramWindows>(program);
  ui::MainWindow& window = windows->mainWindow();
  program.setViews(std::move(windows));
  window.show();
  for (const QString& url : urls) program.delegate().handleURLEvent(url);
  return QApplication::exec();
}
