// dravolin-harness: the download manager without windows, driven by JSON lines on stdin.
#include "AccountCommands.h"
#include "HarnessSession.h"
#include "SettingsCommands.h"

#include "app/ApplicationShell.h"
#include "app/Program.h"
#include "manager/DownloadManagerViewModel.h"
#include "platform/InputLines.h"
#include "platform/Signals.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QPointer>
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
  // WebSocket server for browser extensions listens only with --browser-bridge, and the monitors
  // that take the browser's own downloads over from Downloads run only with --folder-monitors. The
  // account services run against the desktop's Secret Service; the sign-in's browser address is
  // reported to the command that asked instead of being opened.
  const QStringList arguments = QCoreApplication::arguments();
  QPointer<AccountCommands> accountCommands;
  app::ProgramOptions options;
  options.browserBridge = arguments.contains(QStringLiteral("--browser-bridge"));
  options.folderMonitors = arguments.contains(QStringLiteral("--folder-monitors"));
  options.accounts = true;
  options.openUrl = [&accountCommands](const QUrl& url) { return accountCommands && accountCommands->openUrl(url); };
  // Torrent downloads run the tool (inside the namespace its tests give it).
  options.torrentRuns = true;
  // The login item names the program beside the harness's folder (<build>/dravolin).
  options.launchAtStartupProgram = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../dravolin"));
  app::Program program(options);
  program.start();
  app::ApplicationShell& shell = program.shell();
  auto write = [](const QJsonObject& answer) {
    const QByteArray line = QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
  };
  HarnessSession session(program, write, [&shell] { shell.requestQuit(); });
  AccountCommands commands(*program.accounts(), write);
  accountCommands = &commands;
  session.addCommands([&commands](const QString& name, const QJsonObject& command) {
    return commands.handle(name, command);
  });
  SettingsCommands settingsCommands(program, write);
  session.addCommands([&settingsCommands](const QString& name, const QJsonObject& command) { return settingsCommands.handle(name, command); });

  // stdin, read as it arrives; the end of input quits like "quit".
  const platform::InputLines input(
      STDIN_FILENO, 0,
      [&session](const QByteArray& line) {
        if (!line.trimmed().isEmpty()) session.handleLine(line);
      },
      [&shell] { shell.requestQuit(); });

  return QCoreApplication::exec();
}
