// Pause, resume, stop, restart, delete, bulk actions, waiting downloads and connectivity.
#include "manager/DownloadManagerViewModel.h"

#include "HarnessClient.h"
#include "ManagerTestSupport.h"
#include "ProcessDecoys.h"
#include "TempHome.h"
#include "TestServer.h"
#include "app/NotificationManager.h"
#include "app/PerformanceManager.h"
#include "app/Program.h"
#include "QtTestSupport.h"

#include <QDeadlineTimer>
#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using manager::DownloadManagerViewModel;
using model::DownloadItem;
using Status = DownloadItem::Status;
using testsupport::HarnessClient;

namespace {

// 3 << 20 is 3145728 bytes (3 MiB). At 300000 bytes/s per connection, a transfer lasts long enough
// to pause or stop it partway.
constexpr uint64_t kSize = 3 << 20;

// dir is declared before harness, so it is built first and its path already exists when the
// harness is constructed with it as the home directory.
class ControlHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(harness.start());
  }
  QString home() const { return QString::fromStdString(dir.path()); }
  QString save() const { return home() + "/dl"; }
  // The engine keeps its part and resume-state files in this folder under the home directory.
  QString tempFolder() const { return home() + "/.local/share/Dravolin/.temp"; }
  // A throttled resource: 3 MiB at 300 kB/s per connection.
  QString add(const std::string& path, int seed) {
    // The seed picks the body bytes, so the saved file can be checked against BodySha256Hex(seed,
    // kSize). rate throttles each connection.
    return harness.add(QString::fromStdString(server.Url(path + "?size=" + std::to_string(kSize) + "&seed=" +
                                                         std::to_string(seed) + "&rate=300000")),
                       {}, save());
  }
  double progressOf(const QString& id) { return harness.record(id)->value("progress").toDouble(); }
  // Polls the record every 50 ms until progress reaches the threshold. The 180 s bound only ends a
  // test that would otherwise hang.
  bool waitProgress(const QString& id, double atLeast) {
    const QDeadlineTimer patience(180000);  // a bound for a test gone wrong only
    while (!patience.hasExpired()) {
      if (progressOf(id) >= atLeast) return true;
      QThread::msleep(50);
    }
    return false;
  }
  uint64_t bytesServed(const std::string& path) {
    uint64_t total = 0;
    // Sums the bytes sent across every logged request for the path, so parallel segments and
    // retries are all counted.
    for (const auto& r : server.RequestsFor(path)) total += r.bytesServed;
    return total;
  }
  std::string sha(const QString& name) { return testsupport::FileSha256Hex((save() + "/" + name).toStdString()); }

  testsupport::TempDir dir;
  testsupport::TestServer server;
  HarnessClient harness{QString::fromStdString(dir.path())};
};

}  // namespace

TEST_F(ControlHarnessTest, PauseThenResumeContinuesWhereItStopped) {
  const QString id = add("/p.bin", 21);
  ASSERT_TRUE(waitProgress(id, 0.2));
  ASSERT_TRUE(harness.command("pause", id));
  ASSERT_TRUE(harness.waitFor(id, "Paused", 10));
  const auto paused = harness.record(id);
  EXPECT_TRUE(paused->value("wasManuallyPaused").toBool());
  const size_t requestsAtPause = server.RequestsFor("/p.bin").size();
  const uint64_t servedAtPause = bytesServed("/p.bin");
  // 600 ms of quiet with no new requests shows the pause stopped fetching, not just the progress
  // display.
  QThread::msleep(600);
  EXPECT_EQ(server.RequestsFor("/p.bin").size(), requestsAtPause) << "nothing is fetched while paused";

  ASSERT_TRUE(harness.command("resume", id));
  ASSERT_TRUE(harness.waitFor(id, "Completed", 60));
  EXPECT_EQ(sha("p.bin"), testsupport::BodySha256Hex(21, kSize));
  const auto all = server.RequestsFor("/p.bin");
  ASSERT_GT(all.size(), requestsAtPause);
  for (size_t i = requestsAtPause; i < all.size(); ++i) {
    // An unranged request after the resume is the probe. Every ranged one must start past byte 0,
    // where a segment left off.
    if (!all[i].hasRange) continue;  // the probe
    EXPECT_GT(all[i].rangeStart, 0) << "request " << i << " after the resume starts where a segment stopped";
  }
  // The bound allows half of the bytes served before the pause to be fetched again, for example
  // data in flight but never saved. If 1 MiB was served at pause, the resume may fetch at most 3
  // MiB - 0.5 MiB = 2.5 MiB.
  EXPECT_LE(bytesServed("/p.bin") - servedAtPause, kSize - servedAtPause / 2) << "bytes are not fetched again";
}

