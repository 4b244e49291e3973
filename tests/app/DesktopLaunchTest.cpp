// The program on a real X server with a window manager: closing the window from outside, and
// second launches that hand their request to the running instance.
#include "TempHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

struct Result {
  int exitCode = -1;
  QString output;
};

Result run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env, int timeoutMs = 20000) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, arguments);
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
}

// Polls `check` until it holds, for at most `timeoutMs`.
bool eventually(const std::function<bool()>& check, int timeoutMs = 10000) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    if (check()) return true;
    QThread::msleep(50);
  }
  return check();
}

// An X server of its own (Xvfb on a free display) with openbox, for the life of the object.
class Desktop {
 public:
  explicit Desktop(const QString& folder) {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"}) {
      if (QStandardPaths::findExecutable(tool).isEmpty()) missing_ << tool;
    }
    if (!missing_.isEmpty()) return;
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    if (!server_.waitForReadyRead(10000)) return;
    const QString display = ":" + QString::fromLatin1(server_.readLine()).trimmed();
    env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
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
    ready_ = eventually([&] { return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, env).output.contains("window id"); });
  }
  ~Desktop() {
    for (QProcess* process : {&windowManager_, &server_}) {
      process->terminate();
      if (!process->waitForFinished(5000)) process->kill();
      process->waitForFinished();
    }
  }
  QString unavailable() const {
    if (!missing_.isEmpty()) return "missing " + missing_.join(", ");
    return ready_ ? QString() : QStringLiteral("the X server or the window manager did not start");
  }

  // Ids of the visible windows titled exactly "Dravolin".
  QStringList visibleMainWindows() const {
    return run("xdotool", {"search", "--onlyvisible", "--name", "^Dravolin$"}, env).output.split('\n', Qt::SkipEmptyParts);
  }

  QProcessEnvironment env;

 private:
  QStringList missing_;
  bool ready_ = false;
  QProcess server_;
  QProcess windowManager_;
};

// The program started on the desktop, with its diagnostic lines collected.
class Instance {
 public:
  Instance(const Desktop& desktop, const QStringList& arguments = {}) {
    env = desktop.env;
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DRAVOLIN_LOG", "1");
    process_.setProcessEnvironment(env);
    process_.start(exe(), arguments);
    started_ = process_.waitForStarted(10000);
  }
  ~Instance() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished();
  }
  static QString exe() { return qEnvironmentVariable("DRAVOLIN_TEST_BUILD_DIR") + "/dravolin"; }
  bool started() const { return started_; }
  bool running() const { return process_.state() == QProcess::Running; }

  // How often `line` has been written so far.
  int logged(const QString& line) {
    process_.waitForReadyRead(50);
    log += QString::fromUtf8(process_.readAllStandardError());
    return log.count(line);
  }
  // Ends the program as the system would; true when it quit in order.
  bool terminate() {
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    return process_.waitForFinished(15000) && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
  }

  QProcessEnvironment env;
  QString log;

 private:
  QProcess process_;
  bool started_ = false;
};

// Waits for the one main window and closes it through the window manager, as a user would; the
// window hides and the program keeps running.
bool closeMainWindow(const Desktop& desktop) {
  if (!eventually([&] { return desktop.visibleMainWindows().size() == 1; }, 20000)) return false;
  const QString window = desktop.visibleMainWindows().first();
  run("xdotool", {"windowactivate", "--sync", window}, desktop.env);
  run("xdotool", {"key", "--clearmodifiers", "alt+F4"}, desktop.env);
  return eventually([&] { return desktop.visibleMainWindows().isEmpty(); });
}

}  // namespace

