// The limit of ten running downloads and the waiting downloads behind it.
#include "ManagerTestSupport.h"
#include "app/NotificationManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using manager::DownloadManagerViewModel;
using managertest::LimitBench;
using model::DownloadItem;
using model::DownloadItemPtr;
using Status = DownloadItem::Status;

// Twenty-five starts in a row, with no clock run between them, must stop at 10 counted. The count
// is read before runPending, so it is taken as each start is decided; the other 15 stay waiting.
TEST(Limit, StartsDecidedInOnePassNeverRunPastTheLimit) {
  LimitBench bench;
  std::vector<DownloadItemPtr> burst;
  for (int i = 0; i < 25; ++i) {
    burst.push_back(bench.add(QString("burst%1").arg(i)));
    bench.vm->startDownload(burst.back(), false);
  }
  EXPECT_EQ(bench.count(), 10) << "counted when each start is decided, not later on the queue";
  EXPECT_TRUE(bench.vm->showDownloadLimitWarning());
  // runPending runs the queued start work; only after it do the stub torrents see any starts.
  bench.clock->runPending();
  EXPECT_EQ(bench.torrents->started.size(), 10);
  int downloading = 0;
  // A bool adds as 0 or 1, counting the records in downloading.
  for (const auto& item : burst) downloading += item->status() == Status::downloading;
  EXPECT_EQ(downloading, 10);
  for (size_t i = 10; i < burst.size(); ++i) EXPECT_EQ(burst[i]->status(), Status::waiting) << i;
}

// Each case ends the fourth running download in a different way. The freed place must then go to
// the older of the two waiting records while the newer keeps waiting.
TEST(Limit, ARunningDownloadThatEndsLetsTheOldestWaitingOneStartAtOnce) {
  const struct {
    const char* end;
    std::function<void(DownloadManagerViewModel&, const DownloadItemPtr&)> run;
  } cases[] = {
      {"completed", [](auto&, const auto& item) { item->setStatus(Status::completed); }},
      {"failed", [](auto&, const auto& item) { item->setStatus(Status::failed); }},
      {"paused", [](auto& vm, const auto& item) { vm.pauseDownload(item); }},
      {"stopped", [](auto& vm, const auto& item) { vm.stopDownload(item); }},
      {"deleted", [](auto& vm, const auto& item) { vm.deleteDownload(item); }},
      {"paused, resumed, completed",
       [](auto& vm, const auto& item) {
         vm.pauseDownload(item);
         // Pausing drops the count to 9 and resuming brings it back to 10 before the completion
         // frees the place.
         EXPECT_EQ(manager::ManagerServices::shared().performance().activeDownloadCount(), 9);
         vm.resumeDownload(item);
         EXPECT_EQ(manager::ManagerServices::shared().performance().activeDownloadCount(), 10);
         item->setStatus(Status::completed);
       }},
  };
  for (const auto& c : cases) {
    LimitBench bench;
    const auto runningNow = bench.running(10);
    // add inserts at the front, so "newer" sits ahead of "older" in the list. Choosing older shows
    // the pick goes by age, not by list position.
    const auto older = bench.add("older");
    const auto newer = bench.add("newer");
    bench.vm->startDownload(older, false);
    bench.vm->startDownload(newer, false);
    ASSERT_TRUE(bench.vm->showDownloadLimitWarning()) << c.end;
    // started is cleared so that only the start after the end is seen.
    bench.torrents->started.clear();

    c.run(*bench.vm, runningNow[3]);
    EXPECT_EQ(bench.count(), 9) << c.end;
    EXPECT_FALSE(bench.vm->showDownloadLimitWarning()) << c.end << ": the warning clears below the limit";
    bench.clock->runPending();  // the waiting check runs on the next turn, not at the next 60 s tick
    ASSERT_FALSE(bench.torrents->started.isEmpty()) << c.end;
    EXPECT_EQ(bench.torrents->started.last(), "older") << c.end;
    EXPECT_FALSE(bench.torrents->started.contains("newer")) << c.end;
    EXPECT_EQ(older->status(), Status::downloading) << c.end;
    EXPECT_EQ(newer->status(), Status::waiting) << c.end;
    EXPECT_EQ(bench.count(), 10) << c.end;
  }
}