TEST_F(ControlHarnessTest, StopEndsTheTransfer) {
  const QString id = add("/s.bin", 22);
  ASSERT_TRUE(waitProgress(id, 0.1));
  ASSERT_TRUE(harness.command("stop", id));
  const auto stopped = harness.record(id);
  // Stop reports the status Paused, and the speed text "Stopped" tells it apart from a pause.
  EXPECT_EQ(stopped->value("status").toString(), "Paused");
  EXPECT_EQ(stopped->value("downloadSpeed").toString(), "Stopped");
  const size_t requests = server.RequestsFor("/s.bin").size();
  const uint64_t served = bytesServed("/s.bin");
  QThread::msleep(1000);
  EXPECT_EQ(server.RequestsFor("/s.bin").size(), requests);
  // At most 64 KiB more may be served after the stop, allowing for data already sent before the
  // connections closed.
  EXPECT_LE(bytesServed("/s.bin") - served, 64u * 1024) << "at most what was already on the wire";
  EXPECT_EQ(harness.record(id)->value("downloadSpeed").toString(), "Stopped");
}

TEST_F(ControlHarnessTest, RestartStartsAgainFromByteZero) {
  const QString id = add("/r.bin", 23);
  ASSERT_TRUE(waitProgress(id, 0.2));
  ASSERT_TRUE(harness.command("pause", id));
  ASSERT_TRUE(harness.waitFor(id, "Paused", 10));
  // The engine writes its resume state in the background once paused.
  const QString state = tempFolder() + "/r.bin.Dravolinpart.DravolinState";
  // The state file is written in the background. Waiting for it ensures the restart has a resume
  // state it must ignore, and clearing the log afterwards leaves only the restart's requests.
  ASSERT_TRUE(testsupport::processEventsUntil([&] { return QFileInfo::exists(state); })) << "a resume state exists";
  server.ClearLog();

  ASSERT_TRUE(harness.command("restart", id));
  ASSERT_TRUE(harness.waitFor(id, "Completed", 60));
  bool fromZero = false;
  // A request counts as starting from zero if its range starts at byte 0 or it has no range at
  // all.
  for (const auto& r : server.RequestsFor("/r.bin")) fromZero = fromZero || r.rangeStart == 0 || !r.hasRange;
  EXPECT_TRUE(fromZero) << "the first segment starts again at byte 0";
  EXPECT_GE(bytesServed("/r.bin"), kSize) << "the whole file was fetched again";
  EXPECT_EQ(sha("r.bin"), testsupport::BodySha256Hex(23, kSize));
}

TEST_F(ControlHarnessTest, RestartOfACompletedDownloadFetchesItAgain) {
  const QString id = add("/done.bin", 26);
  ASSERT_TRUE(harness.waitFor(id, "Completed", 60));
  server.ClearLog();

  ASSERT_TRUE(harness.command("restart", id));
  ASSERT_TRUE(harness.waitFor(id, "Completed", 60));
  // No dialog appears, so the program's own finished file is replaced without being treated as a
  // name clash.
  EXPECT_FALSE(harness.send({{"cmd", "dialog"}})->value("shown").toBool()) << "its own finished file is no conflict";
  EXPECT_GE(bytesServed("/done.bin"), kSize) << "the whole file was fetched again";
  EXPECT_EQ(sha("done.bin"), testsupport::BodySha256Hex(26, kSize));
  EXPECT_EQ(harness.record(id)->value("progress").toDouble(), 1.0);
}

