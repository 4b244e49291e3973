// Runs of the real torrent tool (aria2c) with the program's command line, each inside a user and
// network namespace of its own with nothing but loopback.
#include "QtTestSupport.h"
#include "TempHome.h"
#include "TestBody.h"
#include "TorrentTestSupport.h"
#include "platform/Clock.h"
#include "torrent/TorrentCommandLine.h"
#include "torrent/TorrentErrorOutput.h"
#include "torrent/TorrentPerformanceOptimizer.h"
#include "torrent/TorrentReadout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

using namespace torrenttest;

namespace {

class RealTool : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = realTool();
    if (!tool_) GTEST_SKIP() << "aria2c is not installed (scripts/setup installs it)";
    if (auto why = loopbackNamespaceUnavailable()) {
      GTEST_SKIP() << "no loopback-only network namespace can be made here, so the tool is not run: "
                   << why->toStdString();
    }
  }
  QString path(const QString& relative) const { return QString::fromStdString(home_.path()) + "/" + relative; }
  void write(const QString& relative, const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    QFile file(path(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  testsupport::TempHome home_;
  std::optional<QString> tool_;
};

// The readout and statistics parsers over the tool's output, line by line as a pipe could hand
// it on; the peer texts seen on the way.
QStringList readInto(model::DownloadItem& item, const QByteArray& output) {
  QStringList peers;
  for (const QString& line : QString::fromUtf8(output).split('\n')) {
    torrent::handleOutputChunk(item, line + "\n");
    if (peers.isEmpty() || peers.last() != item.peers()) peers << item.peers();
  }
  return peers;
}

}  // namespace

TEST_F(RealTool, AWebSeededTorrentFetchesOnlyTheSelectedFiles) {
  // Three files whose sizes are whole pieces, so no piece reaches into the file left out.
  const int piece = 32768;
  const std::vector<SeedFile> files{{"a.bin", 6 * 32768, 3}, {"b.bin", 10 * 32768, 5}, {"c.bin", 2 * 32768, 7}};
  const QString seed = QString("http://127.0.0.1:%1/seed/").arg(kSeedPort);
  write("torrents/pack.torrent", webSeededTorrent("pack", files, piece, seed));
  WebSeed web;
  for (const SeedFile& f : files) web.resources << QString("/seed/pack/%1=%2:%3").arg(f.name).arg(f.size).arg(f.seed);
  web.rate = 65536;  // per answer: the run lasts a few readouts

  torrent::TorrentLaunchRequest request{path("torrents/pack.torrent"), "~/Media", "pack", std::vector<qint64>{1, 3},
                                        false};
  const torrent::TorrentCommand command =
      torrent::torrentCommand(*tool_, request, torrent::TorrentPerformanceOptimizer::applicationSupportDirectory());
  const ToolRun run = runInLoopbackNamespace(command.program, command.arguments, command.environment, web);
  ASSERT_TRUE(run.finished) << run.out.right(3000).toStdString();
  ASSERT_EQ(run.exitCode, 0) << run.out.right(3000).toStdString() << run.err.toStdString();

  EXPECT_EQ(testsupport::FileSha256Hex(path("Media/pack/a.bin").toStdString()), testsupport::BodySha256Hex(3, 6 * 32768));
  EXPECT_EQ(testsupport::FileSha256Hex(path("Media/pack/c.bin").toStdString()), testsupport::BodySha256Hex(7, 2 * 32768));
  EXPECT_FALSE(QFileInfo::exists(path("Media/pack/b.bin"))) << "a file left out is never fetched";
  EXPECT_TRUE(QFileInfo::exists(path(".local/share/Dravolin/Dravolin.session"))) << "the session goes to the tool folder";

  // The tool's own readout, read as a run reads it.
  platform::ScopedManualClock clock;
  model::DownloadItem item("pack", request.torrentPath, 0, model::DownloadItem::FileType::torrent);
  item.setIsTorrent(true);
  item.setPeers("Searching...");
  item.setSeeds("Searching...");
  const QStringList peers = readInto(item, run.out);
  clock->runPending();
  EXPECT_EQ(item.fileSize(), 8 * 32768) << "the selected files' total";
  EXPECT_GT(item.downloadedSize(), 0);
  EXPECT_GT(item.instantSpeed(), 0);
  EXPECT_TRUE(std::any_of(peers.begin(), peers.end(), [](const QString& p) { return p != "0" && p != "Searching..."; }))
      << "connections while the files came in: " << peers.join(", ").toStdString();
  if (run.out.contains("SEED(")) {
    // After completion the readout shows no connection and no seeder.
    EXPECT_EQ(item.peers(), "0");
    EXPECT_EQ(item.seeds(), "0");
  }
}

TEST_F(RealTool, TheToolsOwnErrorTextsFindTheirRows) {
  write("torrents/empty.torrent", webSeededTorrent("empty", {{"x.bin", 32768, 1}}, 32768, "http://127.0.0.1:9/"));
  const QProcessEnvironment environment = torrent::torrentEnvironment(QProcessEnvironment::systemEnvironment());
  const torrent::TorrentLaunchRequest request{path("torrents/empty.torrent"), "~/Media", "empty", std::nullopt, false};
  const QStringList arguments =
      torrent::torrentCommand(*tool_, request, torrent::TorrentPerformanceOptimizer::applicationSupportDirectory())
          .arguments;

  // An option the tool does not know.
  const ToolRun unknown = runInLoopbackNamespace(*tool_, QStringList{"--bogus-option=1"} + arguments, environment, {});
  ASSERT_TRUE(unknown.finished);
  EXPECT_NE(unknown.exitCode, 0);
  auto row = torrent::classifyTorrentErrorOutput(QString::fromUtf8(unknown.err));
  ASSERT_TRUE(row) << unknown.err.toStdString();
  EXPECT_EQ(row->number, 1);

  // A split size below the tool's least: status 28 and its own row.
  QStringList small = arguments;
  small[5] = "--min-split-size=10K";
  const ToolRun split = runInLoopbackNamespace(*tool_, small, environment, {});
  ASSERT_TRUE(split.finished);
  EXPECT_EQ(split.exitCode, 28);
  row = torrent::classifyTorrentErrorOutput(QString::fromUtf8(split.err));
  ASSERT_TRUE(row) << split.err.toStdString();
  EXPECT_EQ(row->number, 7);
  EXPECT_EQ(torrent::torrentErrorDescription(split.exitCode),
            "Configuration error - invalid min-split-size parameter (must be 1M or higher)");

  // A folder the tool may not write: this tool says so on its standard output.
  QDir().mkpath(path("locked"));
  if (::chown(QFile::encodeName(path("locked")).constData(), 65534, 65534) != 0) {
    GTEST_SKIP() << "a folder of another user cannot be made here";
  }
  const torrent::TorrentLaunchRequest locked{path("torrents/empty.torrent"), path("locked"), "empty", std::nullopt, false};
  const ToolRun denied = runInLoopbackNamespace(
      *tool_,
      torrent::torrentCommand(*tool_, locked, torrent::TorrentPerformanceOptimizer::applicationSupportDirectory())
          .arguments,
      environment, {});
  ASSERT_TRUE(denied.finished);
  EXPECT_NE(denied.exitCode, 0);
  QString deniedLine;
  for (const QString& line : QString::fromUtf8(denied.out + denied.err).split('\n')) {
    if (line.contains("Permission denied")) deniedLine = line;
  }
  ASSERT_FALSE(deniedLine.isEmpty()) << denied.out.right(2000).toStdString();
  row = torrent::classifyTorrentErrorOutput(deniedLine);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->number, 3);
}
