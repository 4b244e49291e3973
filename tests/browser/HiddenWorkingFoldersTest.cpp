#include "browser/HiddenWorkingFolders.h"
#include "browser/SafariIntegration.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

#include "BundleTestSupport.h"
#include "QtTestSupport.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace folders = browser::HiddenWorkingFolders;
using bundletest::makeLink;
using bundletest::modeOf;
using testsupport::present;
using testsupport::touch;

class HiddenWorkingFoldersTest : public ::testing::Test {
 protected:
  QString home() const { return QString::fromStdString(home_.path()); }
  QString downloadsFolder() const { return home() + "/Downloads/.dravolin_temp"; }
  QString appFolder() const { return home() + "/.local/share/Dravolin/.dravolin_temp"; }

  // A folder outside both working folders, with a file in it, at `mode`.
  QString outsider(const QString& name, int mode = 0711) const {
    const QString dir = home() + "/" + name;
    touch(dir + "/keep.txt");
    ::chmod(QFile::encodeName(dir).constData(), static_cast<mode_t>(mode));
    return dir;
  }

  testsupport::TempHome home_;
};

TEST_F(HiddenWorkingFoldersTest, LaunchMakesBothFoldersPrivate) {
  EXPECT_EQ(folders::tempDownloadsFolderPath(), downloadsFolder());
  EXPECT_EQ(folders::appSupportTempFolderPath(), appFolder());
  const mode_t previous = ::umask(0);  // even a permissive umask leaves them private
  folders::ensureTempDirectories();
  ::umask(previous);
  EXPECT_EQ(modeOf(downloadsFolder()), 0700);
  EXPECT_EQ(modeOf(appFolder()), 0700);

  // An existing folder is narrowed to 0700 and otherwise left as it is (not cleared).
  ::chmod(QFile::encodeName(appFolder()).constData(), 0755);
  touch(appFolder() + "/x.zip.download/Info.plist");
  folders::ensureTempDirectories();
  EXPECT_EQ(modeOf(appFolder()), 0700);
  EXPECT_TRUE(present(appFolder() + "/x.zip.download/Info.plist"));
}

// A link, a file or another user's folder where a working folder belongs is left alone and not
// used: the link's target keeps its mode and contents, whoever asks for the folder.
TEST_F(HiddenWorkingFoldersTest, SomethingElseInTheirPlaceIsLeftAlone) {
  for (const QString& place : {downloadsFolder(), appFolder()}) {
    SCOPED_TRACE(place.toStdString());
    QDir(place).removeRecursively();  // the other place's round made this one
    QDir().mkpath(QFileInfo(place).path());
    const QString target = outsider(QStringLiteral("target"));
    ASSERT_TRUE(makeLink(target, place));
    touch(target + "/stale.zip.download");
    testsupport::LogCapture log;

    folders::ensureTempDirectories();
    EXPECT_FALSE(folders::createHiddenTempFolder(place));
    folders::cleanupOldTempFiles(place);
    EXPECT_TRUE(platform::Paths::ensureDir(place, 0755)) << "a link to a folder still counts as a folder";

    EXPECT_EQ(modeOf(target), 0711) << "never changed through the link";
    EXPECT_TRUE(present(target + "/stale.zip.download")) << "nothing removed through the link";
    EXPECT_EQ(QFileInfo(place).symLinkTarget(), target);
    EXPECT_TRUE(log.contains("a symbolic link is in its place")) << log.lines.join('\n').toStdString();

    QFile::remove(place);
    QDir(target).removeRecursively();
    touch(place, 3);
    folders::ensureTempDirectories();
    EXPECT_FALSE(folders::createHiddenTempFolder(place));
    EXPECT_TRUE(QFileInfo(place).isFile());
    EXPECT_EQ(QFileInfo(place).size(), 3);
    QFile::remove(place);
  }

  // Another user's folder (only root can make one for the test).
  if (::geteuid() == 0) {
    QDir().mkpath(appFolder());
    touch(appFolder() + "/theirs.txt");
    ::chmod(QFile::encodeName(appFolder()).constData(), 0755);
    ASSERT_EQ(::chown(QFile::encodeName(appFolder()).constData(), 65534, 65534), 0);
    folders::ensureTempDirectories();
    EXPECT_FALSE(folders::createHiddenTempFolder(appFolder()));
    EXPECT_EQ(modeOf(appFolder()), 0755);
    EXPECT_TRUE(present(appFolder() + "/theirs.txt"));
  }
}

