// Every finished download is counted once in the statistics, by the path that finished it, while
// the statistics tabs' data manager is alive and follows the "downloadCompleted" announcements;
// the figures it reads from the saved list are those of the list after the latest one.
#include "QtTestSupport.h"
#include "TempHome.h"
#include "TestServer.h"

#include "account/StatisticsDataManager.h"
#include "app/Program.h"
#include "manager/DownloadManagerViewModel.h"
#include "model/NotificationNames.h"
#include "model/StatisticsManager.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

using manager::DownloadManagerViewModel;
using model::DownloadItem;
using Status = DownloadItem::Status;

TEST(CountedOnce, AnEngineDownloadAndAFileFoundCompleteEachAddOne) {
  testsupport::TempHome home;
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  platform::ScopedManualClock clock;
  app::Program program;
  DownloadManagerViewModel vm;
  account::StatisticsDataManager& data = program.statisticsData();
  clock->advance(2500);  // past the start-up steps
  int announced = 0;
  QObject watcher;
  platform::NotificationCenter::defaultCenter().addObserver(
      &watcher, QString::fromLatin1(model::kDownloadCompleted), [&announced](const auto&) { ++announced; });
  const auto counted = [] { return model::StatisticsManager::shared().statistics().totalDownloads; };
  const qint64 before = counted();
  const QString folder = QString::fromStdString(home.path()) + "/dl";
  const auto runUntil = [&](const model::DownloadItemPtr& item) {
    QElapsedTimer patience;
    patience.start();
    while (item->status() != Status::completed && patience.elapsed() < 120000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      clock->advance(100);
    }
    // The reload the announcement asked for.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  };

  // Downloaded by the engine from the test server.
  auto fetched = std::make_shared<DownloadItem>("fetched.bin", QString::fromStdString(server.Url("/fetched.bin?size=3000&seed=5")),
                                                0, DownloadItem::FileType::other);
  fetched->setSavePath(folder);
  vm.addDownload(fetched);
  vm.startDownload(fetched, false);
  runUntil(fetched);
  ASSERT_EQ(fetched->status(), Status::completed) << fetched->downloadSpeed().toStdString();
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(counted() - before, 1);
  EXPECT_EQ(data.statistics().totalDownloads, counted());
  EXPECT_EQ(data.counts().totalDownloads, counted());
  EXPECT_FALSE(data.isLoading());
  // The saved list's figures are read when asked for, as the list stands after the reload.
  ASSERT_FALSE(data.recentActivity().isEmpty());
  EXPECT_EQ(data.recentActivity().front().id, fetched->id());

  // Resumed, and found whole on disk.
  testsupport::touch(folder + "/found.bin", 4000);
  auto found = std::make_shared<DownloadItem>("found.bin", QString::fromStdString(server.Url("/found.bin?size=4000")),
                                              4000, DownloadItem::FileType::other);
  found->setSavePath(folder);
  found->setStatus(Status::paused);
  vm.addDownload(found);
  vm.startDownload(found, true);
  runUntil(found);
  ASSERT_EQ(found->status(), Status::completed);
  EXPECT_EQ(announced, 2);
  EXPECT_EQ(counted() - before, 2);
  EXPECT_EQ(data.counts().totalDownloads, counted());
  ASSERT_EQ(data.recentActivity().size(), 2);
  EXPECT_EQ(data.recentActivity().front().id, found->id());
}

}  // namespace
