/*
 * Checks how the download view model handles a record's files, using a temporary home directory
 * and a manual clock. It covers where the working folders are and when they are made, and which
 * names each cleanup strength removes. It also covers which leftovers a sweep of the downloads
 * folder takes, how stopping a record ends its process and hidden file, and how progress is read
 * back from partial files. Each test builds records with the fixture's helper, lays out files with
 * touch, calls one view model method and checks presence, log lines or returned values. Where one
 * test runs several cases, the files are recreated or wiped before each case.
 */
#include "manager/DownloadManagerViewModel.h"

#include "TempHome.h"
#include "QtTestSupport.h"
#include "platform/ChildProcesses.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using testsupport::LogCapture;
using testsupport::present;
using testsupport::touch;
using manager::DownloadManagerViewModel;
using model::DownloadItem;
using Status = DownloadItem::Status;

namespace {

class ViewModelFilesTest : public ::testing::Test {
 protected:
  QString home() const { return QString::fromStdString(home_.path()); }
  QString downloads() const { return QString::fromStdString(home_.downloads()); }
  QString appFolder() const { return QString::fromStdString(home_.dataDir()) + QStringLiteral("/Dravolin"); }

  // Builds a 1024-byte video record whose URL ends in the name. The tilde save path resolves under
  // the temporary home, so ~/Torrents becomes home() + /Torrents.
  model::DownloadItemPtr record(const QString& name, Status status, const QString& savePath = QStringLiteral("~/Downloads")) {
    auto item = std::make_shared<DownloadItem>(name, "http://example.com/" + name, 1024, DownloadItem::FileType::video);
    item->setSavePath(savePath);
    item->setStatus(status);
    return item;
  }

  testsupport::TempHome home_;
  platform::ScopedManualClock clock_;
  // Declared last, so C++ builds the view model after the temporary home and the manual clock
  // exist, and destroys it before them.
  DownloadManagerViewModel vm;
};

TEST_F(ViewModelFilesTest, WorkingFoldersAreMadeOnceWithTheirMode) {
  LogCapture log;
  auto torrent = record("linux.iso", Status::paused, "~/Torrents");
  torrent->setIsTorrent(true);
  // A torrent's temporary folder sits inside its own save folder, while a plain record uses the
  // shared .temp folder in the app folder.
  EXPECT_EQ(vm.tempDirectoryPath(*torrent), home() + "/Torrents/.temp");
  EXPECT_FALSE(present(home() + "/Torrents")) << "a torrent's temporary folder is only named";

  auto plain = record("movie.mp4", Status::paused);
  const QString t = vm.tempDirectoryPath(*plain);
  EXPECT_EQ(t, appFolder() + "/.temp");
  // Asked twice, the folder is created only on the first call, which the single creation line in
  // the log confirms.
  EXPECT_EQ(vm.tempDirectoryPath(*plain), t);
  EXPECT_EQ(log.count("✅ Created new temp directory: " + t), 1);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(t).constData(), &st), 0);
  // Only permission bits are compared: masking with 07777 strips the file-type bits from st_mode,
  // leaving 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // The second temporary folder is made by the same call that names it.
  EXPECT_EQ(vm.newTempDirectoryPath(), appFolder() + "/.dravolin_temp");
  EXPECT_TRUE(QFileInfo(appFolder() + "/.dravolin_temp").isDir());
}