// Measured before: with the working folder a link to a folder of mode 711, starting the program
// made that folder 755. ensureDir must not change a mode through a link.
TEST_F(HiddenWorkingFoldersTest, EnsureDirNeverChangesAModeThroughALink) {
  const QString target = outsider(QStringLiteral("ssh-like"), 0700);
  const QString link = home() + "/link";
  ASSERT_TRUE(makeLink(target, link));
  EXPECT_TRUE(platform::Paths::ensureDir(link, 0755));
  EXPECT_EQ(modeOf(target), 0700);

  const QString own = home() + "/own";
  EXPECT_TRUE(platform::Paths::ensureDir(own, 0750));
  EXPECT_EQ(modeOf(own), 0750);
  EXPECT_TRUE(platform::Paths::ensureDir(own, 0700));
  EXPECT_EQ(modeOf(own), 0700) << "a real folder of ours still gets its mode";
}

// The clearing keeps the four kinds of resume file and removes the rest, each entry as itself:
// a link is removed as a link, a folder without following the links inside it.
TEST_F(HiddenWorkingFoldersTest, ClearingKeepsResumeFilesAndNeverFollowsLinks) {
  const QString d = appFolder();
  const QString outsideDir = outsider(QStringLiteral("outside-dir"));
  const QString outsideFile = home() + "/outside.txt";
  touch(outsideFile);
  ASSERT_TRUE(platform::Paths::ensurePrivateDir(d).usable);
  for (const char* name : {"a.Dravolin", "b.tmp", "c.session", "d.tmp.aria2", "notes.txt", "e.TMP", "f.Dravolin.bak"}) {
    touch(d + "/" + name);
  }
  touch(d + "/x.zip.download/Info.plist");
  touch(d + "/x.zip.download/deeper/part.bin");
  ASSERT_TRUE(makeLink(outsideDir, d + "/x.zip.download/into-outside"));
  ASSERT_TRUE(makeLink(outsideDir, d + "/beside.download"));
  ASSERT_TRUE(makeLink(outsideFile, d + "/file-link.tmp.link"));
  ASSERT_TRUE(makeLink(home() + "/nowhere", d + "/dangling"));


  // The monitor's set-up clears the folder, once per process.
  browser::SafariIntegration integration;
  integration.setupDownloadsFolderMonitor(nullptr);

  QStringList left = QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  EXPECT_EQ(left, QStringList({"a.Dravolin", "b.tmp", "c.session", "d.tmp.aria2"}));
  EXPECT_TRUE(present(outsideDir + "/keep.txt")) << "the links' target is untouched";
  EXPECT_EQ(modeOf(outsideDir), 0711);
  EXPECT_TRUE(present(outsideFile));
  EXPECT_EQ(modeOf(d), 0700);

  touch(d + "/later.txt");
  integration.setupDownloadsFolderMonitor(nullptr);
  EXPECT_TRUE(present(d + "/later.txt")) << "a second set-up does not clear again";
}

// An empty or relative folder is refused: never taken as the current folder.
TEST_F(HiddenWorkingFoldersTest, ClearingRefusesAnEmptyOrRelativeFolder) {
  testsupport::TempDir cwd;
  const QString here = QString::fromStdString(cwd.path());
  touch(here + "/precious.txt");
  touch(here + "/sub/precious.txt");
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(here));
  testsupport::LogCapture log;
  for (const QString& folder : {QString(), QStringLiteral("."), QStringLiteral("sub")}) {
    folders::cleanupOldTempFiles(folder);
    EXPECT_FALSE(folders::createHiddenTempFolder(folder));
  }
  QDir::setCurrent(previous);
  EXPECT_TRUE(present(here + "/precious.txt"));
  EXPECT_TRUE(present(here + "/sub/precious.txt"));
  EXPECT_EQ(log.count("no absolute path"), 6);
}

