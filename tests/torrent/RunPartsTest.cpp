// The pieces of a torrent run that need no tool: the output's lines, the tool's leftovers and the
// resume queue.
#include "TempHome.h"
#include "torrent/TorrentLineReader.h"
#include "torrent/TorrentResumeManager.h"
#include "torrent/TorrentRunner.h"
#include "torrent/TorrentToolFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(TorrentLineReader, HandsOnWholeLinesOnlyAndTheRestAtTheEnd) {
  struct Case {
    const char* name;
    std::vector<QByteArray> chunks;
    QStringList batches;  // what each chunk gives
    QString rest;
  };
  // The line holds exactly kLongestLine bytes and has no newline, yet append hands all of it over
  // at once, which keeps the buffer from growing without end.
  const QByteArray longLine(torrent::TorrentLineReader::kLongestLine, 'x');
  // Each case gives its chunks, what each append returns, and what takeRest leaves at the end.
  // Bytes are held back until a newline, so a character split across chunks (\xc3, then \xa9) is
  // decoded only once it is whole. A lone trailing CR is not an end of line, so "y\r" stays in the
  // rest.
  const std::vector<Case> cases{
      {"a line in two pieces", {"[#1 2MiB/", "4MiB(50%)]\n"}, {"", "[#1 2MiB/4MiB(50%)]\n"}, ""},
      {"several lines and a partial one", {"a\nb\nc"}, {"a\nb\n"}, "c"},
      {"a CR LF readout", {"x\r\n", "y\r"}, {"x\r\n", ""}, "y\r"},
      {"a split UTF-8 character", {"\xc3", "\xa9\n"}, {"", "é\n"}, ""},
      {"no newline ever, bounded", {longLine}, {QString::fromLatin1(longLine)}, ""},
  };
  for (const Case& c : cases) {
    torrent::TorrentLineReader reader;
    for (size_t i = 0; i < c.chunks.size(); ++i) EXPECT_EQ(reader.append(c.chunks[i]), c.batches[i]) << c.name;
    EXPECT_EQ(reader.takeRest(), c.rest) << c.name;
    // After takeRest the reader holds nothing, whatever the last chunk was.
    EXPECT_FALSE(reader.hasPartialLine()) << c.name;
  }
}

TEST(TorrentToolFiles, OnlyTheExactNamesInTheToolFolderAndItsOwnSubfolder) {
  testsupport::TempDir dir;
  const QString tool = QString::fromStdString(dir.path()) + "/tool";
  const QString name = "my_show";
  auto touch = [](const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  };
  // The names deleted: in the tool folder, <name>.Dravolin, its .bitfield, Dravolin.dat,
  // Dravolin.session and <name>.torrent.Dravolin; inside the subfolder <name>, only its .lock and
  // Dravolin.dat.
  const QStringList deleted{tool + "/my_show.Dravolin", tool + "/my_show.Dravolin.bitfield", tool + "/Dravolin.dat",
                            tool + "/Dravolin.session", tool + "/my_show.torrent.Dravolin",
                            tool + "/my_show/my_show.Dravolin.lock", tool + "/my_show/Dravolin.dat"};
  // The names kept: another suffix (.bak), another torrent's name, a deeper folder, the user's own
  // media, and the same name one folder above the tool folder.
  const QStringList kept{tool + "/my_show",           tool + "/my_show.mkv", tool + "/my_show.Dravolin.bak",
                         tool + "/other.Dravolin",    tool + "/deeper/my_show.Dravolin",
                         tool + "/my_show/movie.mkv", QString::fromStdString(dir.path()) + "/my_show.Dravolin"};
  for (const QString& p : deleted + kept) {
    // tool/my_show is skipped because it must be a folder; touching tool/my_show/movie.mkv creates
    // that folder.
    if (p != tool + "/my_show") touch(p);
  }
  QDir().mkpath(tool + "/my_show.Dravolin.state");  // a folder of a listed name stays

  torrent::deleteToolFiles(tool, name, true);
  for (const QString& p : deleted) EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
  for (const QString& p : kept) EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
  EXPECT_TRUE(QFileInfo(tool + "/my_show.Dravolin.state").isDir());

  // Without the torrent-file names, those stay.
  touch(tool + "/my_show.fastresume");
  // With the last argument false, a file named <name>.fastresume is left in place.
  torrent::deleteToolFiles(tool, name, false);
  EXPECT_TRUE(QFileInfo::exists(tool + "/my_show.fastresume"));
}

// The queue holds at most 20 entries and never the same id twice. Trace: ten adds plus a repeat of
// ids[3] give 10, and ten more give 20. ids[20] then drops ids[0] but is not added itself, leaving
// 19 with ids[1] at the front; a second add of ids[20] puts it at the back, for 20 again.
TEST(TorrentResumeManager, TheQueueKeepsTwentyWithoutDuplicatesAndAFullOneDropsItsOldest) {
  torrent::TorrentRunner runner({});
  torrent::TorrentResumeManager manager(runner);
  std::vector<QUuid> ids;
  for (int i = 0; i < 21; ++i) ids.push_back(QUuid::createUuid());
  for (int i = 0; i < 10; ++i) manager.addToResumeQueue(ids[i]);
  manager.addToResumeQueue(ids[3]);
  ASSERT_EQ(manager.resumeQueue().size(), 10u) << "a queued identifier is not added twice";
  for (int i = 10; i < 20; ++i) manager.addToResumeQueue(ids[i]);
  ASSERT_EQ(manager.resumeQueue().size(), 20u);

  manager.addToResumeQueue(ids[20]);
  ASSERT_EQ(manager.resumeQueue().size(), 19u);
  EXPECT_EQ(manager.resumeQueue().front(), ids[1]) << "the oldest went";
  EXPECT_EQ(std::count(manager.resumeQueue().begin(), manager.resumeQueue().end(), ids[20]), 0);
  manager.addToResumeQueue(ids[20]);
  EXPECT_EQ(manager.resumeQueue().back(), ids[20]);

  // Without a view model the queue is kept for later and the guard is down again.
  manager.processResumeQueue();
  // All 20 entries are still queued, and isProcessingResume is false again after the call.
  EXPECT_EQ(manager.resumeQueue().size(), 20u);
  EXPECT_FALSE(manager.isProcessingResume());
}

}  // namespace