TEST_F(ControlHarnessTest, ABurstOfAddsRunsTenAtATimeAndDrainsWithoutWaitingForTheCheck) {
  constexpr int kCount = 25;
  QStringList ids;
  for (int i = 0; i < kCount; ++i) {
    // 25 small downloads at once, each 300000 bytes at 300000 bytes/s, so each takes about a
    // second on one connection.
    ids << harness.add(QString::fromStdString(server.Url("/burst" + std::to_string(i) + ".bin?size=300000&seed=" +
                                                         std::to_string(i) + "&rate=300000")),
                       {}, save());
  }
  int mostRunning = 0;
  int finished = 0;
  // Up to 600 rounds of about 20 ms each sample the running count until all 25 complete. Both the
  // reported active count and the number of Downloading records must stay at 10 or fewer.
  for (int round = 0; round < 600 && finished < kCount; ++round) {
    const auto state = harness.send({{"cmd", "state"}});
    EXPECT_LE(state->value("activeDownloadCount").toInt(), 10);
    int running = 0;
    finished = 0;
    for (const QJsonValue& v : harness.list()) {
      const QString status = v.toObject().value("status").toString();
      running += status == "Downloading";
      finished += status == "Completed";
    }
    mostRunning = std::max(mostRunning, running);
    QThread::msleep(20);
  }
  EXPECT_LE(mostRunning, 10);
  EXPECT_GE(mostRunning, 2);
  // Each freed place is filled at once: the queue drains long before the 60 s check would run.
  for (const QString& id : ids) EXPECT_TRUE(harness.waitFor(id, "Completed", 45)) << id.toStdString();
  const auto state = harness.send({{"cmd", "state"}});
  EXPECT_EQ(state->value("activeDownloadCount").toInt(), 0);
  EXPECT_FALSE(state->value("showDownloadLimitWarning").toBool()) << "the warning clears below the limit";
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(sha(QString("burst%1.bin").arg(i)), testsupport::BodySha256Hex(i, 300000)) << i;
  }
}

TEST_F(ControlHarnessTest, DeleteCancelsTheEngineAndItsWorkingFiles) {
  const QString id = add("/d.bin", 24);
  ASSERT_TRUE(waitProgress(id, 0.1));
  ASSERT_TRUE(harness.command("delete", id));
  // Deleting a running download removes its record at once, and within 800 ms it sends no further
  // requests.
  EXPECT_FALSE(harness.record(id).has_value());
  const size_t requests = server.RequestsFor("/d.bin").size();
  QThread::msleep(800);
  EXPECT_EQ(server.RequestsFor("/d.bin").size(), requests);
  EXPECT_FALSE(QFileInfo::exists(tempFolder() + "/d.bin.Dravolinpart"));
  EXPECT_FALSE(QFileInfo::exists(tempFolder() + "/d.bin.Dravolinpart.DravolinState"));
  EXPECT_FALSE(QFileInfo::exists(save() + "/d.bin"));
  ASSERT_EQ(harness.quit(), 0);
  // After quitting, the saved statistics either do not exist or count no completed download.
  auto stats = testsupport::storedDocument(home(), "downloadStatistics");
  EXPECT_TRUE(!stats || stats->toObject().value("totalDownloads").toInt() == 0) << "never announced as completed";
}

