/*
 * These helpers run the program under test on a private X display. Desktop checks for the needed
 * tools, starts Xvfb on a display of its choosing, then starts openbox with a written config and
 * waits until the root window shows a running window manager. Instance copies the desktop's
 * environment and starts the program with a free extension port written into its defaults. It
 * collects what the program writes to standard error for logged and terminate. run and eventually
 * are blocking helpers that the others use to query xprop and xdotool.
 */
#include "DesktopSession.h"

#include "LoopbackPorts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

namespace testsupport {

RunResult run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env, int timeoutMs) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, arguments);
  // On time-out the child is killed and reaped, and the default RunResult with exitCode -1 is
  // returned.
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  // A crash also yields -1, so callers cannot tell it from a time-out.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
}

void useFreeBrowserExtensionPort(const QProcessEnvironment& env) {
  // Uses XDG_CONFIG_HOME when set, else HOME/.config, plus the program's own folder.
  const QString config = env.value("XDG_CONFIG_HOME", env.value("HOME") + "/.config") + "/Dravolin";
  QDir().mkpath(config);
  QFile file(config + "/defaults.json");
  QJsonObject root;
  // A missing or unparsable file leaves `root` empty, so only the port is written.
  if (file.open(QIODevice::ReadOnly)) root = QJsonDocument::fromJson(file.readAll()).object();
  file.close();
  // A port already stored is kept, so repeated launches in one home share it.
  if (root.contains("BrowserExtensionPort")) return;
  root.insert("BrowserExtensionPort", freeLoopbackPort());
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(QJsonDocument(root).toJson());
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool eventually(const std::function<bool()>& check, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    if (check()) return true;
    QThread::msleep(50);
  }
  // One last check after the deadline, so a condition that became true during the final sleep
  // still counts.
  return check();
}

Desktop::Desktop(const QString& folder) {
  for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"}) {
    if (QStandardPaths::findExecutable(tool).isEmpty()) missing_ << tool;
  }
  // With any tool missing the desktop stays unready, and unavailable names the missing tools.
  if (!missing_.isEmpty()) return;
  // "-displayfd 1" makes Xvfb pick a free display and print its number on standard output, which
  // the next lines read.
  server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
  if (!server_.waitForReadyRead(30000)) return;
  const QString display = ":" + QString::fromLatin1(server_.readLine()).trimmed();
  env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  // Removed so Qt programs started with this environment use the X display.
  env.remove("WAYLAND_DISPLAY");
  // A window manager that closes the active window on Alt+F4, as a user would.
  const QString config = folder + "/openbox-rc.xml";
  QFile rc(config);
  rc.open(QIODevice::WriteOnly);
  rc.write(R"(<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard><keybind key="A-F4"><action name="Close"/></keybind></keyboard>
  <focus><focusNew>yes</focusNew></focus>
</openbox_config>
)");
  rc.close();
  windowManager_.setProcessEnvironment(env);
  windowManager_.start("openbox", {"--config-file", config});
  // The root window's _NET_SUPPORTING_WM_CHECK property appears once the window manager is
  // running.
  ready_ = eventually([&] { return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, env).output.contains("window id"); },
                     30000);
}

Desktop::~Desktop() {
  // The window manager is stopped before the X server it is connected to.
  for (QProcess* process : {&windowManager_, &server_}) {
    process->terminate();
    if (!process->waitForFinished(5000)) process->kill();
    process->waitForFinished();
  }
}

QString Desktop::unavailable() const {
  if (!missing_.isEmpty()) return "missing " + missing_.join(", ");
  return ready_ ? QString() : QStringLiteral("the X server or the window manager did not start");
}

QStringList Desktop::visibleWindows(const QString& titlePattern) const {
  // xdotool prints one window id per line, and empty lines are dropped.
  return run("xdotool", {"search", "--onlyvisible", "--name", titlePattern}, env).output.split('\n', Qt::SkipEmptyParts);
}

bool Desktop::click(const QString& window, int x, int y) const {
  return run("xdotool", {"mousemove", "--window", window, "--sync", QString::number(x), QString::number(y), "click", "1"},
             env)
             .exitCode == 0;
}

Instance::Instance(const Desktop& desktop, const QStringList& arguments) {
  env = desktop.env;
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("DRAVOLIN_LOG", "1");
  useFreeBrowserExtensionPort(env);
  process_.setProcessEnvironment(env);
  process_.start(exe(), arguments);
  started_ = process_.waitForStarted(60000);
}

Instance::~Instance() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished();
}

QString Instance::exe() { return qEnvironmentVariable("DRAVOLIN_TEST_BUILD_DIR") + "/dravolin"; }

int Instance::logged(const QString& line) {
  // Waits up to 50 ms for new output, appends all of standard error to `log`, and counts
  // occurrences of `line` across everything gathered so far.
  process_.waitForReadyRead(50);
  log += QString::fromUtf8(process_.readAllStandardError());
  return log.count(line);
}

bool Instance::terminate() {
  ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
  // Standard error is drained after the wait so `log` holds the program's last lines.
  const bool ended = process_.waitForFinished(90000);
  log += QString::fromUtf8(process_.readAllStandardError());
  if (!ended) {
    ending_ = QStringLiteral("still running after SIGTERM");
  } else if (process_.exitStatus() != QProcess::NormalExit) {
    ending_ = QStringLiteral("crashed");
  } else {
    ending_ = QStringLiteral("exit code ") + QString::number(process_.exitCode());
  }
  return ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

}  // namespace testsupport
