// Opens completion popups on the display it runs on, for the desktop tests: one per argument (a
// file name in ~/Downloads), in that order, as the program does when downloads finish. Prints
// "WINDOW <id>" for each once asked to open, and runs until its standard input closes.
#include "RecordingOpener.h"

#include "app/DownloadCompletionManager.h"
#include "app/PerformanceManager.h"
#include "platform/Dispatch.h"
#include "ui/windows/CompletionWindowPresenter.h"
#include "ui/windows/DownloadCompletionWindow.h"

#include <QApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  app::PerformanceManager performance;
  testsupport::RecordingOpener opener;
  ui::CompletionWindowPresenter presenter(opener, performance);
  app::DownloadCompletionManager manager;
  QObject::connect(&manager, &app::DownloadCompletionManager::completionWindowRequested, &presenter,
                   &ui::CompletionWindowPresenter::showCompletionWindow);

  QList<model::DownloadItemPtr> items;
  for (const QString& name : QApplication::arguments().mid(1)) {
    auto item = std::make_shared<model::DownloadItem>(name, QStringLiteral("https://example.com/") + name, 0,
                                                      model::DownloadItem::FileType::other);
    items.append(item);
    manager.showCompletionWindow(item);
  }
  platform::Dispatch::async(&manager, [&] {
    for (const auto& item : items) {
      if (auto* window = presenter.popup(item->id())) std::printf("WINDOW %llu\n", static_cast<unsigned long long>(window->winId()));
    }
    std::fflush(stdout);
  });

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &application, [&input] {
    char buffer[256];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
      input.setEnabled(false);
      QCoreApplication::quit();
    }
  });
  return QApplication::exec();
}
