// The headless harness end to end: records go through the engine driver against the test server.
#include "HarnessClient.h"
#include "TempHome.h"
#include "TestServer.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <QDeadlineTimer>

#include <gtest/gtest.h>

using testsupport::HarnessClient;

namespace {

// Each test gets a fresh temporary home and a started test server. Downloads are saved under
// home()/dl, and fileSha hashes a file there so it can be compared with BodySha256Hex for the seed
// and size the URL asked for.
class HarnessDriverTest : public ::testing::Test {
 protected:
  // The ASSERT aborts the test when the server cannot start, so no test runs against a server that
  // is not answering.
  void SetUp() override { ASSERT_TRUE(server.Start()); }
  QString home() const { return QString::fromStdString(dir.path()); }
  QString saveDir() const { return home() + "/dl"; }
  QString url(const std::string& pathAndQuery) const { return QString::fromStdString(server.Url(pathAndQuery)); }
  std::string fileSha(const QString& name) const { return testsupport::FileSha256Hex((saveDir() + "/" + name).toStdString()); }

  testsupport::TempDir dir;
  testsupport::TestServer server;
};

}  // namespace

TEST_F(HarnessDriverTest, DownloadRunsToCompletedOnceWithRisingProgress) {
  HarnessClient harness(home());
  ASSERT_TRUE(harness.start());
  // 4 << 20 is 4,194,304 bytes, the same size the URL asks for, so the size and hash checks
  // compare against exactly the body the server sends.
  constexpr uint64_t kSize = 4 << 20;
  const QString id = harness.add(url("/files/movie.bin?size=4194304&seed=11&rate=400000"), {}, saveDir());
  ASSERT_FALSE(id.isEmpty());

  std::vector<double> progress;
  // Polls at most 200 times at 100 ms, about 20 s, and records progress only from Downloading
  // snapshots. The loop leaves early on Completed; waitFor below covers a download still running
  // when the loop ends.
  for (int i = 0; i < 200; ++i) {
    auto record = harness.record(id);
    ASSERT_TRUE(record);
    const QString status = record->value("status").toString();
    if (status == "Completed") break;
    // Before its start has reached the record it may still show the waiting of a new record.
    EXPECT_TRUE(status == "Downloading" || (status == "Waiting" && progress.empty())) << status.toStdString();
    if (status == "Downloading") progress.push_back(record->value("progress").toDouble());
    QThread::msleep(100);
  }
  ASSERT_TRUE(harness.waitFor(id, "Completed", 60));
  // At least three Downloading samples are needed, so the transfer has to outlast several polls.
  ASSERT_GE(progress.size(), 3u);
  // is_sorted accepts equal neighbours, so repeated samples of the same progress pass; only a
  // decrease fails.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "progress never goes back";
  // A sample strictly between 0 and 1 shows progress was reported during the transfer and not only
  // at its ends.
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](double p) { return p > 0 && p < 1; }));

  const auto done = harness.record(id);
  EXPECT_EQ(done->value("progress").toDouble(), 1.0);
  EXPECT_EQ(done->value("fileSize").toDouble(), static_cast<double>(kSize));
  EXPECT_EQ(done->value("fileName").toString(), "movie.bin");
  EXPECT_EQ(fileSha("movie.bin"), testsupport::BodySha256Hex(11, kSize));

  QThread::msleep(400);  // a few more polls must not complete it again
  ASSERT_EQ(harness.quit(), 0);
  // The statistics are read from the stored file after quit. totalDownloads of 1 therefore also
  // shows that the extra polls did not count the completion twice.
  auto stats = testsupport::storedDocument(home(), "downloadStatistics");
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->toObject().value("totalDownloads").toInt(), 1);
  EXPECT_EQ(stats->toObject().value("totalDataDownloaded").toDouble(), static_cast<double>(kSize));
}

TEST_F(HarnessDriverTest, MissingFileEndsFailedWithItsReason) {
  HarnessClient harness(home());
  ASSERT_TRUE(harness.start());
  // The status=404 query makes the test server answer 404. The record must end Failed with the
  // code in errorMessage and leave no file under the final name.
  const QString id = harness.add(url("/gone.zip?status=404"), {}, saveDir());
  ASSERT_TRUE(harness.waitFor(id, "Failed", 30));
  const auto record = harness.record(id);
  EXPECT_TRUE(record->value("errorMessage").toString().contains("404")) << record->value("errorMessage").toString().toStdString();
  EXPECT_TRUE(record->value("downloadSpeed").toString().startsWith("Failed: "));
  EXPECT_FALSE(QFileInfo::exists(saveDir() + "/gone.zip"));
}