TEST_F(ControlHarnessTest, BulkPauseResumeAndDelete) {
  const QString a = add("/a.bin", 31);
  const QString b = add("/b.bin", 32);
  ASSERT_TRUE(waitProgress(a, 0.05));
  ASSERT_TRUE(waitProgress(b, 0.05));
  ASSERT_TRUE(harness.send({{"cmd", "bulk"}, {"action", "pauseAll"}})->value("ok").toBool());
  EXPECT_TRUE(harness.waitFor(a, "Paused", 10));
  EXPECT_TRUE(harness.waitFor(b, "Paused", 10));

  ASSERT_TRUE(harness.send({{"cmd", "bulk"}, {"action", "resumeAll"}})->value("ok").toBool());
  const auto state = harness.send({{"cmd", "state"}});
  bool told = false;
  for (const auto& n : state->value("notifications").toArray()) {
    told = told || (n.toObject().value("title") == "Downloads Resumed" &&
                    n.toObject().value("body") == "Resumed 2 download(s) from where they left off");
  }
  EXPECT_TRUE(told);
  ASSERT_TRUE(harness.waitFor(a, "Completed", 60));
  ASSERT_TRUE(harness.waitFor(b, "Completed", 60));
  EXPECT_EQ(sha("a.bin"), testsupport::BodySha256Hex(31, kSize));
  EXPECT_EQ(sha("b.bin"), testsupport::BodySha256Hex(32, kSize));

  // Deleting completed records keeps their files; deleting a running one cancels it.
  const QString c = add("/c.bin", 33);
  ASSERT_TRUE(waitProgress(c, 0.05));
  ASSERT_TRUE(harness.send({{"cmd", "select"}, {"id", a}})->value("ok").toBool());
  ASSERT_TRUE(harness.send({{"cmd", "select"}, {"id", c}})->value("ok").toBool());
  ASSERT_TRUE(harness.send({{"cmd", "bulk"}, {"action", "deleteSelected"}})->value("ok").toBool());
  EXPECT_FALSE(harness.record(a).has_value());
  EXPECT_FALSE(harness.record(c).has_value());
  EXPECT_TRUE(harness.record(b).has_value());
  EXPECT_EQ(sha("a.bin"), testsupport::BodySha256Hex(31, kSize)) << "a finished file stays";
  const size_t requests = server.RequestsFor("/c.bin").size();
  QThread::msleep(600);
  EXPECT_EQ(server.RequestsFor("/c.bin").size(), requests) << "the running one was cancelled";
  EXPECT_FALSE(QFileInfo::exists(tempFolder() + "/c.bin.Dravolinpart"));
}

TEST(WaitingDownloads, TheSixtySecondCheckStartsWaitingRecordsBelowTheLimit) {
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  app::Program program;
  DownloadManagerViewModel vm;
  // The manual clock controls time, so the check and the start-up steps run only when the test
  // advances it.
  clock->advance(2500);  // past the start-up steps
  // A fresh record reports the waiting status, which the assertion below relies on.
  auto waiting = std::make_shared<DownloadItem>("w.bin", "http://127.0.0.1:1/w.bin", 0, DownloadItem::FileType::other);
  auto paused = std::make_shared<DownloadItem>("p.bin", "http://127.0.0.1:1/p.bin", 0, DownloadItem::FileType::other);
  paused->setStatus(Status::paused);
  model::DownloadList list{waiting, paused};
  std::vector<model::DownloadItemPtr> busy;
  // Ten downloading records fill the limit of 10 running downloads.
  for (int i = 0; i < 10; ++i) {
    auto item = std::make_shared<DownloadItem>(QString("busy%1").arg(i), "http://127.0.0.1:1/b", 0, DownloadItem::FileType::other);
    item->setStatus(Status::downloading);
    busy.push_back(item);
    list.push_back(item);
  }
  vm.downloads.set(list);

  // The 60 s step lets the status monitor count the busy records before the check runs. The check
  // then sees the limit reached and starts nothing.
  clock->advance(60000);  // the status monitor counts the ten running downloads before the check
  EXPECT_EQ(program.performance().activeDownloadCount(), 10);
  EXPECT_EQ(waiting->status(), Status::waiting) << "at the limit nothing starts";

  busy.back()->setStatus(Status::completed);
  EXPECT_EQ(program.performance().activeDownloadCount(), 9);
  // Finishing one record drops the count to 9 at once. runPending runs the queued work that fills
  // the freed place without waiting for the next check.
  clock->runPending();
  EXPECT_EQ(waiting->status(), Status::downloading) << "the freed place is filled at once, not at the next check";
  EXPECT_EQ(paused->status(), Status::paused) << "paused records are never started by the check";
}