// Each strength against the names one record can leave behind, with decoys that must survive all.
TEST_F(ViewModelFilesTest, CleanupStrengthsDeleteOnlyTheRecordsOwnNames) {
  const QString s = downloads();
  const QString t = appFolder() + "/.temp";
  const QString d = appFolder() + "/.dravolin_temp";
  // Keys name where each file lives: S is the save folder, T the app's .temp folder, D the second
  // temporary folder. Every case recreates all of these paths.
  const QMap<QString, QString> files{
      {"S part", s + "/movie.mp4.part"},
      {"S tmp", s + "/movie.mp4.tmp"},
      {"S downloading", s + "/movie.mp4.downloading"},
      {"S temp", s + "/movie.mp4.temp"},
      {"S .downloading", s + "/.movie.mp4.downloading"},
      {"S .tmp", s + "/.movie.mp4.tmp"},
      {"S final", s + "/movie.mp4"},
      {"S Dravolin", s + "/movie.mp4.Dravolin"},
      {"S aria2", s + "/movie.mp4.aria2"},
      {"S .tmp.aria2", s + "/.movie.mp4.tmp.aria2"},
      {"T temp", t + "/movie.mp4.temp"},
      {"T control", t + "/movie.mp4.temp.control"},
      {"T .tmp", t + "/.movie.mp4.tmp"},
      {"T .Dravolin", t + "/.movie.mp4.Dravolin"},
      {"T Dravolin", t + "/movie.mp4.Dravolin"},
      {"T .downloading", t + "/.movie.mp4.downloading"},
      {"T downloading", t + "/movie.mp4.downloading"},
      {"D Dravolin", d + "/movie.mp4.Dravolin"},
      {"D .tmp", d + "/.movie.mp4.tmp"},
  };
  // These names share a suffix, a prefix or a folder with the record but are not its own, and no
  // strength may remove any of them. The .movie.mp4 entry is a folder, not a file.
  const QStringList decoys{
      s + "/firefox.zip.part", s + "/notes.tmp", s + "/other.mp4.part", s + "/xmovie.mp4.Dravolin",
      s + "/xmovie.mp4.aria2", s + "/project/movie.mp4.part",
      s + "/.movie.mp4.Dravolin/keep.txt",  // a folder of the user's under a derived name
      t + "/movie.mp4.Dravolinpart", t + "/movie.mp4.Dravolinpart.DravolinState", t + "/other.mp4.temp",
  };
  // Names that every full strength removes. Each case adds its own T names and, for a completed
  // record, the finished file.
  const QStringList fullS{"S part",  "S tmp",       "S downloading", "S temp", "S .downloading",
                          "S .tmp",  "S Dravolin",  "S aria2",       "S .tmp.aria2", "D Dravolin", "D .tmp"};

  using Action = std::function<void(DownloadManagerViewModel&, const DownloadItem&)>;
  // The strengths differ in what they keep. A paused record keeps the engine's control files and T
  // .tmp for resuming, and only the full cleanup of a completed record removes S final.
  // cleanupTempFilesOnly keeps T .tmp, and deleting an incomplete download clears every T name
  // except T control, which no case removes.
  const struct {
    const char* name;
    Status status;
    Action action;
    QStringList deleted;
  } cases[] = {
      {"preserving resume (paused)", Status::paused,
       [](auto& vm, const auto& item) { vm.cleanupTempFiles(item); },
       {"S part", "S tmp", "S downloading", "S temp", "S .downloading", "S .tmp", "T temp"}},
      {"full (failed)", Status::failed, [](auto& vm, const auto& item) { vm.cleanupTempFiles(item); },
       fullS + QStringList{"T temp", "T .tmp"}},
      {"full (completed)", Status::completed, [](auto& vm, const auto& item) { vm.cleanupTempFiles(item); },
       fullS + QStringList{"T temp", "T .tmp", "S final"}},
      {"temp files only (completed)", Status::completed,
       [](auto& vm, const auto& item) { vm.cleanupTempFilesOnly(item); }, fullS + QStringList{"T temp"}},
      {"incomplete download deleted (paused)", Status::paused,
       [](auto& vm, const auto& item) { vm.deleteIncompleteDownloadFiles(item); },
       fullS + QStringList{"T temp", "T .tmp", "T .Dravolin", "T Dravolin", "T .downloading", "T downloading"}},
  };

  // One view model serves all cases, and each pass recreates every file and decoy, so a case never
  // sees what an earlier one deleted.
  for (const auto& c : cases) {
    for (const QString& path : files) touch(path);
    for (const QString& path : decoys) touch(path);
    auto item = record("movie.mp4", c.status);
    c.action(vm, *item);
    for (auto it = files.begin(); it != files.end(); ++it) {
      EXPECT_EQ(present(it.value()), !c.deleted.contains(it.key())) << c.name << ": " << it.key().toStdString();
    }
    for (const QString& path : decoys) EXPECT_TRUE(present(path)) << c.name << ": " << path.toStdString();
    // The .temp folder itself survives every strength; only names inside it are removed.
    EXPECT_TRUE(QFileInfo(t).isDir());
  }
}

