/*
 * Tests the shared DravolinFileManager against a temporary home and a manual clock. It covers
 * monitoring that deletes one download's ".Dravolin" control files on timed passes,
 * prepareForDownload, a status watch that cleans up when the download leaves the downloading
 * state, the resume-file search, and the handling of existing .aria2 files. Time moves only
 * through clock->advance and runPending, so the expected timings are exact: the first pass at 3 s,
 * then one every 2 s. The manager is one shared instance across tests, so every test must end with
 * no monitoring left for its names.
 */
#include "manager/DravolinFileManager.h"

#include "TempHome.h"
#include "QtTestSupport.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using testsupport::LogCapture;
using testsupport::present;
using testsupport::touch;
using manager::DravolinFileManager;
using model::DownloadItem;

namespace {

class DravolinFileManagerTest : public ::testing::Test {
 protected:
  // fm is a process-wide singleton, so a monitoring left running would carry into the next test.
  // Stopping every name used here prevents that.
  void TearDown() override {
    for (const char* name : {"movie.mp4", "song.mp3"}) fm.stopMonitoring(QString::fromLatin1(name));
  }

  // Creates the folder, including any missing parents, under the temporary home, and returns its
  // path.
  QString folder(const QString& name) {
    const QString path = QString::fromStdString(home.path()) + QLatin1Char('/') + name;
    QDir().mkpath(path);
    return path;
  }
  QString tempDir() { return QString::fromStdString(home.dataDir()) + QStringLiteral("/Dravolin/.dravolin_temp"); }

  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  // Keeps a reference to the single shared instance, not a fresh object per test.
  DravolinFileManager& fm = DravolinFileManager::shared();
};

TEST_F(DravolinFileManagerTest, MonitoringDeletesControlFilesOfItsNameOnTheClock) {
  const QString dir = folder("Save");
  const QString control = dir + "/movie.mp4.Dravolin";
  // Each of these files has a reason in the comments below to be out of reach of the pass. All of
  // them must still exist at the end.
  const QStringList survivors{
      dir + "/other.mp4.Dravolin",         // another download's control file
      dir + "/xmovie.mp4.Dravolin",        // only ends with the name
      dir + "/movie.mp4.part",             // not a name the monitoring deletes
      dir + "/movie.mp4.aria2",            // the tool's control file: kept under its own name
      dir + "/a/b/movie.mp4.Dravolin",     // two folder levels down
  };
  for (const QString& path : survivors) touch(path);
  touch(control);
  // This hidden file sits one level down. It is expected to be deleted, while the a/b file two
  // levels down survives.
  touch(dir + "/a/.movie.mp4.Dravolin.dat");

  fm.startSmartMonitoring(dir, "movie.mp4");
  EXPECT_TRUE(fm.isMonitoring("movie.mp4"));
  // 2999 ms is one short of the 3 s start, and the next single ms triggers the first pass.
  clock->advance(2999);
  EXPECT_TRUE(present(control)) << "the monitoring begins after 3 s";
  clock->advance(1);
  EXPECT_FALSE(present(control));
  EXPECT_FALSE(present(dir + "/a/.movie.mp4.Dravolin.dat")) << "one level down is scanned";

  // A control file that appears later is gone at the next pass, 2 s on.
  touch(control);
  clock->advance(1999);
  EXPECT_TRUE(present(control));
  clock->advance(1);
  EXPECT_FALSE(present(control));

  fm.stopMonitoring("movie.mp4");
  EXPECT_FALSE(fm.isMonitoring("movie.mp4"));
  touch(control);
  clock->advance(10000);
  EXPECT_TRUE(present(control)) << "a stopped monitoring looks no more";
  for (const QString& path : survivors) EXPECT_TRUE(present(path)) << path.toStdString();
}

TEST_F(DravolinFileManagerTest, StoppedBeforeItBeginsNeverLooks) {
  const QString dir = folder("Save");
  touch(dir + "/movie.mp4.Dravolin");
  fm.startSmartMonitoring(dir, "movie.mp4");
  // The monitoring is stopped at 2 s, before its first pass at 3 s. No pass runs even after
  // another 10 s.
  clock->advance(2000);
  fm.stopMonitoring("movie.mp4");
  clock->advance(10000);
  EXPECT_TRUE(present(dir + "/movie.mp4.Dravolin"));
}

TEST_F(DravolinFileManagerTest, NewMonitoringReplacesTheOldOneAndMultiPathWatchesAll) {
  const QString first = folder("First");
  const QString second = folder("Second");
  fm.startSmartMonitoring(first, "movie.mp4");
  // A second start for the same name replaces the first. After 3 s, only the Second folder is
  // cleaned.
  fm.startSmartMonitoring(second, "movie.mp4");
  touch(first + "/movie.mp4.Dravolin");
  touch(second + "/movie.mp4.Dravolin");
  clock->advance(3000);
  EXPECT_TRUE(present(first + "/movie.mp4.Dravolin"));
  EXPECT_FALSE(present(second + "/movie.mp4.Dravolin"));

  // Multi-path monitoring for the same name watches both folders, so both control files go at its
  // first pass.
  fm.startMultiPathMonitoring({first, second}, "movie.mp4");
  touch(second + "/movie.mp4.Dravolin");
  clock->advance(3000);
  EXPECT_FALSE(present(first + "/movie.mp4.Dravolin"));
  EXPECT_FALSE(present(second + "/movie.mp4.Dravolin"));

  // After the stop, the Dravolin.session files in both folders are still there after 10 s.
  fm.stopMonitoring("movie.mp4");
  touch(first + "/movie.mp4.Dravolin.session");
  touch(second + "/movie.mp4.Dravolin.session");
  clock->advance(10000);
  EXPECT_TRUE(present(first + "/movie.mp4.Dravolin.session"));
  EXPECT_TRUE(present(second + "/movie.mp4.Dravolin.session"));
}

TEST_F(DravolinFileManagerTest, MonitoringOfAVanishedFolderEnds) {
  const QString dir = folder("Gone");
  LogCapture log;
  fm.startSmartMonitoring(dir, "movie.mp4");
  QDir(dir).removeRecursively();
  clock->advance(3000);
  // The first pass over the deleted folder logs one error. The count stays at 1 afterwards, so the
  // monitoring ends instead of retrying.
  EXPECT_EQ(log.count("⚠️ Error in continuous monitoring: "), 1);
  clock->advance(10000);
  EXPECT_EQ(log.count("⚠️ Error in continuous monitoring: "), 1);
}

TEST_F(DravolinFileManagerTest, PreparingKeepsResumeFilesOnceTheDownloadHasProgress) {
  const struct {
    double progress;
    bool kept;
  } cases[] = {{0.5, true}, {0.011, true}, {0.01, false}, {0.0, false}};
  const QString dir = folder("Save");
  for (const auto& c : cases) {
    auto item = std::make_shared<DownloadItem>("movie.mp4", "http://example.com/movie.mp4", 100, DownloadItem::FileType::video);
    item->setSavePath(dir);
    item->setProgress(c.progress);
    const QString temp = fm.tempDirectory();
    for (const char* name : {".movie.mp4.tmp", ".movie.mp4.tmp.aria2", "movie.mp4.Dravolin"}) touch(temp + "/" + name);
    touch(dir + "/movie.mp4.part");
    touch(dir + "/Dravolin.session");
    touch(dir + "/keep.me");

    LogCapture log;
    fm.prepareForDownload(item);
    EXPECT_EQ(present(temp + "/.movie.mp4.tmp"), c.kept) << c.progress;
    EXPECT_EQ(present(temp + "/.movie.mp4.tmp.aria2"), c.kept) << c.progress;
    EXPECT_EQ(log.contains("🛡️ Preserving resume file: .movie.mp4.tmp"), c.kept) << c.progress;
    EXPECT_FALSE(present(temp + "/movie.mp4.Dravolin"));
    EXPECT_FALSE(present(dir + "/movie.mp4.part"));
    EXPECT_FALSE(present(dir + "/Dravolin.session"));
    EXPECT_TRUE(present(dir + "/keep.me"));
    EXPECT_TRUE(fm.isMonitoring("movie.mp4"));
    // Ends this case's watch before the next case prepares the same name again.
    clock->runPending();  // the status watch sees a record that is not downloading and ends
  }
}

TEST_F(DravolinFileManagerTest, StatusWatchCleansUpWhenTheDownloadCompletes) {
  const QString dir = folder("Save");
  auto item = std::make_shared<DownloadItem>("movie.mp4", "http://example.com/movie.mp4", 100, DownloadItem::FileType::video);
  item->setSavePath(dir);
  item->setStatus(DownloadItem::Status::downloading);
  fm.prepareForDownload(item);

  touch(dir + "/movie.mp4");
  touch(dir + "/movie.mp4.aria2");
  touch(dir + "/.movie.mp4.tmp");
  touch(dir + "/other.iso.aria2");
  touch(dir + "/xmovie.mp4.aria2");
  clock->advance(2000);
  // 2 s of passes while the record is downloading leave its .tmp file alone.
  EXPECT_TRUE(present(dir + "/.movie.mp4.tmp")) << "nothing is cleaned while it downloads";

  // Once the status is completed, the next pass removes this download's .aria2 and .tmp files. The
  // file itself and the files of other downloads stay, and the watch ends.
  item->setStatus(DownloadItem::Status::completed);
  clock->advance(2000);
  EXPECT_FALSE(present(dir + "/movie.mp4.aria2"));
  EXPECT_FALSE(present(dir + "/.movie.mp4.tmp"));
  EXPECT_TRUE(present(dir + "/movie.mp4"));
  EXPECT_TRUE(present(dir + "/other.iso.aria2"));
  EXPECT_TRUE(present(dir + "/xmovie.mp4.aria2")) << "another download's name that merely contains this one";
  EXPECT_FALSE(fm.isMonitoring("movie.mp4"));
}

TEST_F(DravolinFileManagerTest, AWatchEndsWithItsDownloadAndLeavesNothingOnTheClock) {
  const QString dir = folder("Save");
  for (DownloadItem::Status end : {DownloadItem::Status::paused, DownloadItem::Status::failed}) {
    auto item = std::make_shared<DownloadItem>("movie.mp4", "http://example.com/movie.mp4", 100, DownloadItem::FileType::video);
    item->setSavePath(dir);
    item->setStatus(DownloadItem::Status::downloading);
    fm.prepareForDownload(item);
    // Five seconds of downloading still leave the watch running.
    clock->advance(5000);
    EXPECT_TRUE(fm.isMonitoring("movie.mp4"));

    item->setStatus(end);
    // The paused or failed status ends the watch. No timer is then left pending.
    clock->runPending();
    EXPECT_FALSE(fm.isMonitoring("movie.mp4")) << DownloadItem::statusText(end).toStdString();
    EXPECT_EQ(clock->pendingCount(), 0u) << "no pass or look is left to wake the program";
  }
}

TEST_F(DravolinFileManagerTest, ResumeFileSearchDoesNotFollowLinksAndEndsOnLoops) {
  const QString root = folder("Tree");
  QDir().mkpath(root + "/a/b");
  // Two symlinks form cycles. The search must end and find nothing, not loop.
  ASSERT_TRUE(QFile::link(root, root + "/a/b/loop"));         // a cycle back to the top
  ASSERT_TRUE(QFile::link(root + "/a", root + "/a/b/up"));     // and one more
  EXPECT_FALSE(fm.hasResumeFiles("movie.mp4", root));

  const QString outside = folder("Outside");
  touch(outside + "/movie.mp4.aria2");
  ASSERT_TRUE(QFile::link(outside, root + "/a/elsewhere"));
  // The match in Outside can only be reached through a/elsewhere. It is not found, because links
  // are not followed.
  EXPECT_FALSE(fm.hasResumeFiles("movie.mp4", root)) << "a file reached only through a link is not searched";

  // Three real folder levels down is still searched, unlike the one level the monitoring scans.
  touch(root + "/a/b/c/movie.mp4.Dravolin.dat");
  EXPECT_TRUE(fm.hasResumeFiles("movie.mp4", root));
  EXPECT_FALSE(fm.hasResumeFiles("song.mp3", root));
  EXPECT_FALSE(fm.hasResumeFiles("movie.mp4", folder("Empty")));
  EXPECT_FALSE(fm.hasResumeFiles("movie.mp4", root + "/missing"));
  // A leading ~ is expected to resolve to the temporary home, where folder made Tree.
  EXPECT_TRUE(fm.hasResumeFiles("movie.mp4", "~/Tree"));
}

TEST_F(DravolinFileManagerTest, ExistingAria2FilesKeepTheirNames) {
  const QString downloads = platform::Paths::downloads();
  touch(downloads + "/big.iso.aria2");
  LogCapture log;
  fm.hideExistingAria2Files();
  EXPECT_TRUE(present(downloads + "/big.iso.aria2"));
  // Exactly one file, hidden files included, remains in the folder. So the existing .aria2 file is
  // only logged as cleaned and is neither renamed nor copied.
  EXPECT_EQ(QDir(downloads).entryList(QDir::Files | QDir::Hidden).size(), 1);
  EXPECT_TRUE(log.contains("🔒 Cleaned up existing aria2 file: big.iso.aria2"));
}

}  // namespace
