// The torrent tool's console readout, read into a download record. The lines are the tool's own
// (aria2 1.36 with the program's fixed options, downloading from a loopback web seed).
#include "QtTestSupport.h"
#include "TempHome.h"
#include "app/Program.h"
#include "manager/DownloadManagerViewModel.h"
#include "manager/ManagerServices.h"
#include "platform/Clock.h"
#include "torrent/TorrentReadout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using model::DownloadItem;

namespace {

// Real lines of one run.
const QString kStart = "[#70aba7 0B/256KiB(0%) CN:1 SD:0 DL:16KiB ETA:15s]";
// 64KiB of 256KiB at 25%, CN:2 and SD:0, which become peers "2" and seeds "0".
const QString kQuarter = "[#70aba7 64KiB/256KiB(25%) CN:2 SD:0 DL:20KiB ETA:9s]";
// After completion the line carries no sizes and no speed, only the counts.
const QString kSeeding = "[#70aba7 SEED(0.0) CN:0 SD:0]";
// No ETA field, so the remaining time keeps its previous value.
const QString kLate = "[#d9f1d2 0.9MiB/1.0MiB(98%) CN:1 SD:0 DL:168KiB]";
// A log line with no readout bracket. On its own it changes no field.
const QString kLog = "12/13 00:35:22 [INFO] CUID#23 - No segment available.";
// A chunk as the pipe delivers it: header, rule lines, blanks and a log line around two copies of
// the kQuarter readout.
const QString kSummary = " *** Download Progress Summary as of Sun Dec 13 00:35:22 2026 *** \n"
                         "===============================================================================\n"
                         "[#70aba7 64KiB/256KiB(25%) CN:2 SD:0 DL:20KiB ETA:9s]\n"
                         "FILE: /tmp/t39h/save/pack/a.bin (1more)\n"
                         "-------------------------------------------------------------------------------\n"
                         "\n"
                         "[#70aba7 64KiB/256KiB(25%) CN:2 SD:0 DL:20KiB ETA:9s]\n"
                         "\n"
                         "12/13 00:35:22 [INFO] CUID#23 - No segment available.\n";

// A torrent record as a new one starts.
std::shared_ptr<DownloadItem> torrentRecord(qint64 fileSize = 0) {
  // Peers and seeds start as "Searching...". Later checks use that text to see that a chunk was
  // ignored.
  auto item = std::make_shared<DownloadItem>("pack", "/t/pack.torrent", fileSize, DownloadItem::FileType::torrent);
  item->setIsTorrent(true);
  item->setStatus(DownloadItem::Status::downloading);
  item->setPeers("Searching...");
  item->setSeeds("Searching...");
  return item;
}

// Expected values of every field the readout writes.
struct Fields {
  qint64 downloadedSize;
  qint64 fileSize;
  double progress;  // after the queued percentage has landed
  double instantSpeed;
  QString downloadSpeed;
  QString remainingTime;
  QString peers;
  QString seeds;
};

void expectFields(const DownloadItem& item, const Fields& want) {
  EXPECT_EQ(item.downloadedSize(), want.downloadedSize);
  EXPECT_EQ(item.fileSize(), want.fileSize);
  // Progress is compared with a tolerance because it comes from a percentage or a size ratio. The
  // other fields are compared exactly.
  EXPECT_NEAR(item.progress(), want.progress, 1e-9);
  EXPECT_EQ(item.instantSpeed(), want.instantSpeed);
  EXPECT_EQ(item.downloadSpeed(), want.downloadSpeed);
  EXPECT_EQ(item.remainingTime(), want.remainingTime);
  EXPECT_EQ(item.peers(), want.peers);
  EXPECT_EQ(item.seeds(), want.seeds);
}

// Each test gets a temporary home and a manual clock. Queued work runs only at runPending(), and
// dates come from the clock.
class TorrentReadout : public ::testing::Test {
 protected:
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
};

}  // namespace

