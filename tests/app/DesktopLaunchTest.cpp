// The program on a real X server with a window manager: closing the window from outside, and
// second launches that hand their request to the running instance.
#include "DesktopSession.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using testsupport::Desktop;
using testsupport::eventually;
using testsupport::Instance;
using testsupport::run;

// Waits for the one main window and closes it through the window manager, as a user would; the
// window hides and the program keeps running.
bool closeMainWindow(const Desktop& desktop) {
  if (!eventually([&] { return desktop.visibleMainWindows().size() == 1; })) return false;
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
  const QString url = "http://127.0.0.1:9/files/report.pdf";
  EXPECT_EQ(run(Instance::exe(), {url}, first.env).exitCode, 0);
  EXPECT_TRUE(eventually([&] { return first.logged("🔗 Received URL event: " + url) > 0; })) << first.log.toStdString();
  EXPECT_EQ(first.logged("🔗 Received URL event: " + url), 1) << "exactly once";
  EXPECT_TRUE(first.running());

  EXPECT_TRUE(first.terminate()) << first.ending().toStdString() << "\n" << first.log.toStdString();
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
  Instance first(desktop, {"dravolin://add?url=http%3A%2F%2F127.0.0.1%3A9%2Fa%2Ffirst.zip"});
  ASSERT_TRUE(first.started());
  EXPECT_TRUE(eventually([&] { return first.logged("   URL: http://127.0.0.1:9/a/first.zip") > 0; }))
      << first.log.toStdString();

  ASSERT_TRUE(closeMainWindow(desktop)) << "the window appears, then hides";
  EXPECT_EQ(run("xdg-open", {"dravolin://open"}, first.env).exitCode, 0);
  EXPECT_TRUE(eventually([&] { return desktop.visibleMainWindows().size() == 1; })) << "the window is shown again";

  // Characters a shell would act on reach the program as written.
  EXPECT_EQ(run("xdg-open", {"dravolin://add?url=http%3A%2F%2F127.0.0.1%3A9%2Ffiles%2Freport.pdf&filename=Report%201;$(id).pdf"},
                first.env)
                .exitCode,
            0);
  EXPECT_TRUE(eventually([&] { return first.logged("   URL: http://127.0.0.1:9/files/report.pdf") > 0; }))
      << first.log.toStdString();
  // The request reached the download manager's notification: once for each of the two links.
  EXPECT_TRUE(eventually([&] { return first.logged("🪟 Quick download window only") == 2; })) << first.log.toStdString();
  EXPECT_EQ(first.logged("   URL: http://127.0.0.1:9/files/report.pdf"), 1) << "exactly once";
  EXPECT_EQ(first.logged("   Filename: Report 1;$(id).pdf"), 1);
  EXPECT_TRUE(first.running());

  EXPECT_TRUE(first.terminate()) << first.ending().toStdString() << "\n" << first.log.toStdString();
}
