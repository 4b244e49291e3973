// The real torrent tool's listings of generated torrents, read by the listing parser, and its swarm
// probe, each run inside a user and network namespace of its own with nothing but loopback.
#include "TempHome.h"
#include "TorrentTestSupport.h"
#include "torrent/TorrentFileReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace torrenttest;
using torrent::TorrentFileReader;

namespace {

// Skips each test when aria2c is missing or when no loopback-only namespace can be made, so the
// tool never reaches a real network.
class ReadingTool : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = realTool();
    if (!tool_) GTEST_SKIP() << "aria2c is not installed (scripts/setup installs it)";
    if (auto why = loopbackNamespaceUnavailable()) {
      GTEST_SKIP() << "no loopback-only network namespace can be made here: " << why->toStdString();
    }
  }
  QString write(const QString& name, const QByteArray& bytes) const {
    const QString file = QString::fromStdString(home_.path()) + "/" + name;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    // EXPECT is used rather than ASSERT, because gtest's ASSERT macros return from the function
    // and so can only be used in one that returns void.
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return file;
  }
  // The tool run as the reader runs it, its output as the reader reads it.
  ToolRun run(const QStringList& arguments) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Setting LC_ALL to C fixes the locale of the tool's output to the one the parser is meant to
    // read.
    environment.insert("LC_ALL", "C");
    // No web seed is started for these runs.
    return runInLoopbackNamespace(*tool_, arguments, environment, std::nullopt);
  }

  testsupport::TempHome home_;
  std::optional<QString> tool_;
};

}  // namespace

TEST_F(ReadingTool, ListingsOfGeneratedTorrentsGiveTheirFiles) {
  // Nothing listens at this address; the seed URL only has to be present in the generated
  // torrents.
  const QString seed = "http://127.0.0.1:1/";
  struct Case {
    const char* name;
    QString torrentName;
    std::vector<SeedFile> files;
    std::vector<std::pair<QString, qint64>> listed;
  };
  // Each listed name is the torrent's name, a slash and the file's path, paired with its size. A
  // bar and UTF-8 characters come through unchanged, while a path leading out of the folder
  // ("../evil.bin") leaves no rows at all.
  const std::vector<Case> cases{
      {"two files", "pair", {{"a.bin", 1000, 1}, {"sub/b.bin", 70000, 2}}, {{"pair/a.bin", 1000}, {"pair/sub/b.bin", 70000}}},
      {"a bar in a name", "pipe", {{"a|b.txt", 5, 3}}, {{"pipe/a|b.txt", 5}}},
      {"a UTF-8 name", QString::fromUtf8("Sérié ✓"), {{QString::fromUtf8("épisode №1.mkv"), 12, 4}},
       {{QString::fromUtf8("Sérié ✓/épisode №1.mkv"), 12}}},
      {"a path out of the folder", "trav", {{"../evil.bin", 5, 5}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = write(QString("t/%1.torrent").arg(c.name), webSeededTorrent(c.torrentName, c.files, 16384, seed));
    const ToolRun listing = run(TorrentFileReader::listingArguments(file));
    ASSERT_TRUE(listing.finished);
    const auto files = TorrentFileReader::parseFileTable(QString::fromUtf8(listing.out));
    ASSERT_EQ(files.size(), c.listed.size()) << listing.out.toStdString();
    for (size_t i = 0; i < files.size(); ++i) {
      // The listing numbers the files from 1, in their order in the torrent.
      EXPECT_EQ(files[i].index, static_cast<qint64>(i + 1));
      EXPECT_EQ(files[i].name, c.listed[i].first);
      EXPECT_EQ(files[i].size, c.listed[i].second);
    }
  }
  const ToolRun notATorrent = run(TorrentFileReader::listingArguments(write("t/text.torrent", "not bencoded\n")));
  ASSERT_TRUE(notATorrent.finished);
  // A file that is not bencoded makes the parser return no rows rather than raising an error.
  EXPECT_TRUE(TorrentFileReader::parseFileTable(QString::fromUtf8(notATorrent.out)).empty());
}

TEST_F(ReadingTool, TheProbeOfADryRunCountsNothing) {
  const QString file =
      write("t/probe.torrent", webSeededTorrent("probe", {{"a.bin", 100, 1}}, 16384, "http://127.0.0.1:1/"));
  // The probe runs against a seed that cannot be reached, so both counts it reads must be zero.
  const ToolRun probe = run(TorrentFileReader::probeArguments(file));
  ASSERT_TRUE(probe.finished);
  const auto counts = TorrentFileReader::parseSwarmCounts(QString::fromUtf8(probe.out));
  EXPECT_EQ(counts.peers, 0);
  EXPECT_EQ(counts.seeds, 0);
}