// deleteCacheFile takes a record's file name: the name through the sanitizer, only
// "<working folder>/<name>.download", a link removed as a link.
TEST_F(HiddenWorkingFoldersTest, DeleteCacheFileRemovesOnlyTheBundleCopyOfThatName) {
  const QString d = appFolder();
  ASSERT_TRUE(platform::Paths::ensurePrivateDir(d).usable);
  const QString outsideDir = outsider(QStringLiteral("outside-dir"));
  touch(d + "/a.zip.download/Info.plist");
  touch(d + "/a.zip");
  touch(d + "/x.download");
  touch(home() + "/x.download");
  touch(home() + "/.local/share/x.download");
  ASSERT_TRUE(makeLink(outsideDir, d + "/l.zip.download"));

  testsupport::LogCapture log;
  const struct {
    const char* fileName;
    const char* removed;  // the entry of the working folder that goes, or nullptr
  } cases[] = {
      {"a.zip", "a.zip.download"},
      {"a.zip", nullptr},  // already gone: only logged
      {"../../x", "x.download"},
      {"l.zip", "l.zip.download"},
      {"", nullptr},
      {"missing.iso", nullptr},
  };
  for (const auto& c : cases) {
    const QStringList before = QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    browser::SafariIntegration().deleteCacheFile(QString::fromUtf8(c.fileName));
    QStringList after = QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList expected = before;
    if (c.removed) expected.removeOne(QString::fromLatin1(c.removed));
    EXPECT_EQ(after, expected) << c.fileName;
  }
  EXPECT_TRUE(present(d + "/a.zip")) << "the download's own name is not a bundle copy";
  EXPECT_TRUE(present(home() + "/x.download"));
  EXPECT_TRUE(present(home() + "/.local/share/x.download"));
  EXPECT_TRUE(present(outsideDir + "/keep.txt"));
  EXPECT_EQ(log.count("🗑️ Cache file not found for deletion: "), 3);
}

// deleteFromTempFolder removes one bundle copy of the working folder, a link as a link; a path
// anywhere else is refused; a failed removal is tried once more 2.0 s later.
TEST_F(HiddenWorkingFoldersTest, DeleteFromTempFolderStaysInsideTheFolder) {
  const QString d = appFolder();
  ASSERT_TRUE(platform::Paths::ensurePrivateDir(d).usable);
  const QString outsideDir = outsider(QStringLiteral("outside-dir"));
  touch(d + "/copy.zip.download/Info.plist");
  ASSERT_TRUE(makeLink(outsideDir, d + "/link.zip.download"));
  touch(home() + "/other.zip.download/Info.plist");

  folders::deleteFromTempFolder(d, d + "/copy.zip.download", "copy.zip.download", nullptr);
  folders::deleteFromTempFolder(d, d + "/link.zip.download", "link.zip.download", nullptr);
  folders::deleteFromTempFolder(d, home() + "/other.zip.download", "other.zip.download", nullptr);
  folders::deleteFromTempFolder(d, d + "/../../../../other.zip.download", "../../../../other.zip.download", nullptr);
  EXPECT_FALSE(present(d + "/copy.zip.download"));
  EXPECT_FALSE(present(d + "/link.zip.download"));
  EXPECT_TRUE(present(outsideDir + "/keep.txt"));
  EXPECT_TRUE(present(home() + "/other.zip.download/Info.plist"));

  // A copy that cannot be removed yet (nested deeper than any removal goes) is tried once more
  // 2.0 s later, and goes then when it can.
  platform::ScopedManualClock clock;
  QString deep = d + "/stuck.zip.download";
  for (int i = 0; i < 70; ++i) deep += "/a";
  ASSERT_TRUE(QDir().mkpath(deep));
  testsupport::LogCapture log;
  folders::deleteFromTempFolder(d, d + "/stuck.zip.download", "stuck.zip.download", nullptr);
  EXPECT_TRUE(present(d + "/stuck.zip.download"));
  EXPECT_TRUE(log.contains("🗑️ ❌ Failed to delete file from temp folder: stuck.zip.download - "));
  ASSERT_TRUE(QDir(d + "/stuck.zip.download/a").removeRecursively());
  clock->advance(1999);
  EXPECT_TRUE(present(d + "/stuck.zip.download"));
  clock->advance(1);
  EXPECT_FALSE(present(d + "/stuck.zip.download"));
}

}  // namespace