TEST_F(ViewModelFilesTest, DownloadsSweepTakesOnlyLeftoversOfFinishedRecords) {
  const QString s = downloads();
  // Only completed and failed records saved to ~/Downloads supply leftover names. movie.mp4 and
  // setup.iso do, song.mp3 is paused and doc.pdf saves elsewhere, so their leftovers stay.
  vm.downloads.set({
      record("movie.mp4", Status::completed),
      record("song.mp3", Status::paused),
      record("doc.pdf", Status::failed, "~/Elsewhere"),
      record("setup.iso", Status::failed),
      record("setup.iso.part", Status::completed),  // a finished file that ends like a leftover
  });
  const QStringList removed{s + "/movie.mp4.part", s + "/.movie.mp4.tmp", s + "/setup.iso.downloading"};
  // Each entry is kept for its own reason. No record owns firefox or notes, and the suffix match
  // is case-sensitive (.PART). Folders whose names look like leftovers hold user files.
  // setup.iso.part is the finished file of a completed record, although it also ends like a
  // leftover of setup.iso.
  const QStringList kept{s + "/movie.mp4",          s + "/song.mp3.part",     s + "/doc.pdf.tmp",
                         s + "/firefox.zip.part",   s + "/notes.tmp",         s + "/movie.mp4.PART",
                         s + "/x.temp/inside.txt",  s + "/movie.mp4.temp/mine.txt", s + "/.temp/old.bin",
                         s + "/setup.iso.part"};
  for (const QString& path : removed + kept) touch(path);

  LogCapture log;
  vm.cleanAllTempFilesInDownloads();
  for (const QString& path : removed) EXPECT_FALSE(present(path)) << path.toStdString();
  for (const QString& path : kept) EXPECT_TRUE(present(path)) << path.toStdString();
  EXPECT_TRUE(log.contains("🗑️ Deleted temp file: movie.mp4.part"));
  EXPECT_TRUE(log.contains("🛡️ Preserving old temp directory with 1 files"));
  EXPECT_TRUE(log.contains("🛡️ Preserving new temp directory with 0 files"));
  // The count is of removed entries, 3 here, matching the removed list; a second sweep finds
  // nothing and reports 0.
  EXPECT_EQ(log.lines.last(), "✅ Cleaned up 3 temp files/directories");

  log.lines.clear();
  vm.cleanAllTempFilesInDownloads();
  EXPECT_EQ(log.lines.last(), "✅ Cleaned up 0 temp files/directories");
}

TEST_F(ViewModelFilesTest, StoppingAProcessThatIgnoresTerminateKillsItLater) {
  auto item = record("linux.iso", Status::paused);
  touch(downloads() + "/.linux.iso.downloading");
  // The shell installs the trap before printing ready, so waiting for output makes sure the
  // terminate request will be ignored.
  QProcess* process = platform::ChildProcesses::shared().start(
      "/bin/sh", {"-c", "trap '' TERM; echo ready; exec sleep 30"});
  ASSERT_NE(process, nullptr);
  ASSERT_TRUE(process->waitForReadyRead(60000));
  item->processTask = process;
  // The QPointer turns null if the QProcess object is deleted, so the asserts below check it is
  // still alive before waiting on it.
  QPointer<QProcess> watched(process);

  // Stopping detaches the process from the record and removes the hidden .downloading file at
  // once. The forced kill is due 200 ms later on the manual clock.
  vm.stopItemProcess(item);
  EXPECT_TRUE(item->processTask.isNull());
  EXPECT_FALSE(present(downloads() + "/.linux.iso.downloading"));
  item->setStatus(Status::failed);  // what a caller may set meanwhile
  // At 199 ms the kill is one millisecond away, so the process must still be running; the next
  // millisecond triggers it.
  clock_->advance(199);
  ASSERT_TRUE(watched);
  EXPECT_FALSE(watched->waitForFinished(100)) << "it ignores the terminate request";
  clock_->advance(1);
  ASSERT_TRUE(watched);
  EXPECT_TRUE(watched->waitForFinished(60000));
  // The failed status set in between is overwritten: by the time the kill is due, the record is
  // paused again.
  EXPECT_EQ(item->status(), Status::paused) << "a record paused before the stop ends paused";
}

