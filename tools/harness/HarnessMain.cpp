// dravolin-harness: the download manager without windows, driven by JSON lines on stdin.
#include "HarnessSession.h"

#include "app/ApplicationShell.h"
#include "app/NetworkMonitor.h"
#include "app/ServiceSetup.h"
#include "manager/DownloadManagerViewModel.h"
#include "platform/Signals.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
  platform::Signals::ignoreSigpipe();
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Dravolin"));
  app::ApplicationShell::configureDiagnostics();

  app::installServices(nullptr, /*torrentRuns=*/true);
  // The WebSocket server for browser extensions listens only when asked for.
  if (QCoreApplication::arguments().contains(QStringLiteral("--browser-bridge"))) app::installBrowserBridge({});
  app::ApplicationShell shell;
  shell.start();

  manager::DownloadManagerViewModel viewModel;
  auto write = [](const QJsonObject& answer) {
    const QByteArray line = QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
  };
  HarnessSession session(viewModel, write, [&shell] { shell.requestQuit(); });

  // stdin, read as it arrives; the end of input quits like "quit".
  QByteArray pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &input, [&] {
    char buffer[65536];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      input.setEnabled(false);
      shell.requestQuit();
      return;
    }
    pending.append(buffer, static_cast<qsizetype>(n));
    qsizetype newline;
    while ((newline = pending.indexOf('\n')) >= 0) {
      const QByteArray line = pending.left(newline);
      pending.remove(0, newline + 1);
      if (!line.trimmed().isEmpty()) session.handleLine(line);
    }
  });

  return QCoreApplication::exec();
}
