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

}  // namespace

TEST(DesktopLaunch, SecondLaunchesReachTheRunningInstance) {
  testsupport::TempHome home;
  Desktop desktop(QString::fromStdString(home.path()));
  if (const QString why = desktop.unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QProcessEnvironment env = desktop.env;
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("DRAVOLIN_LOG", "1");
  const QString exe = qEnvironmentVariable("DRAVOLIN_TEST_BUILD_DIR") + "/dravolin";

  QProcess first;
  first.setProcessEnvironment(env);
  first.start(exe, {});
  ASSERT_TRUE(first.waitForStarted(10000));
  QString log;
  auto logged = [&](const QString& line) {
    first.waitForReadyRead(50);
    log += QString::fromUtf8(first.readAllStandardError());
    return log.count(line);
  };

  ASSERT_TRUE(eventually([&] { return desktop.visibleMainWindows().size() == 1; }, 20000)) << "the main window appears";
  const QString window = desktop.visibleMainWindows().first();

  // Closed by the user through the window manager, it hides; the program keeps running.
  run("xdotool", {"windowactivate", "--sync", window}, env);
  run("xdotool", {"key", "--clearmodifiers", "alt+F4"}, env);
  EXPECT_TRUE(eventually([&] { return desktop.visibleMainWindows().isEmpty(); })) << "the window is hidden";
  EXPECT_EQ(first.state(), QProcess::Running);

  // A second launch without arguments brings the window back, then ends.
  EXPECT_EQ(run(exe, {}, env).exitCode, 0);
  EXPECT_TRUE(eventually([&] { return desktop.visibleMainWindows().size() == 1; })) << "the window is shown again";

  // A second launch with a URL hands it over, then ends.
  const QString url = "https://example.com/files/report.pdf";
  EXPECT_EQ(run(exe, {url}, env).exitCode, 0);
  EXPECT_TRUE(eventually([&] { return logged("🔗 Received URL: " + url) > 0; })) << log.toStdString();
  EXPECT_EQ(logged("🔗 Received URL: " + url), 1) << "exactly once";
  EXPECT_EQ(first.state(), QProcess::Running);

  ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
  ASSERT_TRUE(first.waitForFinished(15000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
}
