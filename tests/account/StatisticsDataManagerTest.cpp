// The statistics tabs' figures against the stand-in account server: the signed-in user's server
// counts merged into the local ones (with the session's token), put back by the next reload, and
// a reply that comes for a user who is no longer signed in dropped.
#include "AccountFixture.h"

#include "account/StatisticsDataManager.h"
#include "model/StatisticsManager.h"
#include "model/StorageManager.h"

#include <QJsonDocument>

namespace {

using accounttest::AccountFixture;
using accounttest::kWaitMs;
using account::ShownCounts;

class StatisticsServerCounts : public AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    model::DownloadStatistics local;
    local.totalDownloads = 9;
    local.downloadsToday = 1;
    local.downloadsThisWeek = 3;
    local.downloadsThisMonth = 7;
    statistics.setStatistics(local);
    ada = server.AddAccount("ada@example.com", "correct horse", "Ada");
  }
  std::unique_ptr<account::StatisticsDataManager> makeData() {
    return std::make_unique<account::StatisticsDataManager>(statistics, storage, platform::NotificationCenter::defaultCenter(),
                                                            services.get());
  }

  model::StatisticsManager statistics{defaults.get()};
  model::StorageManager storage{defaults.get()};
  testsupport::FakeAccountServer::Account ada;
  const ShownCounts localCounts{9, 1, 3, 7};
};

// The stand-in server counts 12 in all, 5 this month and 2 today for every user.
TEST_F(StatisticsServerCounts, TheLargerCountShowsUntilTheNextReload) {
  auto data = makeData();
  EXPECT_EQ(data->counts(), localCounts);
  EXPECT_TRUE(server.Requests("stats").empty()) << "nobody is signed in";

  ASSERT_TRUE(signIn());
  ASSERT_TRUE(QTest::qWaitFor([&] { return data->mergedReplies() == 1; }, kWaitMs));
  EXPECT_EQ(data->counts(), (ShownCounts{12, 2, 3, 7})) << "total and today raised; the week has no server count";
  EXPECT_EQ(data->statistics().totalDownloads, 9) << "the local record stays as it is";

  const auto sent = server.Requests("stats");
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(server.IssuedTokens().size(), 1u);
  EXPECT_EQ(sent[0].Header("authorization"), "Bearer " + server.IssuedTokens()[0]);
  const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(sent[0].body)).object();
  EXPECT_EQ(body, (QJsonObject{{"userId", QString::fromStdString(ada.id)}, {"deviceUUID", accounttest::kDeviceId}}));

  data->refreshAll();
  EXPECT_EQ(data->counts(), localCounts);

  // A manager made while the user is already signed in asks at once.
  auto another = makeData();
  ASSERT_TRUE(QTest::qWaitFor([&] { return another->mergedReplies() == 1; }, kWaitMs));
  EXPECT_EQ(another->counts().totalDownloads, 12);
}

TEST_F(StatisticsServerCounts, AReplyForAUserWhoSignedOutIsDropped) {
  auto data = makeData();
  server.Hold("stats");
  ASSERT_TRUE(signIn());
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.Held("stats") == 1; }, kWaitMs));
  ASSERT_TRUE(run([&](auto done) { auth().logout(done); }));
  ASSERT_FALSE(auth().currentUser());
  server.Release("stats");
  ASSERT_TRUE(QTest::qWaitFor([&] { return data->droppedReplies() == 1; }, kWaitMs));
  EXPECT_EQ(data->mergedReplies(), 0);
  EXPECT_EQ(data->counts(), localCounts);
}

TEST_F(StatisticsServerCounts, NothingIsMergedFromAFailedReply) {
  auto data = makeData();
  server.SetReply("stats", {500, R"({"error":"maintenance"})"});
  ASSERT_TRUE(signIn());
  std::optional<account::ServerResponse<account::UserStats>> reply;
  data->fetchServerStatistics([&](const auto& r) { reply = r; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, kWaitMs));
  EXPECT_FALSE(reply->success);
  EXPECT_EQ(reply->error, QString("maintenance"));
  EXPECT_EQ(data->mergedReplies(), 0);
  EXPECT_EQ(data->counts(), localCounts);
}

}  // namespace
