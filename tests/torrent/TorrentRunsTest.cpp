// Torrent downloads run by the program (the headless harness) with the real tool, the program, the
// tool and the web seed all inside one user and network namespace with nothing but loopback.
#include "HarnessClient.h"
#include "ProcessDecoys.h"
#include "TempHome.h"
#include "TestBody.h"
#include "TorrentTestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <set>

#include <unistd.h>

using namespace torrenttest;
using testsupport::HarnessClient;

namespace {

// The piece size is 32768 bytes, and every file below is a whole number of pieces.
constexpr int kPiece = 32768;
// A bound against a hung run, never an expected duration.
constexpr double kBoundSeconds = 120;

// Whether a process exists and has not ended (a zombie has ended).
bool alive(qint64 pid) {
  // Signal 0 checks only whether the process exists and may be signalled, without sending
  // anything. The state letter is read after the last ')' because a process name may itself
  // contain ')'.
  if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  // The state is the one character after ") "; "Z" marks a zombie. A stat text with no ')' counts
  // as alive.
  return close < 0 || text.mid(close + 2, 1) != "Z";
}

// The running children of `parent` whose process name is `name`.
std::set<qint64> childrenNamed(qint64 parent, const QByteArray& name) {
  // Scans the numeric entries of /proc and skips processes that vanish before their stat file can
  // be read. The name lies between the first '(' and the last ')'.
  std::set<qint64> found;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
    if (open < 0 || close < open) continue;
    const QList<QByteArray> rest = text.mid(close + 2).split(' ');
    if (rest.size() < 2 || rest[0] == "Z") continue;
    // After the name come the state and then the parent's pid: for "123 (aria2c) S 100 ...",
    // rest[0] is "S" and rest[1] is "100".
    if (text.mid(open + 1, close - open - 1) == name && rest[1].toLongLong() == parent) found.insert(pid);
  }
  return found;
}