TEST(Restart, TheFinishedFileGoesOnlyWhenThisProgramCompletedIt) {
  const struct {
    Status status;
    bool fileGoes;
  } cases[] = {{Status::completed, true}, {Status::failed, false}, {Status::paused, false}};
  for (const auto& c : cases) {
    managertest::ViewModelBench bench;
    const QString save = bench.path("dl");
    auto item = managertest::record("r.bin", c.status);
    item->setSavePath(save);
    item->setProgress(c.status == Status::completed ? 1.0 : 0.5);
    testsupport::touch(save + "/r.bin", 1000);
    bench.vm->downloads.set({item});

    bench.vm->restartDownload(item);
    EXPECT_EQ(QFileInfo::exists(save + "/r.bin"), !c.fileGoes) << DownloadItem::statusText(c.status).toStdString();
    EXPECT_EQ(item->downloadSpeed(), "Preparing...");
    EXPECT_EQ(item->downloadedSize(), 0);
    // In every case restart resets the downloaded size, shows "Preparing..." and takes a running
    // slot right away.
    EXPECT_TRUE(bench.vm->holdsSlot(item->id())) << "started again at once";
  }
}

TEST(WaitingDownloads, BufferedRequestsAreHandedOnOnce) {
  struct Buffer : manager::LaunchRequestBuffer {
    QList<QVariantMap> pending;
    // std::exchange hands over the pending list and leaves it empty, so a second call returns
    // nothing.
    QList<QVariantMap> takePendingDownloadInfos() override { return std::exchange(pending, {}); }
  };
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  app::Program program;
  auto buffer = std::make_unique<Buffer>();
  // Three buffered requests. Only the plain URL and the YouTube request with a title and quality
  // are expected to be posted; the YouTube request with just a URL is not.
  buffer->pending = {{{"url", "http://a/x.zip"}},
                     {{"isYouTube", true}, {"url", "https://v/1"}, {"title", "t"}, {"quality", "720p"}},
                     {{"isYouTube", true}, {"url", "https://v/2"}}};
  manager::ManagerServices::shared().setLaunchRequests(std::move(buffer));
  QStringList posted;
  QObject observer;
  for (const char* name : {"newDownload", "youtubeDownloadRequest"}) {
    platform::NotificationCenter::defaultCenter().addObserver(&observer, name, [&](const platform::Notification& n) {
      posted << n.name + ":" + n.userInfo.value("url").toString();
    });
  }
  DownloadManagerViewModel vm;
  clock->advance(400);
  // At 400 ms nothing has been handed on. The next 100 ms reaches the 0.5 s mark, when both are
  // posted in order.
  EXPECT_TRUE(posted.isEmpty()) << "handed on 0.5 s after start-up";
  clock->advance(100);
  EXPECT_EQ(posted, (QStringList{"newDownload:http://a/x.zip", "youtubeDownloadRequest:https://v/1"}));
  clock->advance(60000);
  EXPECT_EQ(posted.size(), 2) << "exactly once";
  // The shared services are process-wide, so the launch buffer is removed for later tests.
  manager::ManagerServices::shared().reset();
}

