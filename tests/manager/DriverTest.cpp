// The engine driver: its speed text and the one-start-per-record rule.
#include "manager/DravoDownloadEngine.h"

#include "TempHome.h"
#include "TestServer.h"
#include "app/Program.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using manager::DravoDownloadEngine;
using model::DownloadItem;

// Bytes become KB and MB in steps of 1000, not 1024. 1536 rounds to "2 KB/s". 999,999 would round
// to 1000 KB, so it moves up to "1 MB/s". Zero and negative speeds give "Zero KB/s". Larger units
// show up to three significant digits, as in 12.3 and 1.23.
TEST(DravoDownloadEngine, SpeedTextUsesDecimalUnits) {
  const struct {
    double speed;
    const char* text;
  } cases[] = {
      {0, "Zero KB/s"},         {-5, "Zero KB/s"},        {1, "1 byte/s"},           {500, "500 bytes/s"},
      {1536, "2 KB/s"},         {999'000, "999 KB/s"},     {999'999, "1 MB/s"},       {1'500'000, "1.5 MB/s"},
      {2'000'000, "2 MB/s"},    {12'345'678, "12.3 MB/s"}, {1'234'567'890, "1.23 GB/s"}, {2e9, "2 GB/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(DravoDownloadEngine::formatSpeedText(c.speed).toStdString(), c.text) << c.speed;
}

TEST(DravoDownloadEngine, ASecondStartOfARunningRecordIsIgnored) {
  testsupport::TempHome home;
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  app::Program program;
  auto& engine = DravoDownloadEngine::shared();
  const QString save = QString::fromStdString(home.path()) + "/dl";
  QDir().mkpath(save);
  // seed and size here match the BodySha256Hex(9, 2000000) check of the saved file.
  const QString url = QString::fromStdString(server.Url("/once.bin?size=2000000&seed=9&rate=400000"));
  auto item = std::make_shared<DownloadItem>("once.bin", url, 0, DownloadItem::FileType::other);

  EXPECT_FALSE(engine.isPolling()) << "nothing held, nothing polled";
  engine.startDownload(url, "once.bin", save, item);
  EXPECT_TRUE(engine.isPolling());
  QElapsedTimer waited;
  waited.start();
  while (item->downloadedSize() == 0 && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_GT(item->downloadedSize(), 0);
  // The second start comes while the record is mid-download.
  engine.startDownload(url, "once.bin", save, item);

  while (item->status() != DownloadItem::Status::completed && waited.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ASSERT_EQ(item->status(), DownloadItem::Status::completed);
  int probes = 0;
  // A request without a Range header counts as a fresh fetch. Exactly one such request shows that
  // the second start began no new download.
  for (const auto& r : server.RequestsFor("/once.bin")) probes += r.hasRange ? 0 : 1;
  EXPECT_EQ(probes, 1) << "one engine ran the record";
  EXPECT_EQ(testsupport::FileSha256Hex((save + "/once.bin").toStdString()), testsupport::BodySha256Hex(9, 2000000));
  EXPECT_FALSE(engine.holds(item->id())) << "a finished download is let go";
  EXPECT_FALSE(engine.isPolling()) << "and the poll stops with nothing left to poll";
}