TEST_F(ViewModelFilesTest, StoppingWithoutAProcessStillRemovesTheHiddenDownloadFile) {
  // With no process attached, only the hidden file goes. The visible .downloading file stays, and
  // even after 1 s nothing writes the status back.
  auto item = record("movie.mp4", Status::downloading);
  touch(downloads() + "/.movie.mp4.downloading");
  touch(downloads() + "/movie.mp4.downloading");
  vm.stopItemProcess(item);
  EXPECT_FALSE(present(downloads() + "/.movie.mp4.downloading"));
  EXPECT_TRUE(present(downloads() + "/movie.mp4.downloading"));
  clock_->advance(1000);
  EXPECT_EQ(item->status(), Status::downloading);
}

// Progress measured from the working files: the hidden temporary file first, then the files of
// the record's own name.
TEST_F(ViewModelFilesTest, PartialFileProgressFromWorkingFiles) {
  const QString t = appFolder() + "/.temp";
  const QString w = t + "/.movie.mp4.tmp";
  // A known size gives bytes over size, 512/1024 = 0.5, capped at 1.0 for the working file. Size 0
  // gives an estimate instead: 0.5 at 500000 bytes and at most 0.95. A file of the record's own
  // name is not capped, 2048/1024 = 2.0. An empty working file counts as none, and the engine's
  // own working file is never a candidate. fallbackLines tells whether the search went past the
  // hidden working file.
  const struct {
    const char* name;
    qint64 fileSize;
    QMap<QString, qint64> files;  // path -> size
    std::optional<qint64> bytes;
    double progress;
    bool fallbackLines;
  } cases[] = {
      {"working file half way", 1024, {{w, 512}}, 512, 0.5, false},
      {"working file capped", 1024, {{w, 2048}}, 2048, 1.0, false},
      {"unknown size estimate", 0, {{w, 500000}}, 500000, 0.5, false},
      {"unknown size estimate capped", 0, {{w, 2000000}}, 2000000, 0.95, false},
      {"empty working file, finished file larger", 1024, {{w, 0}, {downloads() + "/movie.mp4", 2048}}, 2048, 2.0, true},
      {"file of the name in the temp folder", 1000, {{t + "/movie.mp4", 300}}, 300, 0.3, true},
      {"only the engine's own working file", 1024, {{t + "/movie.mp4.Dravolinpart", 700}}, std::nullopt, 0, true},
      {"nothing", 1024, {}, std::nullopt, 0, true},
  };
  for (const auto& c : cases) {
    // Both folders are wiped for each case, so only that case's files exist when the search looks
    // in downloads and the temp folder.
    QDir(t).removeRecursively();
    QDir(downloads()).removeRecursively();
    for (auto it = c.files.begin(); it != c.files.end(); ++it) touch(it.key(), it.value());
    auto item = record("movie.mp4", Status::paused);
    item->setFileSize(c.fileSize);

    LogCapture log;
    const auto found = vm.detectPartialFileProgress(*item);
    ASSERT_EQ(found.has_value(), c.bytes.has_value()) << c.name;
    if (found) {
      EXPECT_EQ(found->bytes, *c.bytes) << c.name;
      EXPECT_DOUBLE_EQ(found->progress, c.progress) << c.name;
    } else {
      // When nothing is found, the last candidate reported missing is the file of the name in the
      // temp folder, and both a warning and an error line are logged.
      EXPECT_TRUE(log.contains("❌ Actual file not found: " + t + "/movie.mp4")) << c.name;
      EXPECT_TRUE(log.contains("⚠️ No partial files found for: movie.mp4")) << c.name;
      EXPECT_TRUE(log.contains("❌ No partial files found for: movie.mp4")) << c.name;
    }
    EXPECT_EQ(log.contains("🔍 No Dravolin files found, searching for actual files..."), c.fallbackLines) << c.name;
  }

  // The lines of a found candidate.
  touch(downloads() + "/movie.mp4", 2048);
  // With the temp folder gone, only the 2048-byte finished file remains against the default size
  // of 1024, so the log shows 2.00 KB / 1.00 KB and 200%.
  QDir(t).removeRecursively();
  auto item = record("movie.mp4", Status::paused);
  LogCapture log;
  vm.detectPartialFileProgress(*item);
  EXPECT_TRUE(log.contains("🔍 Checking actual file 1: " + downloads() + "/movie.mp4"));
  EXPECT_TRUE(log.contains("📊 Found actual file: 2.00 KB / 1.00 KB (200%)"));
  EXPECT_TRUE(log.contains("✅ Found partial file progress: 200% (2.00 KB)"));
}

}  // namespace