TEST(Connectivity, TextsAndNotificationFollowTheConnection) {
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  auto source = std::make_unique<app::ManualConnectivitySource>();
  // A raw pointer is kept before the source moves into Program, which then owns it. The test uses
  // the pointer to switch the connection.
  auto* connection = source.get();
  app::Program program({}, std::move(source));
  DownloadManagerViewModel vm;
  clock->advance(2500);
  QStringList notes;
  QObject::connect(&program.notifications(), &app::NotificationManager::customNotificationSent,
                   [&](const QString& title, const QString& body) { notes << title + "|" + body; });

  std::vector<model::DownloadItemPtr> running;
  for (int i = 0; i < 3; ++i) {
    auto item = std::make_shared<DownloadItem>(QString("r%1.bin").arg(i), "http://h/x", 100, DownloadItem::FileType::other);
    item->setStatus(Status::downloading);
    item->setInstantSpeed(1000 + i);
    item->setProgress(0.5);
    running.push_back(item);
  }
  auto paused = std::make_shared<DownloadItem>("p.bin", "http://h/p", 100, DownloadItem::FileType::other);
  paused->setStatus(Status::paused);
  paused->setDownloadSpeed("Paused");
  vm.downloads.set({running[0], running[1], paused, running[2]});

  // Going offline changes only the texts and speeds of the running records: speed 0, "--:--"
  // remaining, and progress and speed saved for later. Their status stays downloading, and the
  // paused record keeps its own text.
  connection->setOnline(false);
  clock->runPending();
  for (const auto& item : running) {
    EXPECT_EQ(item->downloadSpeed(), "Waiting for Connection...");
    EXPECT_EQ(item->instantSpeed(), 0);
    EXPECT_EQ(item->remainingTime(), "--:--");
    EXPECT_EQ(item->lastProgressBeforeDisconnect(), 0.5);
    EXPECT_TRUE(item->disconnectTime().has_value());
    EXPECT_EQ(item->status(), Status::downloading) << "nothing is paused by a lost connection";
  }
  EXPECT_EQ(running[1]->lastSpeedBeforeDisconnect(), 1001);
  EXPECT_EQ(paused->downloadSpeed(), "Paused");
  // All three running records are remembered as interrupted, and the paused one is not.
  EXPECT_EQ(manager::ManagerServices::shared().connectivity().pausedDownloadsBeforeDisconnect().size(), 3);

  connection->setOnline(true);
  // Restoring the connection waits 1000 ms. At 999 ms the old text remains; 1 ms later every
  // record shows "Reconnecting..." and one notification gives the count 3.
  clock->advance(999);
  EXPECT_EQ(running[0]->downloadSpeed(), "Waiting for Connection...");
  clock->advance(1);
  for (const auto& item : running) EXPECT_EQ(item->downloadSpeed(), "Reconnecting...");
  EXPECT_EQ(notes, QStringList{"Internet Restored|Internet is back. Retrying your 3 download(s) automatically."});
  // The remembered list is emptied once the retry is announced.
  EXPECT_TRUE(manager::ManagerServices::shared().connectivity().pausedDownloadsBeforeDisconnect().isEmpty());
}

TEST(ChildProcessStop, AStubbornChildIsKilledAndADecoySurvives) {
  testsupport::TempHome home;
  testsupport::TempDir dir;
  platform::ScopedManualClock clock;
  app::Program program;
  DownloadManagerViewModel vm;
  clock->advance(2500);

  testsupport::ProcessDecoys decoys(dir.path());

  auto item = std::make_shared<DownloadItem>("t.torrent", "/tmp/t.torrent", 0, DownloadItem::FileType::torrent);
  item->setIsTorrent(true);
  item->setStatus(Status::downloading);
  // The shell ignores TERM and INT and waits on a 60 s sleep, so only a kill can end it.
  QProcess* child = platform::ChildProcesses::shared().start("/bin/sh", {"-c", "trap '' TERM INT; sleep 60 & wait"});
  ASSERT_NE(child, nullptr);
  // QPointer becomes null if the QProcess object is deleted, so the checks below work whether or
  // not the object is still alive.
  QPointer<QProcess> watched(child);
  item->processTask = child;
  vm.downloads.set({item});

  vm.stopDownload(item);
  EXPECT_EQ(item->status(), Status::paused);
  EXPECT_EQ(item->downloadSpeed(), "Stopped");
  // Right after stop the child is still running, because the terminate request is ignored.
  EXPECT_TRUE(watched && watched->state() == QProcess::Running) << "terminate alone does not end it";
  // 200 ms on the manual clock lets the follow-up step end the child, which must then finish.
  clock->advance(200);
  ASSERT_TRUE(!watched || watched->waitForFinished(60000));
  // Processes sharing the child's names but not started by the program are left running, so stop
  // ends the child it started rather than any process with that name.
  EXPECT_TRUE(decoys.allAlive()) << "processes of the same names that we did not start survive";
}
