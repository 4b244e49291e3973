// Reading a torrent before it is added (the listing's table, the probe's counts), the queue of
// files handed over at once, the add path, and the add-torrent sheet's state and tables.
#include "../manager/ManagerTestSupport.h"
#include "platform/ChildProcesses.h"
#include "torrent/TorrentCommandLine.h"
#include "torrent/TorrentFileReader.h"
#include "torrent/TorrentFilesSheet.h"
#include "torrent/TorrentRecords.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <limits>

using manager::DownloadManagerViewModel;
using model::DownloadItem;
using torrent::TorrentFileReader;
using torrent::TorrentFilesSheet;
using Status = TorrentFilesSheet::TorrentStatus;
using Kind = TorrentFilesSheet::TorrentStatus::Kind;
using ActionKind = TorrentFilesSheet::TorrentAction::Kind;

namespace {

// One parsed table entry reduced to the three fields the listing cases compare: number, name and
// byte size.
struct Listed {
  qint64 index;
  QString name;
  qint64 size;
};

// Runs parseFileTable and checks, for every entry it returns, that the entry comes ticked and that
// its path equals its name. It then drops those two fields, so a case's expected list only has to
// give index, name and size.
std::vector<Listed> listed(const QString& output) {
  std::vector<Listed> out;
  for (const auto& f : TorrentFileReader::parseFileTable(output)) {
    EXPECT_TRUE(f.isSelected);
    EXPECT_EQ(f.path, f.name);
    out.push_back({f.index, f.name, f.size});
  }
  return out;
}

// Sets size, downloaded and total all to the same byte count; for example, make(Kind::incomplete,
// 5) gives 5 for all three. The record stays null unless one is passed, and only the
// existing-download cases pass one.
Status make(Kind kind, qint64 bytes = 0, model::DownloadItemPtr item = nullptr) {
  Status status;
  status.kind = kind;
  status.size = status.downloaded = status.total = bytes;
  status.item = std::move(item);
  return status;
}

// Lets EXPECT_EQ compare whole vectors of Listed and print a mismatch as index:name:size, for
// example "2:Show/ep2.mkv:12".
bool operator==(const Listed& a, const Listed& b) { return a.index == b.index && a.name == b.name && a.size == b.size; }
void PrintTo(const Listed& f, std::ostream* os) { *os << f.index << ":" << f.name.toStdString() << ":" << f.size; }

// Creates the parent folders first, so nested paths such as "Movie.2024/a.bin" can be written. If
// the open fails, ASSERT_TRUE returns from this void function and nothing is written. QFile closes
// when it goes out of scope, so the bytes are on disk before the caller reads them.
void write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Runs the event loop until `holds` (a bound against a hang, not a timing).
bool eventually(const std::function<bool()>& holds) {
  // Sixty seconds is only a limit against a hang. processEvents delivers queued signals, such as
  // child-process output, and the short sleep keeps the loop from spinning. A false result lets
  // callers ASSERT on it.
  QDeadlineTimer deadline(60000);
  while (!holds()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace

TEST(TorrentListing, TheFileTableIsReadAsTheToolPrintsIt) {
  struct Case {
    const char* name;
    QString output;
    std::vector<Listed> files;
  };
  // Each entry takes two lines: "idx|./path", then "   |human size (bytes)". Only the
  // comma-grouped count in parentheses becomes the size, so "1.0MiB (1,048,576)" gives 1048576.
  // The "===" and "---" rows only separate entries.
  const QString sample = QStringLiteral(
      "Files:\nidx|path/length\n===+===========\n  1|./Show/ep1.mkv\n   |1.0MiB (1,048,576)\n---+-----------\n"
      "  2|./Show/ep2.mkv\n   |12B (12)\n---+-----------\n");
  // Traces: in "a bad number…", the rows "0", "-1" and "x" are skipped, so "c" still waits for a
  // size and takes 4, and "d" takes 9. In "without size", "a" is dropped once "b" begins. In the
  // 64-bit case, "big" is dropped and "ok" still parses. Without a header line, nothing is read.
  const std::vector<Case> cases{
      {"two files", sample, {{1, "Show/ep1.mkv", 1048576}, {2, "Show/ep2.mkv", 12}}},
      {"only the leading ./ is removed",
       "idx|path/length\n 1|./Season 1./ep.mkv\n  |3B (3)\n 2|m/c./d.txt\n  |4B (4)\n 3|././x\n  |1B (1)\n",
       {{1, "Season 1./ep.mkv", 3}, {2, "m/c./d.txt", 4}, {3, "./x", 1}}},
      {"names that hold the table's own marks",
       "idx|path/length\n===+===\n 1|./x===y.txt\n  |2B (2)\n====\n 2|./===\n  |3B (3)\n---+---\n"
       " 3|./a idx|path/length\n  |5B (5)\n 4|./---+\n  |6B (6)\n",
       {{1, "x===y.txt", 2}, {2, "===", 3}, {3, "a idx|path/length", 5}, {4, "---+", 6}}},
      {"the first bar splits", "idx|path/length\n 7|./x/a|b.txt\n\t|1KiB (1,024)\n", {{7, "x/a|b.txt", 1024}}},
      {"an entry without size is replaced",
       "idx|path/length\n 1|./a\n 2|./b\n  |5B (5)\n",
       {{2, "b", 5}}},
      {"a bad number keeps the entry before",
       "idx|path/length\n 3|./c\n 0|./zero\n  |4B (4)\n -1|./neg\n x|./word\n 4|./d\n  |9B (9)\n",
       {{3, "c", 4}, {4, "d", 9}}},
      {"a size line without a pending entry or a count",
       "idx|path/length\n  |4B (4)\n 1|./e\n  |no count\n  |(1,x)\n  |2B (2)\n",
       {{1, "e", 2}}},
      {"no header", " 1|./a\n  |5B (5)\n", {}},
      {"lines before the header", "1|./early\n |1B (1)\nidx|path/length\n", {}},
      {"a size beyond 64 bits", "idx|path/length\n 1|./big\n  |(99,999,999,999,999,999,999)\n 2|./ok\n  |1B (1)\n",
       {{2, "ok", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listed(c.output), c.files);
  }
}

// Counts come only from bracketed readout lines. CN: gives the peers and SD: gives the seeds, and
// each count keeps its last value seen. So "CN:6" alone moves peers to 6 but leaves seeds at 5,
// and a bare "CN:9 SD:9" outside brackets counts nothing.
TEST(TorrentListing, TheProbeCountsPeersAndSeedsFromItsReadoutLines) {
  struct Case {
    const char* name;
    QString output;
    qint64 peers, seeds;
  };
  const std::vector<Case> cases{
      {"nothing", "", 0, 0},
      {"a readout line", "[#2089b0 0B/1.0MiB(0%) CN:4 SD:7 DL:0B]\n", 4, 7},
      {"the last line wins", "[#1 0B/1MiB(0%) CN:4 SD:7]\n[#1 0B/1MiB(0%) CN:2 SD:1]\n", 2, 1},
      {"a count missing keeps the other", "[#1 0B/1MiB(0%) CN:3 SD:5]\n[#1 0B/1MiB(0%) CN:6]\n", 6, 5},
      {"words of other forms do not count", "Peer(4/20)\nSeed(7)\nPeers 12\nConnected 5\nCN:9 SD:9\n", 0, 0},
      {"the dry run's cancel", "Download aborted.\n(ERR):error occurred.\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto counts = TorrentFileReader::parseSwarmCounts(c.output);
    EXPECT_EQ(counts.peers, c.peers);
    EXPECT_EQ(counts.seeds, c.seeds);
  }
  // The torrent path comes last in both argument lists. FakeTool below relies on this, since it
  // takes its final argument as the torrent.
  EXPECT_EQ(TorrentFileReader::listingArguments("/t/a.torrent"),
            (QStringList{"--no-conf=true", "--show-files=true", "/t/a.torrent"}));
  // The probe is a dry run with readout lines shown and five-second tracker timeouts. It is ended
  // by the reader's timer, as the reading tests show.
  EXPECT_EQ(TorrentFileReader::probeArguments("/t/a.torrent"),
            (QStringList{"--bt-tracker-connect-timeout=5", "--bt-tracker-timeout=5", "--enable-dht=true",
                         "--show-console-readout=true", "--summary-interval=0", "--dry-run=true", "/t/a.torrent"}));
}

// Per the table, a new or incomplete torrent needs both a ticked file and enough room for its
// button to be enabled. "Re-download" for a complete one is enabled even without either. Resuming
// an existing record is enabled whatever the ticks and room.
TEST(TorrentSheetTables, MainButtonHealthAndShare) {
  struct ButtonCase {
    const char* name;
    Status status;
    bool selected, space;
    QString label, symbol;
    ActionKind action;
    bool isResume, enabled;
  };
  // Builds a torrent record named "x" in the given status, to stand as the existing download.
  auto item = [](DownloadItem::Status s) { return managertest::record("x", s, DownloadItem::FileType::torrent); };
  const std::vector<ButtonCase> buttons{
      {"new", make(Kind::newTorrent), true, true, "Add", "plus.circle.fill", ActionKind::start, false, true},
      {"new, nothing ticked", make(Kind::newTorrent), false, true, "Add", "plus.circle.fill", ActionKind::start, false, false},
      {"new, no room", make(Kind::newTorrent), true, false, "Add", "plus.circle.fill", ActionKind::start, false, false},
      {"incomplete", make(Kind::incomplete, 5), true, true, "Resume", "play.fill", ActionKind::start, true, true},
      {"incomplete, no room", make(Kind::incomplete), true, false, "Resume", "play.fill", ActionKind::start, true, false},
      {"complete, nothing fits", make(Kind::complete, 9), false, false, "Re-download", "arrow.clockwise", ActionKind::redownload, false, true},
      {"existing, downloading", make(Kind::existingDownload, 0, item(DownloadItem::Status::downloading)), false, false,
       "Resume", "play.fill", ActionKind::resume, false, true},
      {"existing, paused", make(Kind::existingDownload, 0, item(DownloadItem::Status::paused)), true, true, "Resume",
       "play.fill", ActionKind::resume, false, true},
  };
  for (const ButtonCase& c : buttons) {
    SCOPED_TRACE(c.name);
    const auto b = TorrentFilesSheet::mainButtonFor(c.status, c.selected, c.space);
    EXPECT_EQ(b.label, c.label);
    EXPECT_EQ(b.symbol, c.symbol);
    EXPECT_EQ(b.action.kind, c.action);
    EXPECT_EQ(b.action.isResume, c.isResume);
    EXPECT_EQ(b.enabled, c.enabled);
    // Only resume actions carry a record, and it must be the very pointer held in the status.
    if (c.action == ActionKind::resume) {
      EXPECT_EQ(b.action.item, c.status.item);
    }
  }
  // An existing record in any of these five statuses offers an enabled "Add" rather than "Resume".
  // Among the statuses checked here, only downloading and paused lead to a resume.
  for (auto s : {DownloadItem::Status::completed, DownloadItem::Status::failed, DownloadItem::Status::stopped,
                 DownloadItem::Status::cancelled, DownloadItem::Status::waiting}) {
    const auto b = TorrentFilesSheet::mainButtonFor(make(Kind::existingDownload, 0, item(s)), false, false);
    EXPECT_EQ(b.label, "Add");
    EXPECT_EQ(b.action.kind, ActionKind::add);
    EXPECT_TRUE(b.enabled);
  }

  struct HealthCase {
    qint64 peers, seeds;
    QString label;
    TorrentFilesSheet::HealthColour colour;
  };
  using C = TorrentFilesSheet::HealthColour;
  // The pairs sit either side of each step: 0+0 is Poor, 1+0 and 2+2 are Fair, 3+2 and 0+19 are
  // Good, and 20+0 is Excellent.
  for (const HealthCase& c : std::vector<HealthCase>{{0, 0, "Poor", C::red},
                                                     {1, 0, "Fair", C::orange},
                                                     {2, 2, "Fair", C::orange},
                                                     {3, 2, "Good", C::yellow},
                                                     {0, 19, "Good", C::yellow},
                                                     {20, 0, "Excellent", C::green}}) {
    const auto level = TorrentFilesSheet::healthLevel(c.peers, c.seeds);
    EXPECT_EQ(level.label, c.label) << c.peers << "+" << c.seeds;
    EXPECT_EQ(level.colour, c.colour) << c.peers << "+" << c.seeds;
  }

  // The first argument is the available space and the second the total, as the sheet test's 150 of
  // 1000 giving 15.0 confirms. A zero or unknown total yields 0 rather than a division.
  EXPECT_DOUBLE_EQ(TorrentFilesSheet::diskSpacePercentage(20, 100), 20.0);
  EXPECT_DOUBLE_EQ(TorrentFilesSheet::diskSpacePercentage(50, 0), 0.0);
  EXPECT_DOUBLE_EQ(TorrentFilesSheet::diskSpacePercentage(std::nullopt, std::nullopt), 0.0);
}

// The download is looked up by the torrent file's base name, here "Movie.2024", inside the chosen
// folder. Files with other names are ignored.
TEST(TorrentSheetFolder, CheckTorrentFilesReadsTheMarkersAndSkipsTorrentFiles) {
  testsupport::TempDir dir;
  const QString folder = QString::fromStdString(dir.path());
  const QString torrentPath = "/elsewhere/Movie.2024.torrent";
  const auto status = [&] { return TorrentFilesSheet::checkTorrentFiles(torrentPath, folder); };

  EXPECT_EQ(status().kind, Kind::newTorrent) << "an empty folder";
  // This .torrent copy shares the base name but is skipped, and "unrelated.bin" does not match, so
  // the torrent still reads as new.
  write(folder + "/Movie.2024.torrent", "d4:infode");
  write(folder + "/unrelated.bin", "1");
  EXPECT_EQ(status().kind, Kind::newTorrent) << "the torrent file itself is no download";
  write(folder + "/Movie.2024.mkv", "12345");
  EXPECT_EQ(status().kind, Kind::complete);
  // The size is the five bytes of "12345".
  EXPECT_EQ(status().size, 5);
  write(folder + "/Movie.2024.mkv.aria2", "control");
  // With the control file beside it, the same data file now reads as incomplete. The total is
  // still 5, taken from the data file alone.
  EXPECT_EQ(status().kind, Kind::incomplete) << "the tool's control file marks it unfinished";
  EXPECT_EQ(status().total, 5) << "the marker itself is not counted";
  QFile::remove(folder + "/Movie.2024.mkv.aria2");
  // The second marker suffix also marks the file as unfinished, even when the marker is empty.
  write(folder + "/Movie.2024.mkv.Dravolin", "");
  EXPECT_EQ(status().kind, Kind::incomplete);
  // A multi-file torrent: its folder, with the control file beside it.
  QFile::remove(folder + "/Movie.2024.mkv.Dravolin");
  // A folder named after the torrent, with "Movie.2024.aria2" beside it, reads as an unfinished
  // multi-file download.
  write(folder + "/Movie.2024/a.bin", "1");
  write(folder + "/Movie.2024.aria2", "control");
  EXPECT_EQ(status().kind, Kind::incomplete);

  // A folder that does not exist gives a new torrent rather than a failure.
  EXPECT_EQ(TorrentFilesSheet::checkTorrentFiles(torrentPath, folder + "/missing").kind, Kind::newTorrent);
}

namespace {

// A view model whose torrent starts are only noted, with the torrent on show set by hand.
struct Bench : managertest::LimitBench {
  // Adds a list of re-download marks to the recording service; the list of started names comes
  // from RecordingTorrents.
  struct Redownloads : managertest::RecordingTorrents {
    QStringList redownloads;
    void markRedownload(const QUuid& id) override { redownloads << id.toString(); }
  };
  // Installs the recording service into the shared services, so starts from the view model reach
  // it. The shared services own it, and `recording` only points at it.
  Bench() {
    auto service = std::make_unique<Redownloads>();
    recording = service.get();
    manager::ManagerServices::shared().setTorrents(std::move(service));
  }
  // The default content is a small bencoded dictionary, which the add step accepts as a torrent.
  QString torrentFile(const QString& name, const QByteArray& bytes = "d8:announce0:e") {
    const QString file = path("torrents/" + name);
    write(file, bytes);
    return file;
  }
  // The torrent on show: files of 100 and 50 bytes, the sheet up.
  void show(const QString& torrent, std::vector<qint64> sizes = {100, 50}) {
    // Files are numbered from 1 and named f1, f2, and so on. The show flag is set last, after the
    // URL and the files it shows.
    std::vector<DownloadManagerViewModel::TorrentFile> files;
    for (size_t i = 0; i < sizes.size(); ++i) {
      files.push_back(torrent::listedTorrentFile(static_cast<qint64>(i + 1), "f" + QString::number(i + 1), sizes[i]));
    }
    vm->pendingTorrentURL.set(torrent);
    vm->currentTorrentFiles.set(files);
    vm->showTorrentFiles.set(true);
  }
  Redownloads* recording = nullptr;
};

}  // namespace

TEST(TorrentAdding, TheAddPathChecksReusesAndClearsTheSheet) {
  Bench b;
  const QString a = b.torrentFile("a.torrent");
  b.show(a);
  // Unticking the 50-byte second file leaves the record a size of 100 and a kept selection of {1}.
  auto files = b.vm->currentTorrentFiles();
  files[1].isSelected = false;
  b.vm->currentTorrentFiles.set(files);
  b.vm->addTorrentDownload(a, "~/Downloads", false, false);
  // The start runs from the bench clock's pending work, so the started list is only filled after
  // this call.
  b.clock->runPending();
  ASSERT_EQ(b.vm->downloads().size(), 1u);
  const auto item = b.vm->downloads().front();
  // The record takes the torrent's base name, keeps the folder text unexpanded, and shows
  // "Searching..." for peers until counts arrive.
  EXPECT_EQ(item->fileName(), "a");
  EXPECT_EQ(item->url(), a);
  EXPECT_EQ(item->fileSize(), 100);
  EXPECT_EQ(item->savePath(), "~/Downloads");
  EXPECT_TRUE(item->isTorrent());
  EXPECT_EQ(item->peers(), "Searching...");
  EXPECT_EQ(item->selectedFileIndices(), std::optional<std::vector<qint64>>(std::vector<qint64>{1}));
  EXPECT_EQ(b.recording->started, QStringList{"a"});
  // A successful add clears the listed files and the pending URL and lowers the sheet.
  EXPECT_TRUE(b.vm->currentTorrentFiles().empty());
  EXPECT_EQ(b.vm->pendingTorrentURL(), "");
  EXPECT_FALSE(b.vm->showTorrentFiles());

  // Again into the same folder text while paused: the record is reused, every file ticked now.
  item->setStatus(DownloadItem::Status::paused);
  // Showing the torrent again ticks every file, so the reused record's selection becomes absent,
  // meaning all files.
  b.show(a);
  b.vm->addTorrentDownload(a, "~/Downloads", false, false);
  b.clock->runPending();
  EXPECT_EQ(b.vm->downloads().size(), 1u);
  EXPECT_EQ(b.recording->started, (QStringList{"a", "a"}));
  EXPECT_FALSE(item->selectedFileIndices().has_value()) << "all files: no selection kept";

  // While it downloads: only logged, the sheet's state stays.
  item->setStatus(DownloadItem::Status::downloading);
  // Re-adding a torrent whose record is downloading adds no record and starts nothing, so the
  // sheet's URL and flag stay as they were.
  b.show(a);
  b.vm->addTorrentDownload(a, "~/Downloads", false, false);
  EXPECT_EQ(b.vm->downloads().size(), 1u);
  EXPECT_EQ(b.vm->pendingTorrentURL(), a);
  EXPECT_TRUE(b.vm->showTorrentFiles());

  // The expanded folder is another text: a second record.
  b.vm->addTorrentDownload(a, b.path("Downloads"), false, false);
  EXPECT_EQ(b.vm->downloads().size(), 2u);
  EXPECT_EQ(b.vm->downloads().front()->savePath(), b.path("Downloads"));
}

TEST(TorrentAdding, FilesThatAreNoTorrentAddNothing) {
  Bench b;
  using Result = DownloadManagerViewModel::TorrentAddResult;
  struct Case {
    const char* name;
    QString path;
    Result result;
  };
  // The extension check ignores case. An empty body or a bencoded list is refused as invalid. A
  // path that is missing, or that names a folder, is not found.
  const std::vector<Case> cases{
      {"upper-case extension", b.torrentFile("u.TORRENT"), Result::added},
      {"another extension", b.torrentFile("t.txt"), Result::invalid},
      {"empty", b.torrentFile("e.torrent", ""), Result::invalid},
      {"not a dictionary", b.torrentFile("l.torrent", "le"), Result::invalid},
      {"missing", b.path("torrents/none.torrent"), Result::notFound},
      {"a folder", b.path("torrents"), Result::notFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadManagerViewModel::TorrentAddRequest request;
    request.torrentPath = c.path;
    EXPECT_EQ(b.vm->addTorrent(request).result, c.result);
  }
  // Of all the cases, only the upper-case ".TORRENT" file adds a record.
  EXPECT_EQ(b.vm->downloads().size(), 1u);
}

TEST(TorrentAdding, UntickedStartAddsPausedAndARedownloadIsMarked) {
  Bench b;
  const QString a = b.torrentFile("a.torrent");
  // The volume query returns no capacity, so the space check never blocks the button here.
  TorrentFilesSheet sheet(*b.vm, [](const QString&) { return std::nullopt; });
  b.show(a);
  sheet.appear();
  sheet.setAllSelected(false);
  // With nothing ticked, the button is disabled, and pressing it returns false without adding
  // anything.
  EXPECT_FALSE(sheet.pressMainButton()) << "nothing ticked: Add is disabled";
  sheet.setStartDownloadingWhenAdded(false);
  sheet.setAllSelected(true);
  ASSERT_TRUE(sheet.pressMainButton());
  b.clock->runPending();
  ASSERT_EQ(b.vm->downloads().size(), 1u);
  // With starting turned off, the record is added paused, nothing reaches the started list, and
  // the sheet is dismissed.
  EXPECT_EQ(b.vm->downloads().front()->status(), DownloadItem::Status::paused);
  EXPECT_TRUE(b.recording->started.isEmpty());
  EXPECT_FALSE(b.vm->showTorrentFiles());
  EXPECT_TRUE(sheet.isDismissed());

  // Complete files in the folder: "Re-download" reaches the launch as an explicit re-download.
  write(b.path("Media/b.bin"), "12345");
  const QString bt = b.torrentFile("b.torrent");
  TorrentFilesSheet second(*b.vm, [](const QString&) { return std::nullopt; });
  b.show(bt);
  second.appear();
  // Before the folder is changed, the default folder holds no "b" data, so the label is "Add".
  EXPECT_EQ(second.mainButton().label, "Add");
  // For the file check, "~/Media" is expanded and finds the five-byte b.bin, so the torrent reads
  // complete. Records, by contrast, are matched on the folder text as written.
  second.setSavePath("~/Media");
  EXPECT_EQ(second.torrentStatus().kind, Kind::complete);
  EXPECT_TRUE(second.isComplete());
  ASSERT_TRUE(second.pressMainButton());
  b.clock->runPending();
  ASSERT_EQ(b.vm->downloads().size(), 2u);
  // The re-download marks the new record's id before it starts under the name "b".
  EXPECT_EQ(b.recording->redownloads, QStringList{b.vm->downloads().front()->id().toString()});
  EXPECT_EQ(b.recording->started, QStringList{"b"});
}

// A file that the add step would refuse never gets an enabled main button: the sheet says why and
// stays up, adding nothing.
TEST(TorrentSheet, AFileTheAddStepRefusesKeepsTheMainButtonOffAndSaysWhy) {
  Bench b;
  struct Case {
    const char* name;
    QString path;
    // An empty refusal means the file is accepted. Otherwise it is the exact sentence the sheet
    // shows.
    QString refusal;  // empty: taken
  };
  // A name must end in ".torrent": a bare "torrent" has no dot and is refused. The content must be
  // a bencoded dictionary, and the file must still exist when the sheet appears.
  const std::vector<Case> cases{
      {"a torrent", b.torrentFile("a.torrent"), ""},
      {"a name without .torrent", b.torrentFile("a.torrent.txt"), "Only .torrent files can be added."},
      {"no name after the dot", b.torrentFile("torrent"), "Only .torrent files can be added."},
      {"not a bencoded dictionary", b.torrentFile("l.torrent", "le"), "This file is not a torrent file."},
      {"gone since it was read", b.path("torrents/gone.torrent"), "The torrent file is no longer there."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TorrentFilesSheet sheet(*b.vm, [](const QString&) { return std::nullopt; });
    b.show(c.path);
    sheet.appear();
    const auto button = sheet.mainButton();
    EXPECT_EQ(button.label, "Add");
    // The button is enabled exactly when there is no refusal.
    EXPECT_EQ(button.enabled, c.refusal.isEmpty());
    EXPECT_EQ(sheet.refusal().value_or(QString()), c.refusal);
    if (c.refusal.isEmpty()) continue;
    EXPECT_FALSE(sheet.pressMainButton());
    EXPECT_TRUE(b.vm->showTorrentFiles()) << "the sheet stays up with its reason";
    EXPECT_TRUE(b.vm->downloads().empty());
    // Cancel lowers the sheet, so the next case shows its torrent afresh on the same bench.
    sheet.cancel();
  }
}

TEST(TorrentSheet, StatusSpaceAndSelectionFollowTheFolder) {
  Bench b;
  const QString a = b.torrentFile("a.torrent");
  // Captured by reference, so the query reports whatever value this variable holds at each call.
  qint64 available = 150;
  // Folders that are not directories report no capacity. Any real folder reports `available` free
  // out of 1000.
  TorrentFilesSheet sheet(*b.vm, [&](const QString& folder) -> std::optional<TorrentFilesSheet::VolumeCapacity> {
    if (!QFileInfo(folder).isDir()) return std::nullopt;
    return TorrentFilesSheet::VolumeCapacity{available, 1000};
  });
  b.show(a);
  auto files = b.vm->currentTorrentFiles();
  // The first file is unticked before the sheet appears. appear() re-ticks every file of a new
  // torrent, as the next check shows.
  files[0].isSelected = false;
  b.vm->currentTorrentFiles.set(files);
  QDir().mkpath(b.path("Downloads"));
  sheet.appear();
  EXPECT_EQ(sheet.selectedCount(), 2) << "a new torrent comes up with every file ticked";
  EXPECT_EQ(sheet.selectedSize(), 150);
  EXPECT_EQ(sheet.availableDiskSpace(), 150);
  EXPECT_DOUBLE_EQ(sheet.diskSpacePercentage(), 15.0);
  // The selected 100 + 50 = 150 equals the 150 available, and the space test needs strictly more
  // room, so the button is off.
  EXPECT_FALSE(sheet.hasEnoughSpace()) << "equal is not enough";
  EXPECT_FALSE(sheet.mainButton().enabled);
  // Unticking file 2 (50 bytes) leaves 100 below 150. The call returns true because a file with
  // that index exists.
  ASSERT_TRUE(sheet.setFileSelectedByIndex(2, false));
  EXPECT_TRUE(sheet.hasEnoughSpace());
  EXPECT_TRUE(sheet.mainButton().enabled);
  // With no probe info yet, the summary takes the torrent's base name and sums the listed files.
  EXPECT_EQ(sheet.displayedInfo().name, "a") << "the stand-by summary";
  EXPECT_EQ(sheet.displayedInfo().filesCount, 2);
  EXPECT_EQ(sheet.displayedInfo().totalSize, 150);

  // A folder that does not exist: capacities unknown, no space test, the selection kept.
  sheet.setSavePath("~/nowhere");
  EXPECT_FALSE(sheet.availableDiskSpace().has_value());
  EXPECT_FALSE(sheet.totalDiskSpace().has_value());
  EXPECT_TRUE(sheet.hasEnoughSpace());
  EXPECT_DOUBLE_EQ(sheet.diskSpacePercentage(), 0.0);
  // Only the selection left by the earlier untick remains: file 1 is ticked and file 2 is not.
  EXPECT_EQ(sheet.selectedCount(), 1);

  // A download of this torrent into this very folder text wins over the folder.
  auto existing = managertest::record("a", DownloadItem::Status::paused, DownloadItem::FileType::torrent);
  existing->setUrl(a);
  existing->setSavePath(b.path("Downloads"));
  b.vm->addDownload(existing);
  sheet.setSavePath("~/Downloads");
  EXPECT_EQ(sheet.torrentStatus().kind, Kind::newTorrent) << "\"~/Downloads\" is another text";
  sheet.setSavePath(b.path("Downloads"));
  EXPECT_EQ(sheet.torrentStatus().kind, Kind::existingDownload);
  EXPECT_EQ(sheet.mainButton().label, "Resume");
  // The resume action works on the existing record, so no record is added and the sheet closes.
  sheet.handleAction(sheet.mainButton().action);
  b.clock->runPending();
  EXPECT_EQ(b.vm->downloads().size(), 1u) << "resumed, not added";
  EXPECT_TRUE(sheet.isDismissed());

  // No files listed: the stand-by total is 1 MiB and Add is disabled; Cancel leaves the state.
  TorrentFilesSheet empty(*b.vm, TorrentFilesSheet::systemVolumeQuery());
  b.show(a, {});
  empty.appear();
  // With no files listed, the total is a fixed 1048576 bytes, and the button stays off because
  // nothing is ticked.
  EXPECT_EQ(empty.totalSize(), 1048576);
  EXPECT_FALSE(empty.mainButton().enabled);
  // Cancel lowers the sheet but keeps the pending URL.
  empty.cancel();
  EXPECT_FALSE(b.vm->showTorrentFiles());
  EXPECT_EQ(b.vm->pendingTorrentURL(), a);
}

namespace {

// A stand-in for the tool: its listing is the torrent's ".listing" file; its probe prints the
// torrent's ".probe" file (when there is one) and then waits to be ended. Every run is logged.
struct FakeTool {
  // The shell script loops to put its last argument, the torrent path, in `last` and appends
  // LC_ALL and all arguments to the log. A listing prints "<torrent>.listing". A probe prints
  // "<torrent>.probe" if present, then, unless "<torrent>.quick" exists, becomes a 600-second
  // sleep that only a kill ends early.
  explicit FakeTool(const QString& folder) : path(folder + "/fake-tool"), log(folder + "/runs.log") {
    write(path,
          "#!/bin/sh\nfor last; do :; done\necho \"LC_ALL=$LC_ALL $*\" >> '" + log.toUtf8() +
              "'\ncase \"$*\" in\n  *--show-files=true*) cat \"$last.listing\" ;;\n"
              "  *--dry-run=true*) cat \"$last.probe\" 2>/dev/null; [ -f \"$last.quick\" ] || exec sleep 600 ;;\nesac\n");
    // Only the owner may run it, which is enough for the process that writes it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  // Returns one entry per run, or an empty list while no run has been logged.
  QStringList runs() const {
    QFile file(log);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
  }
  QString path;
  QString log;
};

struct ReaderBench : Bench {
  // The tool sits at the bench folder's root, and the reader is handed the view model, the shared
  // child processes, the bench clock and a locator for the script.
  ReaderBench()
      : tool(path("")),
        reader(*vm, platform::ChildProcesses::shared(), *clock, [this] { return std::optional<QString>(tool.path); }) {}
  // Sleeping probes would outlive the bench, so every child is killed and awaited within
  // eventually's limit.
  ~ReaderBench() override {
    platform::ChildProcesses::shared().stopAll(SIGKILL, 0);
    eventually([] { return platform::ChildProcesses::shared().runningChildren().empty(); });
  }
  // A torrent file with its listing of `names` (1 byte each).
  QString torrent(const QString& name, const QStringList& names) {
    const QString file = torrentFile(name + ".torrent");
    QByteArray table = "Files:\nidx|path/length\n===+===\n";
    for (int i = 0; i < names.size(); ++i) {
      table += QByteArray::number(i + 1) + "|./" + names[i].toUtf8() + "\n   |1B (1)\n---+---\n";
    }
    write(file + ".listing", table);
    return file;
  }
  bool probesRunning() const { return !platform::ChildProcesses::shared().runningChildren().empty(); }
  FakeTool tool;
  TorrentFileReader reader;
};

}  // namespace

TEST(TorrentReading, FilesAtOnceComeUpOneSheetAfterTheOtherAndAProbeEndsAfterItsTime) {
  ReaderBench b;
  const QString first = b.torrent("first", {"one.bin", "two.bin"});
  const QString second = b.torrent("second", {"three.bin"});
  // The first probe has no quick file and keeps running. The second exits as soon as it has
  // printed its counts.
  write(first + ".probe", "[#1 0B/2B(0%) CN:9 SD:9]\n");
  write(second + ".probe", "[#2 0B/1B(0%) CN:2 SD:3]\n");
  write(second + ".quick", "");
  b.reader.read({first, second});
  ASSERT_TRUE(eventually([&] { return b.vm->showTorrentFiles(); }));
  EXPECT_EQ(b.vm->pendingTorrentURL(), first);
  ASSERT_EQ(b.vm->currentTorrentFiles().size(), 2u);
  EXPECT_EQ(b.vm->currentTorrentFiles()[1].name, "two.bin");
  // The second file waits in the queue while the first sheet is up, and no info exists until the
  // first probe ends.
  EXPECT_EQ(b.reader.waiting(), 1u);
  EXPECT_FALSE(b.vm->currentTorrentInfo().has_value()) << "the probe runs until its time is up";

  // The first sheet closes while its probe still runs: the second file is read.
  b.vm->showTorrentFiles.set(false);
  EXPECT_EQ(b.vm->pendingTorrentURL(), second);
  EXPECT_TRUE(b.vm->currentTorrentFiles().empty());
  EXPECT_FALSE(b.vm->currentTorrentInfo().has_value());
  ASSERT_TRUE(eventually([&] { return b.vm->showTorrentFiles() && b.vm->currentTorrentInfo().has_value(); }));
  EXPECT_EQ(b.vm->currentTorrentInfo()->name, "second");
  EXPECT_EQ(b.vm->currentTorrentInfo()->peersCount, 2);
  EXPECT_EQ(b.vm->currentTorrentInfo()->seedsCount, 3);
  EXPECT_EQ(b.vm->currentTorrentInfo()->filesCount, 1);
  EXPECT_EQ(b.reader.waiting(), 0u);

  // The first probe's time comes: it is ended, and its counts are no longer wanted.
  ASSERT_TRUE(b.probesRunning());
  // Advancing the clock by the probe's time fires the first probe's timer, and the reader ends
  // that process.
  b.clock->advance(TorrentFileReader::kProbeMs);
  ASSERT_TRUE(eventually([&] { return !b.probesRunning(); }));
  QCoreApplication::processEvents();
  // The ended probe's CN:9 SD:9 does not replace the second torrent's counts.
  EXPECT_EQ(b.vm->currentTorrentInfo()->name, "second");
  EXPECT_EQ(b.vm->currentTorrentInfo()->peersCount, 2);

  const QStringList runs = b.tool.runs();
  // Each of the two files runs a listing and a probe, giving four runs. Each run is logged with
  // LC_ALL=C in its environment.
  ASSERT_EQ(runs.size(), 4);
  EXPECT_EQ(runs[0], "LC_ALL=C --no-conf=true --show-files=true " + first);
}

TEST(TorrentReading, AProbeThatPrintsNothingEndsWithNoPeersAndNoSeeds) {
  ReaderBench b;
  // With no names, the listing holds only its header, and with no quick file the probe sleeps.
  const QString quiet = b.torrent("quiet", {});
  b.reader.read({quiet});
  ASSERT_TRUE(eventually([&] { return b.vm->showTorrentFiles() && b.probesRunning(); }));
  EXPECT_TRUE(b.vm->currentTorrentFiles().empty()) << "an empty list still opens the sheet";
  // One millisecond short of the probe time, the probe is still running. The final millisecond
  // ends it.
  b.clock->advance(TorrentFileReader::kProbeMs - 1);
  QCoreApplication::processEvents();
  EXPECT_TRUE(b.probesRunning());
  b.clock->advance(1);
  ASSERT_TRUE(eventually([&] { return b.vm->currentTorrentInfo().has_value(); }));
  EXPECT_EQ(b.vm->currentTorrentInfo()->peersCount, 0);
  EXPECT_EQ(b.vm->currentTorrentInfo()->seedsCount, 0);
  // With nothing printed and no files, the info holds zero peers, zero seeds and a zero total.
  EXPECT_EQ(b.vm->currentTorrentInfo()->totalSize, 0);
}

// What the tool lists reaches the sheet whole: every file with its number and name, the count and
// the total (held at the largest count rather than wrapping round), and the files left ticked
// reach the tool's selection and the record's size.
TEST(TorrentReading, EveryListedFileReachesTheSheetTheTotalAndTheSelection) {
  // Three files of kHuge sum to 1.2e19, beyond kMost (about 9.22e18), so the total stops at kMost.
  // Unticking b leaves 2 × kHuge = 8e18, which fits. In the last case, 4e18 + 9e18 also stops at
  // kMost, and with every file ticked no select argument is made.
  constexpr qint64 kHuge = 4'000'000'000'000'000'000;
  constexpr qint64 kMost = std::numeric_limits<qint64>::max();
  struct Case {
    const char* name;
    QByteArray listing;
    std::vector<Listed> files;
    qint64 total;
    std::vector<qint64> unticked;
    qint64 selectedSize;
    std::optional<QString> select;
  };
  const std::vector<Case> cases{
      {"names that hold the table's marks",
       "Files:\nidx|path/length\n===+===\n  1|./m/a.bin\n   |10B (10)\n---+---\n  2|./x===y.txt\n   |20B (20)\n---+---\n"
       "  3|./m/c./d.txt\n   |30B (30)\n---+---\n  4|./idx|path/length\n   |40B (40)\n---+---\n",
       {{1, "m/a.bin", 10}, {2, "x===y.txt", 20}, {3, "m/c./d.txt", 30}, {4, "idx|path/length", 40}}, 100, {1}, 90,
       "--select-file=2,3,4"},
      {"sizes that sum beyond 64 bits",
       "idx|path/length\n 1|./a\n  |(4,000,000,000,000,000,000)\n 2|./b\n  |(4,000,000,000,000,000,000)\n"
       " 3|./c\n  |(4,000,000,000,000,000,000)\n",
       {{1, "a", kHuge}, {2, "b", kHuge}, {3, "c", kHuge}}, kMost, {2}, 2 * kHuge, "--select-file=1,3"},
      {"every file ticked", "idx|path/length\n 1|./a\n  |(4,000,000,000,000,000,000)\n 2|./b\n  |(9,000,000,000,000,000,000)\n",
       {{1, "a", kHuge}, {2, "b", 9'000'000'000'000'000'000}}, kMost, {}, kMost, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderBench b;
    const QString file = b.torrentFile("listed.torrent");
    write(file + ".listing", c.listing);
    // The quick file makes the probe exit once it has printed, so the info arrives without
    // advancing the clock.
    write(file + ".quick", "");
    b.reader.read({file});
    ASSERT_TRUE(eventually([&] { return b.vm->showTorrentFiles() && b.vm->currentTorrentInfo().has_value(); }));
    std::vector<Listed> files;
    for (const auto& f : b.vm->currentTorrentFiles()) files.push_back({f.index, f.name, f.size});
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(b.vm->currentTorrentInfo()->filesCount, static_cast<qint64>(c.files.size()));
    EXPECT_EQ(b.vm->currentTorrentInfo()->totalSize, c.total);

    // The sheet is made after the info arrives, and appear() ticks every listed file.
    TorrentFilesSheet sheet(*b.vm, [](const QString&) { return std::nullopt; });
    sheet.appear();
    EXPECT_EQ(sheet.selectedCount(), static_cast<qint64>(c.files.size()));
    EXPECT_EQ(sheet.totalSize(), c.total);
    for (qint64 index : c.unticked) ASSERT_TRUE(sheet.setFileSelectedByIndex(index, false));
    EXPECT_EQ(sheet.selectedSize(), c.selectedSize);
    ASSERT_TRUE(sheet.pressMainButton());
    b.clock->runPending();
    ASSERT_EQ(b.vm->downloads().size(), 1u);
    const auto item = b.vm->downloads().front();
    EXPECT_EQ(item->fileSize(), c.selectedSize);
    // Kept indices become "--select-file=" joined by commas. An absent selection, meaning all
    // files, gives no argument.
    EXPECT_EQ(torrent::selectFileArgument(item->selectedFileIndices()), c.select);
  }
}
