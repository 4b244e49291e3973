// The headless harness binds no port unless given --browser-bridge; with it, requests of a local
// extension client reach the intake, and a captured stream is downloaded into Downloads.
#include "BrowserTestSupport.h"
#include "HarnessClient.h"
#include "LoopbackPorts.h"
#include "TempHome.h"
#include "TestServer.h"

#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <optional>

namespace {

using browsertest::Client;
using browsertest::json;

// The TCP endpoints process `pid` listens on, as "127.0.0.1:P" and "[::1]:P".
QStringList listeningEndpoints(qint64 pid) {
  QSet<QByteArray> inodes;
  const QDir fds(QString("/proc/%1/fd").arg(pid));
  for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
    const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
    if (target.contains("socket:[")) inodes.insert(target.section('[', 1).chopped(1).toLatin1());
  }
  QStringList endpoints;
  for (const char* table : {"tcp", "tcp6"}) {
    QFile file(QString("/proc/%1/net/%2").arg(pid).arg(table));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QList<QByteArray> f = lines[i].simplified().split(' ');
      if (f.size() < 10 || f[3] != "0A" || !inodes.contains(f[9])) continue;  // 0A: listening
      const QByteArray address = f[1].left(f[1].indexOf(':'));
      const uint port = f[1].mid(f[1].indexOf(':') + 1).toUInt(nullptr, 16);
      const QString host = address == "0100007F"                          ? "127.0.0.1"
                           : address == "00000000000000000000000001000000" ? "[::1]"
                                                                            : QString::fromLatin1(address);
      endpoints << host + ":" + QString::number(port);
    }
  }
  endpoints.sort();
  return endpoints;
}

// Sends `message` and waits for the reply of type `type`.
std::optional<QJsonObject> request(Client& client, const QByteArray& message, const QString& type) {
  const qsizetype before = client.messages.size();
  client.sendText(message);
  std::optional<QJsonObject> reply;
  browsertest::pumpUntil([&] {
    for (qsizetype i = before; i < client.messages.size(); ++i) {
      if (client.messages[i].value("type") == type) reply = client.messages[i];
    }
    return reply.has_value() || !client.connected();
  });
  return reply;
}

class BrowserHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = testsupport::freeLoopbackPort();
    ASSERT_NE(port, 0);
    platform::Defaults stored(QString::fromStdString(home.configDir()) + "/Dravolin/defaults.json",
                              platform::Defaults::Mode::Cached);
    stored.setDouble("BrowserExtensionPort", port);
    ASSERT_TRUE(stored.synchronize());
  }
  testsupport::TempHome home;
  quint16 port = 0;
};

TEST_F(BrowserHarnessTest, ListensOnNothingUnlessAsked) {
  testsupport::HarnessClient harness(QString::fromStdString(home.path()));
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.send({{"cmd", "state"}}).has_value());
  EXPECT_EQ(listeningEndpoints(harness.pid()), QStringList());
  EXPECT_EQ(harness.send({{"cmd", "intake"}})->value("requests").toArray(), QJsonArray());
  EXPECT_EQ(harness.quit(), 0);
}

TEST_F(BrowserHarnessTest, ExtensionRequestsReachTheIntakeAndACapturedStreamIsDownloaded) {
  testsupport::TestServer files;
  ASSERT_TRUE(files.Start());
  testsupport::HarnessClient harness(QString::fromStdString(home.path()));
  harness.setArguments({"--browser-bridge"});
  ASSERT_TRUE(harness.start());

  Client client("moz-extension://0d9c1d2e-5a7b-4c1e-9d3f-2b6a8e4f7c10");
  ASSERT_TRUE(browsertest::pumpUntil([&] { return client.open(QHostAddress::LocalHost, port, nullptr); }));
  QStringList expected{"127.0.0.1:" + QString::number(port)};
  if (testsupport::hasIPv6Loopback()) expected.append("[::1]:" + QString::number(port));
  EXPECT_EQ(listeningEndpoints(harness.pid()), expected);

  EXPECT_TRUE(request(client, R"({"type":"download","url":"https://a.test/f.zip","fileName":"f.zip"})", "downloadAccepted"));
  EXPECT_TRUE(request(client,
                      R"({"type":"downloadYouTube","url":"https://v.test/watch?v=1","quality":"720p","title":"A talk",)"
                      R"("headers":{"Referer":"https://v.test/"}})",
                      "youtubeDownloadStarted"));
  const QJsonArray requests = harness.send({{"cmd", "intake"}})->value("requests").toArray();
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(requests[0].toObject(), QJsonObject({{"kind", "newDownload"},
                                                 {"url", "https://a.test/f.zip"},
                                                 {"fileName", "f.zip"},
                                                 {"source", "websocket"}}));
  const QJsonObject video = requests[1].toObject();
  EXPECT_EQ(video.value("kind"), "youtubeDownloadRequest");
  EXPECT_EQ(video.value("url"), "https://v.test/watch?v=1");
  EXPECT_EQ(video.value("title"), "A talk");
  EXPECT_TRUE(video.value("quality").toString().startsWith("bestvideo[height<=720]"));
  EXPECT_EQ(video.value("headers").toObject(), QJsonObject({{"Referer", "https://v.test/"}}));
  EXPECT_EQ(video.value("source"), "websocket");

  const QString url = QString::fromStdString(files.Url("/media/clip.mp4?size=200000&seed=3"));
  const auto accepted = request(
      client,
      json({{"type", "videoCapture"},
            {"data", QJsonObject{{"url", url}, {"pageTitle", "Clip"}, {"videoType", "mp4"}, {"headers", QJsonObject{{"Referer", "http://127.0.0.1/"}}}}}}),
      "videoCaptureAccepted");
  ASSERT_TRUE(accepted);
  const QString fileName = accepted->value("fileName").toString();
  EXPECT_TRUE(fileName.startsWith("Clip_") && fileName.endsWith(".mp4")) << fileName.toStdString();

  QString id;
  for (const QJsonValue& record : harness.list()) {
    if (record.toObject().value("fileName") == fileName) id = record.toObject().value("id").toString();
  }
  ASSERT_FALSE(id.isEmpty());
  ASSERT_TRUE(harness.waitFor(id, "Completed", 60));
  const QFileInfo file(QString::fromStdString(home.downloads()) + "/" + fileName);
  EXPECT_TRUE(file.isFile());
  EXPECT_EQ(file.size(), 200000);
  EXPECT_EQ(harness.quit(), 0);
}

}  // namespace