// Polls `holds` until it is true or the bound passes (a bound, not a timing).
bool eventually(const std::function<bool()>& holds, double seconds = kBoundSeconds) {
  // The condition is checked before each 50 ms sleep, so a condition that already holds returns at
  // once, and false comes back only once the deadline has passed with it still failing.
  QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
  while (!holds()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
  return true;
}

class TorrentRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!realTool()) GTEST_SKIP() << "aria2c is not installed (scripts/setup installs it)";
    if (auto why = loopbackNamespaceUnavailable()) {
      GTEST_SKIP() << "no loopback-only network namespace can be made here: " << why->toStdString();
    }
  }

  QString home() const { return QString::fromStdString(dir_.path()); }
  QString path(const QString& relative) const { return home() + "/" + relative; }
  void write(const QString& relative, const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    QFile file(path(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QByteArray read(const QString& relative) const {
    QFile file(path(relative));
    // A file that is missing or cannot be opened reads as empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // A torrent "torrents/<name>.torrent" of `files` in the folder `name`, served by the seed.
  QString torrent(const QString& name, const std::vector<SeedFile>& files) {
    const QString seedUrl = QString("http://127.0.0.1:%1/seed/").arg(kSeedPort);
    write("torrents/" + name + ".torrent", webSeededTorrent(name, files, kPiece, seedUrl));
    for (const SeedFile& f : files) seed_.resources << QString("/seed/%1/%2=%3:%4").arg(name, f.name).arg(f.size).arg(f.seed);
    return path("torrents/" + name + ".torrent");
  }

  // The harness inside the namespace, beside the seed (at `rate` bytes per second per answer).
  HarnessClient& start(uint64_t rate) {
    seed_.rate = rate;
    harness_ = std::make_unique<HarnessClient>(home());
    // The seed's readiness path "seed-ready" is also the base of the "seed-ready.log" that
    // servedBodyBytes reads later.
    harness_->setLauncher(loopbackLauncher(seed_, path("seed-ready")));
    EXPECT_TRUE(harness_->start());
    return *harness_;
  }

  QString add(const QString& torrentPath, const QString& savePath, const QJsonArray& selection = {},
              bool redownload = false) {
    // selectedFileIndices and redownload are sent only when set. A refused add leaves a failed
    // expectation and an empty id.
    QJsonObject command{{"cmd", "addTorrent"}, {"torrent", torrentPath}, {"savePath", savePath}};
    if (!selection.isEmpty()) command["selectedFileIndices"] = selection;
    if (redownload) command["redownload"] = true;
    const auto answer = harness_->send(command);
    EXPECT_TRUE(answer && answer->value("ok").toBool()) << (answer ? QJsonDocument(*answer).toJson().toStdString() : "");
    return answer ? answer->value("id").toString() : QString();
  }

  QJsonObject record(const QString& id) {
    const auto answer = harness_->send({{"cmd", "record"}, {"id", id}});
    return answer ? *answer : QJsonObject();
  }
  qint64 toolPid(const QString& id) { return static_cast<qint64>(record(id).value("toolPid").toDouble(0)); }
  qint64 harnessPid() {
    const auto answer = harness_->send({{"cmd", "state"}});
    return answer ? static_cast<qint64>(answer->value("pid").toDouble()) : 0;
  }
  QString status(const QString& id) { return record(id).value("record").toObject().value("status").toString(); }
  // Waits until the record's tool has written some of the download (its readout shows progress).
  bool progressShown(const QString& id) {
    // The progress must lie strictly between 0 and 1 while the status is "Downloading", so a run
    // that jumps straight to done does not count as progress shown.
    return eventually([&] {
      const QJsonObject r = record(id).value("record").toObject();
      const double progress = r.value("progress").toDouble();
      return r.value("status").toString() == "Downloading" && progress > 0 && progress < 1;
    });
  }
  int storedTotalDownloads() {
    // The counter is read from the stored statistics in the test home; with no stored document it
    // reads as 0.
    const auto stats = testsupport::storedDocument(home(), "downloadStatistics");
    return stats ? stats->toObject().value("totalDownloads").toInt() : 0;
  }
  QStringList storedStatuses() {
    QStringList statuses;
    const auto list = testsupport::storedDocument(home(), "downloadItems");
    if (list) {
      for (const QJsonValue& v : list->toArray()) statuses << v.toObject().value("status").toString();
    }
    return statuses;
  }
  std::string bodyHash(const SeedFile& f) const { return testsupport::BodySha256Hex(f.seed, f.size); }
  std::string fileHash(const QString& relative) const { return testsupport::FileSha256Hex(path(relative).toStdString()); }

  testsupport::TempDir dir_;
  WebSeed seed_;
  std::unique_ptr<HarnessClient> harness_;
};

}  // namespace

TEST_F(TorrentRuns, ATorrentCompletesWithItsBytesCountedOnceAndShowsProgressOnTheWay) {
  // Two files of 8 × 32768 = 262144 bytes each, served at 64 KiB per second per answer, so the
  // download spans several readouts.
  const std::vector<SeedFile> files{{"a.bin", 8 * kPiece, 11}, {"b.bin", 8 * kPiece, 12}};
  const QString file = torrent("album", files);
  HarnessClient& harness = start(64 * 1024);
  const QString id = add(file, "~/Media");
  ASSERT_FALSE(id.isEmpty());
  EXPECT_NE(toolPid(id), 0);
  EXPECT_TRUE(progressShown(id)) << "the readout moves the record while the tool runs";
  ASSERT_TRUE(harness.waitFor(id, "Completed", kBoundSeconds));
  // The progress follows on a later turn of the program's main queue.
  EXPECT_TRUE(eventually([&] { return record(id).value("record").toObject().value("progress").toDouble() == 1.0; }));
  EXPECT_EQ(record(id).value("record").toObject().value("downloadSpeed").toString(), "Complete");
  EXPECT_TRUE(record(id).value("toolPid").isNull());
  for (const SeedFile& f : files) EXPECT_EQ(fileHash("Media/album/" + f.name), bodyHash(f)) << f.name.toStdString();
  EXPECT_EQ(harness.quit(), 0);
  // One completed torrent of two files is counted as exactly one download after the program quits.
  EXPECT_EQ(storedTotalDownloads(), 1);
}

TEST_F(TorrentRuns, PauseLeavesNoToolAndResumeContinuesWithTheSelection) {
  const std::vector<SeedFile> files{{"a.bin", 16 * kPiece, 21}, {"b.bin", 4 * kPiece, 22}, {"c.bin", 16 * kPiece, 23}};
  const QString file = torrent("set", files);
  HarnessClient& harness = start(96 * 1024);
  // Indices 1 and 3 select a.bin and c.bin and leave out b.bin.
  const QString id = add(file, "~/Media", QJsonArray{1, 3});
  ASSERT_TRUE(progressShown(id));
  const qint64 first = toolPid(id);
  ASSERT_TRUE(harness.command("pause", id));
  EXPECT_EQ(status(id), "Paused");
  // Both must be true: the process has ended, and the record no longer names a tool.
  EXPECT_TRUE(eventually([&] { return !alive(first) && record(id).value("toolPid").isNull(); }))
      << "the paused run's tool is gone";

  ASSERT_TRUE(harness.command("resume", id));
  ASSERT_TRUE(harness.waitFor(id, "Completed", kBoundSeconds));
  EXPECT_EQ(fileHash("Media/set/a.bin"), bodyHash(files[0]));
  EXPECT_EQ(fileHash("Media/set/c.bin"), bodyHash(files[2]));
  EXPECT_FALSE(QFileInfo::exists(path("Media/set/b.bin"))) << "the resume kept the selection";
  EXPECT_EQ(harness.quit(), 0);
  // The resume continued from the tool's control file instead of starting over.
  const uint64_t selected = files[0].size + files[2].size;
  // The two selected files come to 16 × 32768 × 2 = 1048576 bytes, so the bound is 1572864. That
  // bound leaves room for some pieces served twice, but not for the whole selection again after a
  // large part came in before the pause.
  EXPECT_LT(servedBodyBytes(path("seed-ready.log")), selected * 3 / 2);
}

TEST_F(TorrentRuns, StopEndsOnlyItsOwnRunEvenFrozenAndQuitLeavesNoToolNorFailure) {
  // The decoys are processes the program did not start; they must survive both a stop and a quit.
  testsupport::ProcessDecoys decoys(dir_.path());
  ASSERT_TRUE(decoys.allAlive());
  const QString one = torrent("one", {{"x.bin", 64 * kPiece, 31}});
  const QString two = torrent("two", {{"y.bin", 64 * kPiece, 32}});
  // At 16 KiB per second per answer, the 64-piece files (2 MiB each) keep both runs busy while the
  // stop is tested.
  HarnessClient& harness = start(16 * 1024);
  const QString a = add(one, "~/Media");
  const QString b = add(two, "~/Media");
  ASSERT_TRUE(progressShown(a));
  ASSERT_TRUE(progressShown(b));
  const qint64 toolA = toolPid(a), toolB = toolPid(b);
  ASSERT_NE(toolA, 0);
  ASSERT_NE(toolB, 0);

  // A frozen tool ignores its terminate request: the kill after the grace ends it.
  ASSERT_EQ(::kill(static_cast<pid_t>(toolA), SIGSTOP), 0);
  // The stop is sent while the tool is stopped with SIGSTOP, so only the later kill can end it.
  ASSERT_TRUE(harness.command("stop", a));
  EXPECT_TRUE(harness.send({{"cmd", "state"}}).has_value()) << "the window's thread answers meanwhile";
  EXPECT_TRUE(eventually([&] { return !alive(toolA); })) << "the frozen tool was killed";
  EXPECT_EQ(status(a), "Paused");
  EXPECT_EQ(toolPid(b), toolB) << "the other torrent's run goes on";
  EXPECT_TRUE(alive(toolB));
  EXPECT_EQ(status(b), "Downloading");
  EXPECT_TRUE(decoys.allAlive()) << "a stop touches no process the program did not start";

  EXPECT_EQ(harness.quit(), 0);
  EXPECT_TRUE(eventually([&] { return !alive(toolB); }));
  EXPECT_TRUE(decoys.allAlive()) << "quit touches no process the program did not start";
  // After quit, both records are stored, and neither the killed run nor the run ended by quit is
  // saved as failed.
  const QStringList statuses = storedStatuses();
  EXPECT_EQ(statuses.size(), 2);
  EXPECT_FALSE(statuses.contains("Failed")) << statuses.join(",").toStdString();
}

TEST_F(TorrentRuns, RestartAndALostConnectionNeverShowTwoToolsForOneRecord) {
  const std::vector<SeedFile> files{{"r.bin", 24 * kPiece, 41}};
  const QString file = torrent("again", files);
  HarnessClient& harness = start(64 * 1024);
  const QString id = add(file, "~/Media");
  ASSERT_TRUE(progressShown(id));
  const qint64 program = harnessPid();
  ASSERT_NE(program, 0);

  // Watches the program's tool children until the record has a new run; never two at once.
  size_t most = 0;
  // `most` keeps the largest number of aria2c children of the program seen at any poll, until the
  // record shows a run other than `old`.
  auto watchUntilNewRun = [&](qint64 old) {
    return eventually([&] {
      most = std::max(most, childrenNamed(program, "aria2c").size());
      const qint64 now = toolPid(id);
      return now != 0 && now != old;
    });
  };
  qint64 run = toolPid(id);
  ASSERT_TRUE(harness.command("restart", id));
  EXPECT_TRUE(watchUntilNewRun(run)) << "the restart launched a new run";
  run = toolPid(id);
  ASSERT_TRUE(harness.send({{"cmd", "connectivity"}, {"online", false}}).has_value());
  // Going offline and then online again is what makes the program relaunch this torrent.
  ASSERT_TRUE(harness.send({{"cmd", "connectivity"}, {"online", true}}).has_value());
  EXPECT_TRUE(watchUntilNewRun(run)) << "the return of the connection relaunched the torrent";
  // At no poll, across both the restart and the relaunch, did the program have two tools running
  // at once.
  EXPECT_EQ(most, 1u);

  ASSERT_TRUE(harness.waitFor(id, "Completed", kBoundSeconds));
  EXPECT_EQ(fileHash("Media/again/r.bin"), bodyHash(files[0]));
  EXPECT_EQ(harness.quit(), 0);
  EXPECT_EQ(storedTotalDownloads(), 1);
}

TEST_F(TorrentRuns, AProgramKilledOutrightLeavesNoTool) {
  const QString file = torrent("orphan", {{"o.bin", 64 * kPiece, 51}});
  start(16 * 1024);
  const QString id = add(file, "~/Media");
  ASSERT_TRUE(progressShown(id));
  const qint64 tool = toolPid(id);
  const qint64 program = harnessPid();
  ASSERT_NE(tool, 0);
  // SIGKILL gives the program no chance to end its tool itself.
  ASSERT_EQ(::kill(static_cast<pid_t>(program), SIGKILL), 0);
  EXPECT_TRUE(eventually([&] { return !alive(tool); })) << "the parent-death signal ended the tool";
}

TEST_F(TorrentRuns, AUsersFilesAreNeverWrittenOver) {
  const std::vector<SeedFile> files{{"a.bin", 4 * kPiece, 61}, {"b.bin", 4 * kPiece, 62}};
  const QString file = torrent("mine", files);
  // Files of the user already sit where the torrent would write: a.bin under Media, and b.bin
  // under Other.
  write("Media/mine/a.bin", "the user's own a");
  write("Other/mine/b.bin", "the user's own b");
  HarnessClient& harness = start(256 * 1024);

  // An ordinary start over a user's file of the torrent's name: the file stays as it was.
  const QString first = add(file, "~/Media");
  // The ordinary add fails the record rather than writing over the user's a.bin.
  ASSERT_TRUE(harness.waitFor(first, "Failed", kBoundSeconds)) << status(first).toStdString();
  EXPECT_EQ(read("Media/mine/a.bin"), "the user's own a");

  // A re-download of file 1 writes file 1 and leaves the unselected file 2 alone.
  const QString second = add(file, "~/Other", QJsonArray{1}, /*redownload=*/true);
  ASSERT_TRUE(harness.waitFor(second, "Completed", kBoundSeconds));
  EXPECT_EQ(fileHash("Other/mine/a.bin"), bodyHash(files[0]));
  EXPECT_EQ(read("Other/mine/b.bin"), "the user's own b");
  EXPECT_EQ(harness.quit(), 0);
}

TEST_F(TorrentRuns, LaunchChecksFailARecordBeforeAnyProcessAndAMovedTorrentIsFoundInDownloads) {
  const std::vector<SeedFile> files{{"m.bin", 4 * kPiece, 71}};
  const QString blocked = torrent("blocked", files);
  const QString moved = torrent("moved", files);
  // A plain file named "afile" makes the folder ~/afile/inside impossible to create.
  write("afile", "a file where a folder would go");
  HarnessClient& harness = start(256 * 1024);

  // The save folder cannot be made: failed, and no tool ever ran for it.
  const QString first = add(blocked, "~/afile/inside");
  // This is checked right after the add, before the record's failure is awaited.
  EXPECT_TRUE(record(first).value("toolPid").isNull());
  ASSERT_TRUE(harness.waitFor(first, "Failed", kBoundSeconds)) << status(first).toStdString();

  // A torrent file moved into the Downloads folder is found there at the next launch.
  const QString second = add(moved, "~/Media");
  // The run is paused first, so the file is moved between two launches.
  ASSERT_TRUE(harness.command("pause", second));
  ASSERT_TRUE(QDir().mkpath(path("Downloads")));
  ASSERT_TRUE(QFile::rename(moved, path("Downloads/moved.torrent")));
  ASSERT_TRUE(harness.command("resume", second));
  ASSERT_TRUE(harness.waitFor(second, "Completed", kBoundSeconds)) << status(second).toStdString();
  // The record's url now points at the torrent file's new place in Downloads.
  EXPECT_EQ(record(second).value("record").toObject().value("url").toString(), path("Downloads/moved.torrent"));
  EXPECT_EQ(fileHash("Media/moved/m.bin"), bodyHash(files[0]));

  // Gone from both places: the launch fails the record.
  ASSERT_TRUE(QFile::remove(path("Downloads/moved.torrent")));
  ASSERT_TRUE(harness.command("restart", second));
  ASSERT_TRUE(harness.waitFor(second, "Failed", kBoundSeconds)) << status(second).toStdString();
  EXPECT_TRUE(record(second).value("toolPid").isNull());
  EXPECT_EQ(harness.quit(), 0);
}

// Two torrents handed over at once come up one sheet after the other; the main button adds each,
// and their files arrive.
TEST_F(TorrentRuns, TorrentsOpenedTogetherAreAddedFromOneSheetEach) {
  const std::vector<SeedFile> first{{"a.bin", 4 * kPiece, 31}, {"b.bin", 2 * kPiece, 32}};
  const std::vector<SeedFile> second{{"c.bin", 3 * kPiece, 33}};
  const QString one = torrent("first", first);
  const QString two = torrent("second", second);
  // Every torrent has been declared by this point, so the seed serves both.
  HarnessClient& harness = start(0);
  QDir().mkpath(path("Media"));
  // With no answer, the sheet reads as an empty object, whose "shown" value is false.
  const auto sheet = [&] { return harness.send({{"cmd", "torrentSheet"}}).value_or(QJsonObject()); };
  const auto shownWith = [&](const QString& file) {
    return eventually([&] {
      const QJsonObject s = sheet();
      return s.value("shown").toBool() && s.value("torrent").toString() == file;
    });
  };
  const auto answer = harness.send({{"cmd", "openTorrents"}, {"paths", QJsonArray{one, two}}});
  ASSERT_TRUE(answer && answer->value("ok").toBool());

  ASSERT_TRUE(shownWith(one));
  QJsonObject s = sheet();
  // The first sheet is up and one torrent waits behind it.
  EXPECT_EQ(s.value("waiting").toInt(), 1);
  ASSERT_EQ(s.value("files").toArray().size(), 2);
  EXPECT_EQ(s.value("files").toArray()[0].toObject().value("name").toString(), "first/a.bin");
  EXPECT_EQ(s.value("status").toString(), "new");
  // Until it is changed, the sheet offers "~/Downloads" as the save folder.
  EXPECT_EQ(s.value("savePath").toString(), "~/Downloads");
  // Media was created above, so the sheet can report free space for that folder.
  ASSERT_TRUE(harness.send({{"cmd", "torrentSheetSet"}, {"savePath", path("Media")}})->value("ok").toBool());
  s = sheet();
  EXPECT_EQ(s.value("savePath").toString(), path("Media"));
  EXPECT_TRUE(s.value("availableSpace").toDouble() > 0);
  EXPECT_EQ(s.value("button").toObject().value("label").toString(), "Add");
  ASSERT_TRUE(harness.send({{"cmd", "torrentSheetAction"}, {"action", "main"}})->value("ok").toBool());

  ASSERT_TRUE(shownWith(two));
  EXPECT_EQ(sheet().value("waiting").toInt(), 0);
  ASSERT_TRUE(harness.send({{"cmd", "torrentSheetSet"}, {"savePath", path("Media")}})->value("ok").toBool());
  ASSERT_TRUE(harness.send({{"cmd", "torrentSheetAction"}, {"action", "main"}})->value("ok").toBool());
  // Both sheets have been used, so no sheet is shown and the main action is refused.
  EXPECT_FALSE(sheet().value("shown").toBool());
  EXPECT_FALSE(harness.send({{"cmd", "torrentSheetAction"}, {"action", "main"}})->value("ok").toBool())
      << "no sheet, no button";

  // One record for each sheet's Add: two in all.
  const QJsonArray records = harness.list();
  ASSERT_EQ(records.size(), 2);
  for (const QJsonValue& r : records) {
    const QString id = r.toObject().value("id").toString();
    EXPECT_TRUE(harness.waitFor(id, "Completed", kBoundSeconds)) << id.toStdString();
  }
  for (const SeedFile& f : first) EXPECT_EQ(fileHash("Media/first/" + f.name), bodyHash(f)) << f.name.toStdString();
  for (const SeedFile& f : second) EXPECT_EQ(fileHash("Media/second/" + f.name), bodyHash(f)) << f.name.toStdString();
  EXPECT_EQ(harness.quit(), 0);
}