TEST_F(TorrentReadout, ReadoutLinesGiveSizesSpeedTimePeersAndSeeds) {
  struct Case {
    const char* what;
    std::function<void(DownloadItem&)> before;
    QString chunk;
    Fields after;
  };
  // An untouched record: zero sizes and speed, "0.000 KB", "--:--", and "Searching..." for both
  // counts.
  const Fields fresh{0, 0, 0, 0, "0.000 KB", "--:--", "Searching...", "Searching..."};
  // Worked sizes: 64KiB = 65536 and 256KiB = 262144. 0.9MiB = 0.9 × 1048576 = 943718.4, kept as
  // 943718. A speed of 1.2MiB gives 1258291, shown as "1.20 MB/s". 700.5MiB = 734527488.
  const std::vector<Case> cases{
      {"the first readout: no bytes yet (0B is no size)", {}, kStart,
       {0, 0, 0, 16384, "16.00 KB/s", "15s", "1", "0"}},
      {"a quarter: sizes, then the percentage lands", {}, kQuarter,
       {65536, 262144, 0.25, 20480, "20.00 KB/s", "9s", "2", "0"}},
      {"a readout without a remaining time keeps the last one",
       [](DownloadItem& d) { d.setRemainingTime("2s"); }, kLate,
       {943718, 1048576, 0.98, 172032, "168.00 KB/s", "2s", "1", "0"}},
      {"after completion: no sizes, no speed, peers and seeds 0",
       [](DownloadItem& d) {
         d.setPeers("2");
         d.setSeeds("0");
       },
       kSeeding, {0, 0, 0, 0, "0.000 KB", "--:--", "0", "0"}},
      {"a whole summary block, as the pipe delivers it", {}, kSummary,
       {65536, 262144, 0.25, 20480, "20.00 KB/s", "9s", "2", "0"}},
      {"the same, with CR LF line ends", {}, QString(kSummary).replace("\n", "\r\n"),
       {65536, 262144, 0.25, 20480, "20.00 KB/s", "9s", "2", "0"}},
      {"log lines change nothing", {}, kLog + "\n12/13 00:35:31 [NOTICE] Download complete: /tmp/t39h/save/pack\n",
       fresh},
      {"the total never shrinks; the downloaded size follows the line",
       [](DownloadItem& d) {
         // The total stays 1048576 rather than shrinking to the line's 262144, while the
         // downloaded size drops from 900000 to 65536.
         d.setFileSize(1048576);
         d.setDownloadedSize(900000);
       },
       kQuarter, {65536, 1048576, 0.25, 20480, "20.00 KB/s", "9s", "2", "0"}},
      {"a line in decimal units or without a percentage is no readout (peers still count)", {},
       "[#2089b0 12.0MB/700.5MB(1%) CN:5 SD:2 DL:1.2MB ETA:9m40s]\n[#2089b0 12.0MiB/700.5MiB CN:5 SD:2 DL:1.2MiB]",
       {0, 0, 0, 0, "0.000 KB", "--:--", "5", "2"}},
      {"a larger download", {}, "[#2089b0 12.0MiB/700.5MiB(1%) CN:5 SD:2 DL:1.2MiB ETA:9m40s]",
       {12582912, 734527488, 0.01, 1258291, "1.20 MB/s", "9m40s", "5", "2"}},
      {"a speed of 0 leaves the last one on display",
       [](DownloadItem& d) {
         // DL:0B is not taken, so 20480 and "20.00 KB/s" stay. The missing ETA leaves "--:--", and
         // 6% gives progress 0.06.
         d.setInstantSpeed(20480);
         d.setDownloadSpeed("20.00 KB/s");
       },
       "[#70aba7 16KiB/256KiB(6%) CN:1 SD:0 DL:0B]", {16384, 262144, 0.06, 20480, "20.00 KB/s", "--:--", "1", "0"}},
      {"hours, minutes and seconds stay whole", {}, "[#2089b0 1.0GiB/4.0GiB(25%) CN:12 SD:3 DL:1.5MiB ETA:1h2m3s]",
       {1073741824, 4294967296, 0.25, 1572864, "1.50 MB/s", "1h2m3s", "12", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto item = torrentRecord();
    // Adjusts the record before the chunk. Empty for most cases.
    if (c.before) c.before(*item);
    torrent::parseHelperOutput(*item, c.chunk);
    // Lets the queued percentage land, which is the value Fields.progress describes.
    clock->runPending();
    expectFields(*item, c.after);
  }
}

TEST_F(TorrentReadout, TheSizesDecideTheProgressUntilThePercentageLands) {
  auto item = torrentRecord();
  torrent::parseHelperOutput(*item, "[#2089b0 12.0MiB/700.5MiB(1%) CN:5 SD:2 DL:1.2MiB ETA:9m40s]");
  // At once the progress is 12.0/700.5 ≈ 0.01713 from the sizes. The queued 1% then replaces it
  // with 0.01.
  EXPECT_NEAR(item->progress(), 12.0 / 700.5, 1e-12) << "the progress check, at once";
  clock->runPending();
  EXPECT_NEAR(item->progress(), 0.01, 1e-12) << "then the readout's percentage";

  // The check leaves differences of 0.001 and less alone, and never goes above 1.
  item->setProgress(0.25 + 0.0009);
  item->setDownloadedSize(65536);
  item->setFileSize(262144);
  torrent::updateAccurateProgress(*item);
  EXPECT_NEAR(item->progress(), 0.2509, 1e-12);
  // 300000/262144 ≈ 1.144 is above 1, so the progress is held at 1.0.
  item->setDownloadedSize(300000);
  torrent::updateAccurateProgress(*item);
  EXPECT_EQ(item->progress(), 1.0);
  // Above 1 after a chunk: back to 1.
  item->setDownloadedSize(0);
  // Even a log-only chunk brings a stored progress of 1.5 back to 1.0.
  item->setProgress(1.5);
  torrent::parseHelperOutput(*item, kLog);
  EXPECT_EQ(item->progress(), 1.0);
}

TEST_F(TorrentReadout, AResumedDownloadWaitsForRealTraffic) {
  auto item = torrentRecord();
  item->setProgress(0.4);
  // While resuming, whole chunks are dropped. Each form in the loop, even a 0.9MiB speed with
  // 16KiB downloaded, leaves the resume on. kQuarter ends it.
  item->setIsResuming(true);
  testsupport::LogCapture log;
  for (const QString& idle : {kSeeding, QString("[#70aba7 16KiB/256KiB(6%) CN:1 SD:0 DL:0B]"),
                              QString("[#70aba7 16KiB/256KiB(6%) CN:1 SD:0 DL:0.9MiB]"), kLog}) {
    torrent::parseHelperOutput(*item, idle);
    clock->runPending();
    EXPECT_TRUE(item->isResuming()) << idle.toStdString();
    EXPECT_EQ(item->peers(), "Searching...") << "the chunk is ignored as a whole";
    EXPECT_EQ(item->downloadedSize(), 0);
  }
  // A dropped speed is logged under this prefix.
  EXPECT_TRUE(log.contains("📊 Ignoring fake speed during resume: "));
  torrent::parseHelperOutput(*item, kQuarter);
  EXPECT_FALSE(item->isResuming());
  EXPECT_EQ(item->peers(), "2");
  EXPECT_EQ(item->downloadedSize(), 65536);
  clock->runPending();
  EXPECT_EQ(item->progress(), 0.25);
}

// Peers and seeds come only from CN and SD of a readout line. Each count's date moves only when
// that count changes.
TEST_F(TorrentReadout, PeersAndSeedsComeOnlyFromTheReadoutAndMoveTheirDates) {
  auto item = torrentRecord();
  // Lines that once made up peer and seed counts no longer touch them.
  const QString notCounts = "12/13 00:35:18 [INFO] CUID#26 - From: 127.0.0.1:6990\n"
                            "12/13 00:35:18 [INFO] CUID#39 - Name resolution complete: 127.0.0.4\n"
                            "Peer(3/10) Seed(0) Seeds 12 [4 peers] 7 downloading complete: 5\n";
  torrent::parseHelperOutput(*item, notCounts);
  // The statistics parse leaves these counts and dates alone for these lines too.
  torrent::parseTorrentStatsLine(notCounts, *item);
  EXPECT_EQ(item->peers(), "Searching...");
  EXPECT_EQ(item->seeds(), "Searching...");
  // Dates stay empty until a count is first set.
  EXPECT_FALSE(item->lastPeersUpdate());
  EXPECT_FALSE(item->lastSeedsUpdate());

  torrent::parseHelperOutput(*item, kStart);
  EXPECT_EQ(item->peers(), "1");
  EXPECT_EQ(item->seeds(), "0");
  const QDateTime first = clock->now();
  EXPECT_EQ(item->lastPeersUpdate(), first);
  EXPECT_EQ(item->lastSeedsUpdate(), first);
  // Moves the manual clock on, so a changed date differs from the first.
  clock->advance(1000);
  torrent::parseHelperOutput(*item, kQuarter);  // peers 1 -> 2, seeds stay 0
  EXPECT_EQ(item->lastPeersUpdate(), clock->now());
  EXPECT_EQ(item->lastSeedsUpdate(), first);
  clock->advance(1000);
  // SEED lines still carry counts.
  torrent::parseHelperOutput(*item, "[#2089b0 SEED(0.0) CN:3 SD:10]");
  EXPECT_EQ(item->peers(), "3");
  EXPECT_EQ(item->seeds(), "10");
  // Leading zeros are dropped: CN:007 reads as peers "7".
  torrent::parseHelperOutput(*item, "[#2089b0 SEED(0.0) CN:007 SD:0]");
  EXPECT_EQ(item->peers(), "7");
  EXPECT_EQ(item->seeds(), "0");
}

// handleOutputChunk reads the readout on every chunk. It runs the statistics parse, which writes
// uploadSpeed, only when 5000 ms have passed since the last peers change.
TEST_F(TorrentReadout, TheStatisticsParseWritesUploadAndWaitsFiveSecondsAfterAPeerChange) {
  auto item = torrentRecord();
  const QString upload = "[#70aba7 64KiB/256KiB(25%) CN:2 SD:0 DL:20KiB UL:12KiB ETA:9s]";
  // The first chunk changes the peers: its statistics parse waits.
  torrent::handleOutputChunk(*item, upload);
  EXPECT_EQ(item->peers(), "2");
  EXPECT_EQ(item->uploadSpeed(), "0.000 KB");
  // 4999 ms after the change, one short of due: the upload stays unwritten.
  clock->advance(4999);
  torrent::handleOutputChunk(*item, QString(upload).replace("UL:12KiB", "UL:16KiB"));
  EXPECT_EQ(item->uploadSpeed(), "0.000 KB");
  // Exactly 5000 ms after the change, the parse runs.
  clock->advance(1);
  torrent::handleOutputChunk(*item, QString(upload).replace("UL:12KiB", "UL:16KiB"));
  EXPECT_EQ(item->uploadSpeed(), "16 KiB");
  // With the peers unchanged every chunk is parsed.
  torrent::handleOutputChunk(*item, QString(upload).replace("UL:12KiB", "UL:1.5MiB"));
  EXPECT_EQ(item->uploadSpeed(), "1.5 MiB");

  struct Case {
    QString line;
    QString upload;  // after the line, from "0.000 KB"
  };
  // The upload text keeps the line's number and unit with a space between, and is found after
  // "UL:", "UP:", "uploading at" or "seeding with". kQuarter and the share-ratio line leave "0.000
  // KB".
  const Case cases[] = {
      {"UL: 12.5KiB", "12.5 KiB"},
      {"UP: 3 MB", "3 MB"},
      {"uploading at 2.5 KiB/s", "2.5 KiB"},
      {"seeding with 700 KB/s", "700 KB"},
      {"12/13 00:35:31 [NOTICE] Your share ratio was 0.0, uploaded/downloaded=0B/256KiB", "0.000 KB"},
      {kQuarter, "0.000 KB"},
  };
  for (const Case& c : cases) {
    auto other = torrentRecord();
    torrent::parseTorrentStatsLine(c.line, *other);
    EXPECT_EQ(other->uploadSpeed(), c.upload) << c.line.toStdString();
  }
  // A record that is not a torrent's gets no statistics parse.
  auto plain = torrentRecord();
  plain->setIsTorrent(false);
  // False for a record that is not a torrent's, even at the current time.
  EXPECT_FALSE(torrent::statisticsParseDue(*plain, clock->now()));
}

// Of these three lines, two are noted under the stats prefix, one of them the "Seeding is over"
// line. No line is noted for a record that is not a torrent's.
TEST_F(TorrentReadout, TheStatisticsParseNotesSwarmLinesForTorrentsOnly) {
  const QString lines = "12/13 00:35:30 [NOTICE] Seeding is over.\n" + kLog + "\n"
                        "12/13 00:35:18 [INFO] CUID#39 - Resolving hostname tracker.openbittorrent.com\n";
  auto item = torrentRecord();
  {
    testsupport::LogCapture log;
    torrent::parseTorrentStatsLine(lines, *item);
    EXPECT_EQ(log.count("🔍 [TORRENT_STATS] Line: "), 2);
    EXPECT_TRUE(log.contains("🔍 [TORRENT_STATS] Line: 12/13 00:35:30 [NOTICE] Seeding is over."));
  }
  item->setIsTorrent(false);
  testsupport::LogCapture log;
  torrent::parseTorrentStatsLine(lines, *item);
  EXPECT_EQ(log.count("🔍 [TORRENT_STATS] Line: "), 0);
}

// Units are binary multiples: 1.5KB = 1536 and 1GiB/s = 1073741824. Surrounding spaces and "/s"
// are accepted. A space before the unit, lower case, "bytes", "0B", empty text, or 99999999TiB
// (past qint64) give no size.
TEST(TorrentReadoutHelpers, SizesAndNumbers) {
  struct SizeCase {
    QString text;
    std::optional<qint64> bytes;
  };
  const SizeCase sizes[] = {
      {"1.2MiB", 1258291},      {"1.5KB", 1536},          {"1GiB/s", 1073741824},
      {"102KiB", 104448},       {"0.9MiB", 943718},       {"2TiB", 2199023255552},
      {"  64KiB/s ", 65536},    {"1.5 MiB", std::nullopt}, {"12 bytes", std::nullopt},
      {"0B", std::nullopt},     {"1.5kib", std::nullopt}, {"", std::nullopt},
      {"99999999TiB", std::nullopt},
  };
  for (const SizeCase& c : sizes) EXPECT_EQ(torrent::parseSizeString(c.text), c.bytes) << c.text.toStdString();

  // Each run of digits becomes one number, with dots, colons and other signs splitting them.
  EXPECT_EQ(torrent::extractNumbers("12/13 00:35:18 [INFO] CUID#26 - From: 127.0.0.1:6990"),
            (std::vector<qint64>{12, 13, 0, 35, 18, 26, 127, 0, 0, 1, 6990}));
  // A digit run too large for qint64 is skipped, not cut short, leaving only 7.
  EXPECT_EQ(torrent::extractNumbers("99999999999999999999 then 7"), (std::vector<qint64>{7}));
  EXPECT_TRUE(torrent::extractNumbers("no digits").empty());
}

// The view model's operations of the same names reach the torrent service.
TEST(TorrentReadoutViewModel, TheViewModelForwardsToTheTorrentService) {
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  app::Program program;  // its services; the test makes its own view model
  {
    manager::DownloadManagerViewModel vm;
    auto item = torrentRecord();
    vm.addDownload(item);
    int announced = 0;
    // Counts every change announcement the view model makes.
    QObject::connect(&vm, &manager::DownloadManagerViewModel::changed, [&] { ++announced; });
    vm.parseHelperOutput(kQuarter, item->id());
    vm.parseHelperOutput(kStart, QUuid::createUuid());  // not in the list: nothing
    EXPECT_EQ(item->downloadedSize(), 65536);
    EXPECT_EQ(item->peers(), "2");
    // Reset, so that only the announcement after the queued percentage is counted.
    announced = 0;
    clock->runPending();
    EXPECT_EQ(item->progress(), 0.25);
    EXPECT_GE(announced, 1) << "one announcement of the view model, on the main queue";
    EXPECT_EQ(vm.parseSizeString("1.5KB"), 1536);
    EXPECT_EQ(vm.extractNumbers("CN:2 SD:0"), (std::vector<qint64>{2, 0}));
    EXPECT_EQ(vm.torrentErrorDescription(28),
              "Configuration error - invalid min-split-size parameter (must be 1M or higher)");
    EXPECT_EQ(vm.torrentErrorSuggestion(2), "Check your internet connection and firewall settings");
  }
  // Resets the shared services once the view model's scope has ended.
  manager::ManagerServices::shared().reset();
}
