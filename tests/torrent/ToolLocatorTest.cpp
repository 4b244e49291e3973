// Where the torrent tool is found: the installed link beside the program, else aria2c on PATH.
#include "QtTestSupport.h"
#include "TempHome.h"
#include "app/Program.h"
#include "manager/DownloadManagerViewModel.h"
#include "manager/ManagerServices.h"
#include "platform/Clock.h"
#include "torrent/TorrentTool.h"
#include "torrent/TorrentToolLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A program's folder (root/bin), the libexec folder beside it and a folder for PATH.
struct Layout {
  // Each Layout has a temporary root of its own, so every case below starts from empty folders.
  testsupport::TempDir root;
  QString dir(const QString& relative) const { return QString::fromStdString(root.path()) + "/" + relative; }
  QString bin() const { return dir("bin"); }
  // The link sits at root/libexec/dravolin/Dravolin, beside the bin folder the search is given,
  // not inside it.
  QString link() const { return dir("libexec/dravolin/Dravolin"); }
  QString pathDir() const { return dir("path"); }

  // A file with the given mode.
  QString file(const QString& relative, int mode) const {
    // Writes a two-line shell script that exits with 0, then sets its mode: 0755 makes it runnable
    // and 0644 does not.
    const QString path = dir(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode));
    return path;
  }
  void linkTo(const QString& target) const {
    QDir().mkpath(QFileInfo(link()).absolutePath());
    // symlink fails when the link path already exists, which is why each case builds a fresh
    // Layout.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link()).constData()), 0);
  }
  // A search is the program's folder together with a PATH text.
  torrent::ToolSearch search(const QString& path) const { return {bin(), path}; }
};

}  // namespace

TEST(TorrentToolLocator, TheLinkBesideTheProgramComesBeforePath) {
  struct Case {
    const char* what;
    const char* linkTarget;  // relative to the root; nullptr: no link
    bool toolOnPath;
    const char* expected;  // "link", "path" or nullptr
  };
  // A link wins only when its target exists and can run. A dangling link, or a link to a file of
  // mode 0644, falls through to PATH, and with neither a link nor the tool on PATH nothing is
  // found and the failure is logged.
  const Case cases[] = {
      {"a link beside the program", "tool/aria2c", true, "link"},
      {"no link: PATH", nullptr, true, "path"},
      {"a dangling link: PATH", "tool/gone", true, "path"},
      {"a link to a file that cannot run: PATH", "tool/plain", true, "path"},
      {"nothing at all", nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout l;
    QDir().mkpath(l.bin());
    l.file("tool/aria2c", 0755);
    l.file("tool/plain", 0644);
    if (c.linkTarget) l.linkTo(l.dir(c.linkTarget));
    if (c.toolOnPath) l.file("path/aria2c", 0755);
    testsupport::LogCapture log;
    // The PATH text starts with a folder that does not exist, so the search must pass over a
    // missing entry and still find the tool in the next one.
    const auto found = torrent::findBundledExecutable("Dravolin", l.search("/nonexistent:" + l.pathDir()));
    if (!c.expected) {
      EXPECT_FALSE(found);
      EXPECT_TRUE(log.contains("❌ aria2c not found in PATH"));
    } else if (QByteArray(c.expected) == "link") {
      ASSERT_TRUE(found);
      EXPECT_EQ(*found, l.link()) << "the link itself, so the tool runs under its name";
      EXPECT_TRUE(log.contains("🔍 Found Dravolin in bundle at: " + l.link()));
    } else {
      ASSERT_TRUE(found);
      EXPECT_EQ(*found, l.pathDir() + "/aria2c");
    }
  }
}

TEST(TorrentToolLocator, RelativePathEntriesAreNeverSearched) {
  Layout l;
  l.file("path/aria2c", 0755);
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(l.dir("path")));
  // An empty entry, "." and "path/.." are all relative. The current folder is set to the one that
  // holds a runnable aria2c, so any of them would find it if relative entries were searched.
  const auto found = torrent::findOnSearchPath("aria2c", ":.:path/..:" + QString());
  // The current folder is put back before the check, so the tests after this one run from the
  // folder they started in.
  QDir::setCurrent(before);
  EXPECT_FALSE(found);
}

TEST(TorrentToolLocator, ALaunchFallsBackFromTheStoredPath) {
  Layout l;
  const QString stored = l.file("stored/Dravolin", 0755);
  l.file("path/aria2c", 0755);
  // A stored path that exists and runs is used as it is, and replacesSetting stays false.
  auto tool = torrent::launchTool(stored, l.pathDir());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->path, stored);
  EXPECT_FALSE(tool->replacesSetting);

  bool systemToolHere = false;
  // If any system location holds the tool, a launch from a missing stored path would find it there
  // instead of on PATH, so the PATH fallback cannot be checked on such a machine.
  for (const QString& location : torrent::systemToolLocations()) systemToolHere |= QFileInfo::exists(location);
  if (systemToolHere) GTEST_SKIP() << "a system location holds a Dravolin tool on this machine";
  tool = torrent::launchTool(l.dir("stored/gone"), l.pathDir());
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->path, l.pathDir() + "/aria2c");
  // The path found on PATH differs from the stored one, and replacesSetting marks that.
  EXPECT_TRUE(tool->replacesSetting);

  testsupport::LogCapture log;
  // Neither the stored path nor the empty PATH folder has the tool: no result, with one log line
  // for the stored path and one for the whole search.
  EXPECT_FALSE(torrent::launchTool(l.dir("stored/gone"), l.dir("empty")));
  EXPECT_TRUE(log.contains("❌ Dravolin not found at: " + l.dir("stored/gone")));
  EXPECT_TRUE(log.contains("❌ Dravolin not found in any location"));
}

// The view model's start-up check stores the tool's path in the settings.
TEST(TorrentToolLocator, TheRequirementsCheckStoresThePathOrLeavesTheSetting) {
  // Each turn makes its own home, clock and layout, once with the link in place and once with no
  // tool at all.
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "link present" : "no tool");
    testsupport::TempHome home;
    platform::ScopedManualClock clock;
    Layout l;
    QDir().mkpath(l.bin());
    if (present) l.linkTo(l.file("tool/aria2c", 0755));
    app::Program program;  // its services; the test makes its own view model
    // The shared torrent service searches this layout's bin folder with an empty folder as PATH,
    // so only the link can be found.
    manager::ManagerServices::shared().setTorrents(std::make_unique<torrent::TorrentTool>(l.search(l.dir("empty"))));
    testsupport::LogCapture log;
    {
      // The checks run while the view model is being built, and the inner block destroys it before
      // the shared services are reset.
      manager::DownloadManagerViewModel vm;
      if (present) {
        EXPECT_EQ(vm.settings().dravolinPath, l.link());
        EXPECT_TRUE(log.contains("✅ Dravolin found in bundle at: " + l.link()));
        EXPECT_TRUE(log.contains("✅ Bundled Dravolin found at: " + l.link()));
      } else {
        // With no tool found, the setting keeps its value "/usr/local/bin/Dravolin".
        EXPECT_EQ(vm.settings().dravolinPath, "/usr/local/bin/Dravolin");
        EXPECT_TRUE(log.contains("❌ Dravolin not found in bundle - torrent downloads will not work"));
      }
      EXPECT_TRUE(log.contains("✅ Requirements check completed"));
    }
    // Reset so that the next turn, and later tests, do not see this layout's tool service.
    manager::ManagerServices::shared().reset();
  }
}
