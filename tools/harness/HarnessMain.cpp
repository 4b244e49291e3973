// dravolin-harness: the download manager without windows, driven by JSON lines on stdin.
#include "HarnessSession.h"

#include "app/ApplicationShell.h"
#include "app/Program.h"
#include "manager/DownloadManagerViewModel.h"
#include "platform/Signals.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
  platform::Signals::ignoreSigpipe();
  platform::raiseDescriptorLimit();
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Dravolin"));
  app::ApplicationShell::configureDiagnostics();

  // Without windows, and without the parts that reach outside the process unless asked for: the
  // WebSocket server for browser extensions listens only with --browser-bridge.
  app::ProgramOptions options;
  options.browserBridge = QCoreApplication::arguments().contains(QStringLiteral("--browser-bridge"));
  // Torrent downloads run the tool (inside the namespace its tests give it).
  options.torrentRuns = true;
  app::Program program(options);
  program.start();
  app::ApplicationShell& shell = program.shell();
  auto write = [](const QJsonObject& answer) {
    const QByteArray line = QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
  };
  HarnessSession session(program, write, [&shell] { shell.requestQuit(); });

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