// A resume refused at the limit turns the record waiting with its 0.4 progress kept. The 1000 ms
// advance shows it does not start on time alone while no place is free.
TEST(Limit, ARefusedResumeWaitsAndResumesWhenAPlaceIsFree) {
  LimitBench bench;
  const auto runningNow = bench.running(10);
  const auto paused = bench.add("paused", Status::paused);
  paused->setProgress(0.4);
  paused->setWasManuallyPaused(true);
  bench.torrents->started.clear();

  bench.vm->resumeDownload(paused);
  EXPECT_EQ(paused->status(), Status::waiting) << "refused at the limit: it waits, it is not left paused";
  EXPECT_TRUE(bench.vm->showDownloadLimitWarning());
  EXPECT_DOUBLE_EQ(paused->progress(), 0.4);
  bench.clock->advance(1000);
  EXPECT_TRUE(bench.torrents->started.isEmpty());

  // Completing one running download frees a place. runPending then resumes this record
  // (isResuming) instead of starting it from zero.
  runningNow[0]->setStatus(Status::completed);
  bench.clock->runPending();
  EXPECT_EQ(bench.torrents->started, QStringList{"paused"});
  EXPECT_EQ(paused->status(), Status::downloading);
  EXPECT_TRUE(paused->isResuming()) << "resumed, keeping its progress";
  EXPECT_DOUBLE_EQ(paused->progress(), 0.4);
  EXPECT_EQ(bench.count(), 10);
}

// With 8 running and 5 waiting there are 2 free places, so only w0 and w1 start. Added first, they
// sit at the back of the list and are the oldest.
TEST(Limit, TheWaitingCheckFillsOnlyTheFreePlacesOldestFirst) {
  LimitBench bench;
  bench.running(8);
  std::vector<DownloadItemPtr> waiting;
  for (int i = 0; i < 5; ++i) waiting.push_back(bench.add(QString("w%1").arg(i)));
  bench.torrents->started.clear();

  bench.vm->startWaitingDownloads();
  EXPECT_EQ(bench.torrents->started, (QStringList{"w0", "w1"}));
  EXPECT_EQ(bench.count(), 10);
  bench.clock->runPending();
  for (int i = 2; i < 5; ++i) EXPECT_EQ(waiting[i]->status(), Status::waiting) << i;
  EXPECT_FALSE(bench.vm->showDownloadLimitWarning()) << "waiting in the queue is no refused request";
}

// A waiting record started by hand while a check of the waiting records is queued is started once.
TEST(Limit, TheWaitingCheckLeavesARecordThatIsStartingAlone) {
  // The pause queues a check of the waiting records, and the hand start then takes the freed
  // place. When the queued check runs it must not start the record again, so started holds
  // "waiting" once.
  LimitBench bench;
  const auto running = bench.running(1);
  const auto waiting = bench.add("waiting");
  bench.vm->pauseDownload(running[0]);  // its place frees: a check of the waiting records is queued
  bench.vm->startDownload(waiting, false);
  bench.clock->runPending();
  EXPECT_EQ(bench.torrents->started.count("waiting"), 1);
  EXPECT_EQ(waiting->status(), Status::downloading);
}

// "Resume All" counts the downloads it resumed, not those the limit sent to wait.
TEST(Limit, ResumeAllCountsOnlyWhatItResumed) {
  // 7 running and 5 paused leaves 3 places, so the note says 3. 0 running and 2 paused resumes
  // both. 10 running resumes none and sends no note at all. The count ends at min(10, running +
  // paused).
  const struct {
    int running, paused;
    QStringList notes;
  } cases[] = {
      {7, 5, {"Downloads Resumed|Resumed 3 download(s) from where they left off"}},
      {0, 2, {"Downloads Resumed|Resumed 2 download(s) from where they left off"}},
      {10, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.running);
    LimitBench bench;
    bench.running(c.running);
    for (int i = 0; i < c.paused; ++i) bench.add(QString("paused%1").arg(i), Status::paused)->setProgress(0.5);
    QStringList notes;
    QObject::connect(&bench.program->notifications(), &app::NotificationManager::customNotificationSent,
                     [&](const QString& title, const QString& body) { notes << title + "|" + body; });
    bench.vm->resumeAllDownloads();
    // The notes are joined into one string so a mismatch prints readably.
    EXPECT_EQ(notes.join("\n").toStdString(), c.notes.join("\n").toStdString());
    EXPECT_EQ(bench.count(), std::min(10, c.running + c.paused));
  }
}