TEST_F(HarnessDriverTest, TwoRecordsWithOneFileNameNeverShareWorkingFiles) {
  HarnessClient harness(home());
  ASSERT_TRUE(harness.start());
  // Both URLs end in same.bin and save to one folder. The first carries a rate parameter and is
  // expected to be still running when the second is added.
  const QString first = harness.add(url("/a/same.bin?size=2000000&seed=1&rate=500000"), {}, saveDir());
  const QString second = harness.add(url("/b/same.bin?size=3000000&seed=2"), {}, saveDir());
  ASSERT_FALSE(first.isEmpty());
  ASSERT_FALSE(second.isEmpty());

  // Decided when it is added: it waits, and never shows as running meanwhile.
  EXPECT_EQ(harness.record(second)->value("status").toString(), "Waiting");
  ASSERT_TRUE(harness.waitFor(first, "Completed", 60));
  EXPECT_EQ(fileSha("same.bin"), testsupport::BodySha256Hex(1, 2000000));

  // Once the name is free it starts at once and finds the finished file of that name.
  QJsonObject dialog;
  // The deadline timer is built once in the loop's init, so the 60 s limit covers the whole wait
  // rather than each pass; the dialog is polled every 20 ms.
  for (const QDeadlineTimer patience(60000); !patience.hasExpired() && !dialog.value("shown").toBool();) {
    dialog = *harness.send({{"cmd", "dialog"}});
    if (!dialog.value("shown").toBool()) QThread::msleep(20);
  }
  ASSERT_TRUE(dialog.value("shown").toBool());
  EXPECT_EQ(dialog.value("type").toString(), "fileAlreadyDownloaded");
  EXPECT_EQ(dialog.value("id").toString(), second);
  // An empty request list for /b/same.bin shows the second record made no transfer before the
  // dialog appeared.
  EXPECT_TRUE(server.RequestsFor("/b/same.bin").empty()) << "the second download never touched the shared files";

  // "Download Again" gives it a name of its own; the first file stays as it was.
  ASSERT_TRUE(harness.send({{"cmd", "dialogAction"}, {"action", "secondary"}})->value("ok").toBool());
  ASSERT_TRUE(harness.waitFor(second, "Completed", 60));
  const QString renamed = harness.record(second)->value("fileName").toString();
  // Only the "same_" prefix and ".bin" suffix are checked, so any text between them passes.
  EXPECT_TRUE(renamed.startsWith("same_") && renamed.endsWith(".bin")) << renamed.toStdString();
  EXPECT_EQ(fileSha(renamed), testsupport::BodySha256Hex(2, 3000000));
  EXPECT_EQ(fileSha("same.bin"), testsupport::BodySha256Hex(1, 2000000));
  EXPECT_EQ(harness.quit(), 0);
}

// Two harness processes share one home. The inner block quits the first before the second starts,
// so the record `again` reads can only come from storage.
TEST_F(HarnessDriverTest, ListSurvivesARestartAndBadLinesAreAnswered) {
  QString id;
  {
    HarnessClient harness(home());
    ASSERT_TRUE(harness.start());
    id = harness.add(url("/keep.bin?size=1000&seed=3"), {}, saveDir());
    ASSERT_TRUE(harness.waitFor(id, "Completed", 30));

    // A line that is not JSON must still get an answer, with ok false, rather than being dropped.
    auto bad = harness.sendRaw("this is not json");
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->value("ok").toBool());
    // A pause for an id that names no record is answered with ok false.
    auto unknown = harness.send({{"cmd", "pause"}, {"id", "00000000-0000-0000-0000-000000000000"}});
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->value("ok").toBool());

    // Every wait answers, whatever its timeout: refused, at once, or when its status comes.
    const struct {
      QJsonValue timeout;
      const char* status;
      bool ok;
    } waits[] = {{-1, "Completed", false}, {"soon", "Completed", false}, {0, "Failed", false},
                 {0, "Completed", true},   {1e12, "Completed", true},   {0.05, "Failed", false}};
    // Negative and non-numeric timeouts are refused. A zero timeout answers at once and is ok only
    // when the record, already Completed, matches the status. A huge timeout on Completed returns
    // at once. A short timeout on Failed ends with ok false. The 5000 passed to send bounds the
    // client's own wait for each answer.
    for (const auto& w : waits) {
      auto answer = harness.send({{"cmd", "wait"}, {"id", id}, {"status", w.status}, {"timeout", w.timeout}}, 5000);
      // The timeout is streamed into the message so a failing case can be told apart.
      ASSERT_TRUE(answer) << w.timeout.toVariant().toString().toStdString();
      EXPECT_EQ(answer->value("ok").toBool(), w.ok) << w.timeout.toVariant().toString().toStdString();
    }
    EXPECT_EQ(harness.quit(), 0);
  }
  // A new process on the same home: nothing but the stored list can supply this record.
  HarnessClient again(home());
  ASSERT_TRUE(again.start());
  const auto record = again.record(id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->value("status").toString(), "Completed");
  EXPECT_EQ(record->value("fileName").toString(), "keep.bin");
  EXPECT_EQ(again.quit(), 0);
}