TEST(DesktopLaunch, SecondLaunchesReachTheRunningInstance) {
  testsupport::TempHome home;
  Desktop desktop(QString::fromStdString(home.path()));
  if (const QString why = desktop.unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  Instance first(desktop);
  ASSERT_TRUE(first.started());

  // Closed by the user through the window manager, it hides; the program keeps running.
  ASSERT_TRUE(closeMainWindow(desktop)) << "the window appears, then hides";
  EXPECT_TRUE(first.running());

  // A second launch without arguments brings the window back, then ends.
  EXPECT_EQ(run(Instance::exe(), {}, first.env).exitCode, 0);
  EXPECT_TRUE(eventually([&] { return desktop.visibleMainWindows().size() == 1; })) << "the window is shown again";

  // A second launch with a URL hands it over, then ends.
  const QString url = "https://example.com/files/report.pdf";
  EXPECT_EQ(run(Instance::exe(), {url}, first.env).exitCode, 0);
  EXPECT_TRUE(eventually([&] { return first.logged("🔗 Received URL event: " + url) > 0; })) << first.log.toStdString();
  EXPECT_EQ(first.logged("🔗 Received URL event: " + url), 1) << "exactly once";
  EXPECT_TRUE(first.running());

  EXPECT_TRUE(first.terminate());
}

// The desktop's handler of "dravolin:" links is the program's launcher entry; xdg-open with no
// desktop environment it knows of takes its generic path through that entry.
TEST(DesktopLaunch, SchemeLinksOpenedOnTheDesktopReachTheRunningInstance) {
  testsupport::TempHome home;
  Desktop desktop(QString::fromStdString(home.path()));
  if (const QString why = desktop.unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  for (const char* tool : {"xdg-open", "xdg-mime"}) {
    if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << "missing " << tool;
  }
  for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                           "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "BROWSER"}) {
    desktop.env.remove(name);
  }

  // The launcher entry as packaged, pointing at this build, registered for the scheme.
  QFile packaged(DRAVOLIN_PACKAGING_DIR "/dravolin.desktop");
  ASSERT_TRUE(packaged.open(QIODevice::ReadOnly));
  QString entry = QString::fromUtf8(packaged.readAll());
  ASSERT_TRUE(entry.contains("\nExec=dravolin %u\n"));
  entry.replace("\nExec=dravolin %u\n", "\nExec=" + Instance::exe() + " %u\n");
  const QString applications = QString::fromStdString(home.dataDir()) + "/applications";
  QDir().mkpath(applications);
  QFile installed(applications + "/dravolin.desktop");
  ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
  installed.write(entry.toUtf8());
  installed.close();
  ASSERT_EQ(desktop.env.value("XDG_CONFIG_HOME"), QString::fromStdString(home.configDir()));
  ASSERT_EQ(run("xdg-mime", {"default", "dravolin.desktop", "x-scheme-handler/dravolin"}, desktop.env).exitCode, 0);
  ASSERT_EQ(run("xdg-mime", {"query", "default", "x-scheme-handler/dravolin"}, desktop.env).output, "dravolin.desktop");

  // A link on the first launch's command line is handled once the program runs.
  Instance first(desktop, {"dravolin://add?url=https%3A%2F%2Fexample.com%2Fa%2Ffirst.zip"});
  ASSERT_TRUE(first.started());
  EXPECT_TRUE(eventually([&] { return first.logged("   URL: https://example.com/a/first.zip") > 0; }))
      << first.log.toStdString();

  ASSERT_TRUE(closeMainWindow(desktop)) << "the window appears, then hides";
  EXPECT_EQ(run("xdg-open", {"dravolin://open"}, first.env).exitCode, 0);
  EXPECT_TRUE(eventually([&] { return desktop.visibleMainWindows().size() == 1; })) << "the window is shown again";

  // Characters a shell would act on reach the program as written.
  EXPECT_EQ(run("xdg-open", {"dravolin://add?url=https%3A%2F%2Fexample.com%2Ffiles%2Freport.pdf&filename=Report%201;$(id).pdf"},
                first.env)
                .exitCode,
            0);
  EXPECT_TRUE(eventually([&] { return first.logged("   URL: https://example.com/files/report.pdf") > 0; }))
      << first.log.toStdString();
  // The request reached the download manager's notification: once for each of the two links.
  EXPECT_TRUE(eventually([&] { return first.logged("🪟 Quick download window only") == 2; })) << first.log.toStdString();
  EXPECT_EQ(first.logged("   URL: https://example.com/files/report.pdf"), 1) << "exactly once";
  EXPECT_EQ(first.logged("   Filename: Report 1;$(id).pdf"), 1);
  EXPECT_TRUE(first.running());

  EXPECT_TRUE(first.terminate());
}
