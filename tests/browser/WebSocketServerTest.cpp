// The WebSocket server on loopback with real clients: where it listens and when it retries, whom
// it admits, and what every request is answered. Time (the retry, the handshake deadline, the
// ping) is the test's clock.
#include "BrowserTestSupport.h"
#include "BusyQuickDownloadWindow.h"
#include "LoopbackPorts.h"
#include "QtTestSupport.h"
#include "TempHome.h"

#include "app/Program.h"
#include "browser/BrowserBridge.h"
#include "browser/DravolinWebSocketServer.h"
#include "browser/ExtensionProtocol.h"
#include "manager/DownloadManagerViewModel.h"
#include "model/NotificationNames.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "sources/DownloadIntake.h"

#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using browser::DravolinWebSocketServer;
using browsertest::Client;
using browsertest::FakeHost;
using browsertest::json;
using browsertest::pumpUntil;
using browsertest::RawClient;

QList<QJsonObject> pong() { return {QJsonObject{{"type", "pong"}}}; }

const QHostAddress kV4(QHostAddress::LocalHost);
const QHostAddress kV6(QHostAddress::LocalHostIPv6);

class WebSocketServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = testsupport::freeLoopbackPort();
    ASSERT_NE(port, 0);
    ipv6 = testsupport::hasIPv6Loopback();
    platform::Defaults::standard().setDouble("BrowserExtensionPort", port);
    platform::NotificationCenter::defaultCenter().addObserver(&observer, {}, [this](const platform::Notification& n) {
      notes.append(n);
    });
    server = makeServer(&host);
  }

  static std::unique_ptr<DravolinWebSocketServer> makeServer(FakeHost** host) {
    auto fake = std::make_unique<FakeHost>();
    *host = fake.get();
    return std::make_unique<DravolinWebSocketServer>(std::move(fake));
  }

  QList<platform::Notification> posted(const QString& name) const {
    QList<platform::Notification> out;
    for (const auto& n : notes) {
      if (n.name == name) out.append(n);
    }
    return out;
  }

  bool startReady(DravolinWebSocketServer& s) {
    const auto ready = posted("WebSocketServerReady").size();
    s.start(8767);
    return pumpUntil([&] { return posted("WebSocketServerReady").size() > ready; }, &*clock);
  }

  // Connects a client with a browser extension's origin.
  std::unique_ptr<Client> client(const QHostAddress& address = kV4) {
    auto c = std::make_unique<Client>("chrome-extension://abcdefghijklmnop");
    EXPECT_TRUE(c->open(address, port, &*clock));
    return c;
  }

  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  QObject observer;
  QList<platform::Notification> notes;
  quint16 port = 0;
  bool ipv6 = true;
  FakeHost* host = nullptr;
  std::unique_ptr<DravolinWebSocketServer> server;
};

TEST_F(WebSocketServerTest, ListensOnBothLoopbackAddressesAnnouncesItsPortAndPings) {
  testsupport::LogCapture log;
  ASSERT_TRUE(startReady(*server));
  EXPECT_TRUE(log.contains("🚀 Starting WebSocket server on port " + QString::number(port) + "..."))
      << "the configured port, not the one the caller names";
  const auto ready = posted("WebSocketServerReady").first().userInfo.value("port");
  EXPECT_EQ(ready.typeId(), QMetaType::UShort);
  EXPECT_EQ(ready.toUInt(), port);
  EXPECT_EQ(DravolinWebSocketServer::savedPort(), port);
  EXPECT_EQ(server->listeningPort(), port);
  EXPECT_EQ(DravolinWebSocketServer::currentInstance(), server.get());
  // Nothing but the loopback addresses, and nothing on the next port.
  EXPECT_TRUE(testsupport::portBoundByThisProcess(port, false));
  EXPECT_FALSE(testsupport::portBoundByThisProcess(port + 1, false));

  QList<QHostAddress> addresses{kV4};
  if (ipv6) addresses.append(kV6);
  std::vector<std::unique_ptr<Client>> clients;
  for (const QHostAddress& address : addresses) {
    SCOPED_TRACE(address.toString().toStdString());
    clients.push_back(client(address));
    EXPECT_EQ(clients.back()->exchange(json({{"type", "ping"}}), &*clock), pong());
  }

  // Started again while it runs: nothing changes.
  server->start(8767);
  EXPECT_TRUE(log.contains("⚠️ WebSocket server is already running on port " + QString::number(port)));
  EXPECT_EQ(server->listeningPort(), port);
  EXPECT_EQ(server->connectionCount(), static_cast<int>(clients.size()));

  // Every 120 s each client is asked for a sign of life.
  browsertest::settle(&*clock);
  std::vector<int> before;
  for (auto& c : clients) before.push_back(static_cast<int>(c->messages.size()));
  clock->advance(DravolinWebSocketServer::kPingIntervalMs);
  for (size_t i = 0; i < clients.size(); ++i) {
    ASSERT_TRUE(pumpUntil([&] {
      for (qsizetype k = before[i]; k < clients[i]->messages.size(); ++k) {
        if (clients[i]->messages[k] == QJsonObject({{"type", "ping"}})) return true;
      }
      return false;
    }, &*clock));
  }

  server->stop();
  for (auto& c : clients) EXPECT_TRUE(c->waitClosed(&*clock));
  EXPECT_EQ(DravolinWebSocketServer::savedPort(), port);  // kept after stop
  EXPECT_EQ(DravolinWebSocketServer::currentInstance(), nullptr);
  EXPECT_FALSE(testsupport::portBoundByThisProcess(port, false));
}

TEST_F(WebSocketServerTest, AdmitsBrowserExtensionsAndLocalProgramsRefusesWebPages) {
  platform::Defaults::standard().setObject("BrowserExtensionOrigins",
                                           QJsonArray{"chrome-extension://abcdefghijklmnop", "moz-extension://*"});
  ASSERT_TRUE(startReady(*server));
  struct Case {
    const char* name;
    QString origin;  // null: no Origin header
    int status;
  };
  for (const Case& c : {
           Case{"no origin (a local program)", QString(), 101},
           Case{"the listed extension", "chrome-extension://abcdefghijklmnop", 101},
           Case{"any extension of a listed scheme", "moz-extension://0d9c1d2e-5a7b-4c1e-9d3f-2b6a8e4f7c10", 101},
           Case{"an unlisted extension", "chrome-extension://ponmlkjihgfedcba", 403},
           Case{"a web page", "http://localhost:8080", 403},
           Case{"a secure web page", "https://evil.example", 403},
           Case{"a local file", "file://", 403},
           Case{"an opaque origin", "null", 403},
       }) {
    SCOPED_TRACE(c.name);
    RawClient raw;
    ASSERT_TRUE(raw.connectTo(kV4, port, &*clock));
    EXPECT_EQ(raw.handshake(c.origin, &*clock), c.status);
    if (c.status != 101) {
      EXPECT_TRUE(raw.waitClosed(&*clock));
    }
  }
}

TEST_F(WebSocketServerTest, MessagesAboveOneMebibyteCloseTheirConnectionOnly) {
  ASSERT_TRUE(startReady(*server));
  auto big = [](qsizetype size) {
    QByteArray text = R"({"type":"ping","pad":")";
    text += QByteArray(size - text.size() - 2, 'x');
    text += R"("})";
    return text;
  };
  auto atLimit = client();
  EXPECT_EQ(atLimit->exchange(big(DravolinWebSocketServer::kMaxMessageBytes), &*clock),
            pong());

  auto over = client();
  over->sendText(big(DravolinWebSocketServer::kMaxMessageBytes + 1));
  ASSERT_TRUE(over->waitClosed(&*clock));
  EXPECT_EQ(over->closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);

  // The server and its other clients go on.
  EXPECT_EQ(atLimit->exchange(json({{"type", "ping"}}), &*clock), pong());
  EXPECT_EQ(client()->exchange(json({{"type", "ping"}}), &*clock), pong());
}

QJsonObject error(const QString& message) { return {{"type", "error"}, {"message", message}}; }

TEST_F(WebSocketServerTest, AnswersEveryMalformedRequestAndIgnoresWhatAsksForNothing) {
  ASSERT_TRUE(startReady(*server));
  auto c = client();
  struct Case {
    QByteArray message;
    QList<QJsonObject> replies;
  };
  for (const Case& k : {
           Case{R"({"type":"download","url":"https://a.test/f.zip"})", {error("Invalid download data")}},
           Case{R"({"type":"download","url":"https://a.test/f.zip","fileName":5})", {error("Invalid download data")}},
           Case{R"({"type":"download","fileName":"f.zip"})", {error("Invalid download data")}},
           Case{R"({"type":"extractQualities","url":"https://v.test/watch"})", {error("Invalid request data")}},
           Case{R"({"type":"extractQualities","requestId":"r1"})", {error("Invalid request data")}},
           Case{R"({"type":"downloadYouTube","url":"https://v.test/w","quality":"720p"})",
                {error("Invalid YouTube download data")}},
           Case{R"({"type":"downloadYouTube","url":"https://v.test/w","quality":720,"title":"T"})",
                {error("Invalid YouTube download data")}},
           Case{R"({"type":"videoCapture"})", {error("Invalid video capture data")}},
           Case{R"({"type":"videoCapture","data":"https://v.test/a.mp4"})", {error("Invalid video capture data")}},
           Case{R"({"type":"videoCapture","data":{"pageTitle":"T"}})", {error("Missing URL in video capture data")}},
           // No answer at all:
           Case{R"([{"type":"ping"}])", {}},
           Case{R"({})", {}},
           Case{R"({"url":"https://a.test/f.zip"})", {}},
           Case{R"({"type":5})", {}},
           Case{R"({"type":"Download","url":"https://a.test/f.zip","fileName":"f.zip"})", {}},
           Case{R"({"type":"pong"})", {}},
           Case{"", {}},  // an empty message: ignored, the connection stays
       }) {
    SCOPED_TRACE(k.message.toStdString());
    EXPECT_EQ(c->exchange(k.message, &*clock), k.replies);
  }

  // Text that is not JSON: the parser's complaint.
  const QList<QJsonObject> parse = c->exchange("type=ping", &*clock);
  ASSERT_EQ(parse.size(), 1);
  EXPECT_EQ(parse[0].value("type"), "error");
  EXPECT_TRUE(parse[0].value("message").toString().startsWith("Error parsing message: ")) << parse[0].value("message").toString().toStdString();

  // A binary message is read like text; one that is not UTF-8 gets nothing.
  EXPECT_EQ(c->exchange(R"({"type":"ping"})", &*clock, true), pong());
  EXPECT_EQ(c->exchange("\xff\xfe{}", &*clock, true), QList<QJsonObject>{});
  EXPECT_TRUE(c->connected());
  EXPECT_TRUE(posted(model::kNewDownload).isEmpty());
  EXPECT_TRUE(host->videos.isEmpty());
}

TEST_F(WebSocketServerTest, RequestsReachTheProgramAndAreAcknowledged) {
  testsupport::LogCapture log;
  ASSERT_TRUE(startReady(*server));
  auto c = client();

  EXPECT_EQ(c->exchange(R"({"type":"download","url":"https://a.test/f.zip?k=1","fileName":"Report.pdf","cookie":"s=1"})", &*clock),
            QList<QJsonObject>({{{"type", "downloadAccepted"},
                                 {"url", "https://a.test/f.zip?k=1"},
                                 {"fileName", "Report.pdf"},
                                 {"status", "processing_by_app"}}}));
  ASSERT_EQ(posted(model::kNewDownload).size(), 1);
  EXPECT_EQ(posted(model::kNewDownload)[0].userInfo,
            QVariantMap({{"url", "https://a.test/f.zip?k=1"}, {"fileName", "Report.pdf"}, {"cookie", "s=1"}, {"source", "websocket"}}));

  struct Video {
    QByteArray message;
    QString quality;
    QVariantMap headers;
  };
  for (const Video& v : {
           Video{R"({"type":"downloadYouTube","url":"https://v.test/watch?v=1","quality":"FULL HD","title":"A <b>talk</b>",)"
                 R"("headers":{"Referer":"https://v.test/","Cookie":"c=1"}})",
                 "bestvideo[height<=1080][ext=mp4]+bestaudio[ext=m4a]/bestvideo[height<=1080]+bestaudio/best[height<=1080]",
                 {{"Referer", "https://v.test/"}, {"Cookie", "c=1"}}},
           Video{R"({"type":"downloadYouTube","url":"https://v.test/watch?v=1","quality":"1080","title":"A <b>talk</b>",)"
                 R"("headers":{"Referer":"https://v.test/","X-Count":3}})",
                 "1080", {}},
       }) {
    SCOPED_TRACE(v.quality.toStdString());
    const auto before = posted(model::kYoutubeDownloadRequest).size();
    EXPECT_EQ(c->exchange(v.message, &*clock),
              QList<QJsonObject>({{{"type", "youtubeDownloadStarted"}, {"status", "processing_by_app"}, {"title", "A <b>talk</b>"}}}));
    ASSERT_EQ(posted(model::kYoutubeDownloadRequest).size(), before + 1);
    const QVariantMap info = posted(model::kYoutubeDownloadRequest).last().userInfo;
    EXPECT_EQ(info.value("url"), "https://v.test/watch?v=1");
    EXPECT_EQ(info.value("title"), "A <b>talk</b>");
    EXPECT_EQ(info.value("quality"), v.quality);
    EXPECT_EQ(info.value("headers").toMap(), v.headers);
    EXPECT_EQ(info.value("source"), "websocket");
  }

  // A captured stream becomes a download at once, named after its page.
  const QString seconds = QString::number(clock->now().toSecsSinceEpoch());
  struct Capture {
    QByteArray message;
    QString fileName;
    QString pageTitle;
    QString videoType;
  };
  for (const Capture& k : {
           Capture{R"({"type":"videoCapture","data":{"url":"https://cdn.test/v/1.webm","pageTitle":"a/b: c","videoType":"WEBM",)"
                   R"("headers":{"Referer":"https://v.test/"}}})",
                   "a_b_ c_" + seconds + ".webm", "a/b: c", "WEBM"},
           Capture{R"({"type":"videoCapture","data":{"url":"https://cdn.test/v/1.mp4"}})", "Video_" + seconds + ".mp4",
                   "Video", "unknown"},
           Capture{R"({"type":"videoCapture","data":{"url":"https://cdn.test/live/index.m3u8","pageTitle":"","videoType":"hls"}})",
                   "index.m3u8", "", "hls"},
           Capture{R"({"type":"videoCapture","data":{"url":"https://cdn.test/..","pageTitle":""}})", "download", "", "unknown"},
           // A title of dots alone never names a hidden file.
           Capture{R"({"type":"videoCapture","data":{"url":"https://cdn.test/v/3.mp4","pageTitle":")" + QByteArray(300, '.') +
                       R"("}})",
                   "_" + seconds + ".mp4", QString(300, QLatin1Char('.')), "unknown"},
       }) {
    SCOPED_TRACE(k.fileName.toStdString());
    const auto before = host->videos.size();
    const QList<QJsonObject> replies = c->exchange(k.message, &*clock);
    ASSERT_EQ(host->videos.size(), before + 1);
    const FakeHost::VideoDownload& added = host->videos.last();
    EXPECT_EQ(added.fileName, k.fileName);
    EXPECT_EQ(added.pageTitle, k.pageTitle);
    EXPECT_EQ(added.videoType, k.videoType);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0], QJsonObject({{"type", "videoCaptureAccepted"},
                                       {"url", added.url},
                                       {"fileName", k.fileName},
                                       {"status", "processing_with_headers"}}));
  }
  EXPECT_EQ(host->videos.first().headers, (QMap<QString, QString>{{"Referer", "https://v.test/"}}));

  // Qualities: two answers with the request's id, the list after the acknowledgement.
  const QList<QJsonObject> qualities =
      c->exchange(R"({"type":"extractQualities","url":"https://v.test/watch?v=1","requestId":"req-7"})", &*clock);
  ASSERT_EQ(qualities.size(), 2);
  EXPECT_EQ(qualities[0], QJsonObject({{"type", "extractionStarted"}, {"requestId", "req-7"}, {"status", "processing"}}));
  EXPECT_EQ(qualities[1].value("type"), "youtubeQualities");
  EXPECT_EQ(qualities[1].value("requestId"), "req-7");
  EXPECT_EQ(qualities[1].value("qualities").toArray(), browser::ExtensionProtocol::buildOptimizedQualities());

  EXPECT_EQ(c->exchange(R"({"type":"openApp"})", &*clock), QList<QJsonObject>({{{"type", "appOpened"}, {"status", "success"}}}));
  EXPECT_EQ(host->windowsOpened, 1);

  // Once the download manager is gone, the requests that need it are refused and do nothing.
  host->viewModel = false;
  const auto newDownloads = posted(model::kNewDownload).size();
  const auto videoRequests = posted(model::kYoutubeDownloadRequest).size();
  for (const QByteArray& message : {
           QByteArray(R"({"type":"download","url":"https://a.test/f.zip","fileName":"f.zip"})"),
           QByteArray(R"({"type":"downloadYouTube","url":"https://v.test/w","quality":"hd","title":"T"})"),
           QByteArray(R"({"type":"videoCapture","data":{"url":"https://cdn.test/v/2.mp4"}})"),
       }) {
    EXPECT_EQ(c->exchange(message, &*clock), QList<QJsonObject>{error("ViewModel not available")}) << message.toStdString();
  }
  EXPECT_EQ(posted(model::kNewDownload).size(), newDownloads);
  EXPECT_EQ(posted(model::kYoutubeDownloadRequest).size(), videoRequests);
  EXPECT_EQ(host->videos.size(), 5);

  // The log names types and sizes, never a message's text, a header's value or a URL's query.
  EXPECT_TRUE(log.contains("📨 Received message: download, "));
  for (const char* secret : {"s=1", "c=1", "k=1", "\"fileName\"", "\"url\""}) {
    EXPECT_FALSE(log.contains(secret)) << secret;
  }
}

// What the browser would send with the link travels on with the request, for the intake to keep to
// the link's host: texts only, "referrer" standing in for a missing "referer".
TEST_F(WebSocketServerTest, ADownloadCarriesTheBrowsersHeadersToTheIntake) {
  ASSERT_TRUE(startReady(*server));
  auto c = client();
  const QString download = R"({"type":"download","url":"https://a.test/f.zip","fileName":"f.zip",%1})";
  struct Case {
    const char* members;
    QVariantMap carried;
  };
  for (const Case& k : {
           Case{R"("cookie":"s=1","referer":"https://a.test/p","userAgent":"UA/1")",
                {{"cookie", "s=1"}, {"referer", "https://a.test/p"}, {"userAgent", "UA/1"}}},
           Case{R"("referrer":"https://a.test/r")", {{"referer", "https://a.test/r"}}},
           Case{R"("referer":"R","referrer":"ignored")", {{"referer", "R"}}},
           Case{R"("cookie":"")", {{"cookie", ""}}},
           Case{R"("cookie":5,"userAgent":null,"referer":["x"],"headers":{"Cookie":"h=1"})", {}},
       }) {
    SCOPED_TRACE(k.members);
    const auto before = posted(model::kNewDownload).size();
    ASSERT_EQ(c->exchange(download.arg(QString::fromUtf8(k.members)).toUtf8(), &*clock).value(0).value("type"),
              "downloadAccepted");
    ASSERT_EQ(posted(model::kNewDownload).size(), before + 1);
    QVariantMap expected{{"url", "https://a.test/f.zip"}, {"fileName", "f.zip"}, {"source", "websocket"}};
    expected.insert(k.carried);
    EXPECT_EQ(QJsonObject::fromVariantMap(posted(model::kNewDownload).last().userInfo), QJsonObject::fromVariantMap(expected));
  }
}

// A link the add path would not take is refused at once with the reason, and goes nowhere.
TEST_F(WebSocketServerTest, RefusesLinksThatAreNotHttpOrHttpsOrCarryCredentials) {
  ASSERT_TRUE(startReady(*server));
  auto c = client();
  const QString notWeb = "Only http and https links can be downloaded.";
  const QString credentials = "Links with a user name or password cannot be downloaded.";
  for (const auto& [link, reason] : std::vector<std::pair<QString, QString>>{
           {"file:///etc/passwd", notWeb},
           {"javascript:alert(1)", notWeb},
           {"data:text/html,<b>x</b>", notWeb},
           {"ftp://a.test/f.zip", notWeb},
           {"https://user:pass@a.test/f.zip", credentials},
           {"http://user@a.test/watch?v=1", credentials},
       }) {
    for (const char* request : {R"({"type":"download","url":"%1","fileName":"f.zip"})",
                                   R"({"type":"downloadYouTube","url":"%1","quality":"720p","title":"T"})",
                                   R"({"type":"videoCapture","data":{"url":"%1"}})"}) {
      const QByteArray message = QString::fromUtf8(request).arg(link).toUtf8();
      EXPECT_EQ(c->exchange(message, &*clock), QList<QJsonObject>{error(reason)}) << message.toStdString();
    }
  }
  EXPECT_TRUE(posted(model::kNewDownload).isEmpty());
  EXPECT_TRUE(posted(model::kYoutubeDownloadRequest).isEmpty());
  EXPECT_TRUE(host->videos.isEmpty());
}

// Behind the server, the program's own intake: while the Quick Download window shows a request
// and as many as may wait for it do, a further download is answered with why it was not taken,
// never as accepted.
TEST_F(WebSocketServerTest, ADownloadTheIntakeDropsIsAnsweredWithWhy) {
  testsupport::BusyQuickDownloadWindow presenter;
  app::Program program;
  manager::DownloadManagerViewModel viewModel;
  program.intake().setQuickDownloadPresenter(&presenter);
  browser::BrowserBridge bridge(program.intake(), {});
  server.reset();
  auto real = bridge.createWebSocketServer(&viewModel);
  const auto ready = posted("WebSocketServerReady").size();
  real->start(8767);
  ASSERT_TRUE(pumpUntil([&] { return posted("WebSocketServerReady").size() > ready; }, &*clock));
  auto c = client();

  const int taken = 1 + sources::DownloadIntake::kMaxWaitingRequests;  // on screen, and waiting
  const int sent = taken + 2;
  const auto url = [](int i) { return QString("https://a.test/%1.zip").arg(i); };
  for (int i = 0; i < sent; ++i) c->sendText(json({{"type", "download"}, {"url", url(i)}, {"fileName", "f.zip"}}));
  ASSERT_TRUE(c->waitForMessages(sent, &*clock));
  QStringList accepted;
  int dropped = 0;
  for (const QJsonObject& reply : c->messages) {
    if (reply.value("type") == "downloadAccepted") {
      accepted << reply.value("url").toString();
    } else {
      EXPECT_EQ(reply, error("Cannot add new download: 32 requests already wait for the Quick Download window"));
      ++dropped;
    }
  }
  QStringList first;
  for (int i = 0; i < taken; ++i) first << url(i);
  EXPECT_EQ(accepted, first);
  EXPECT_EQ(dropped, sent - taken);
  EXPECT_EQ(presenter.shown, 1);
  EXPECT_EQ(program.intake().waitingRequestCount(), sources::DownloadIntake::kMaxWaitingRequests);
  real->stop();
  program.intake().setQuickDownloadPresenter(nullptr);
}

TEST_F(WebSocketServerTest, BoundsItsConnectionsAndDropsSilentOnes) {
  ASSERT_TRUE(startReady(*server));
  auto open = client();  // done with its handshake: never dropped for silence
  std::vector<std::unique_ptr<RawClient>> silent;
  for (int i = 1; i < DravolinWebSocketServer::kMaxConnections; ++i) {
    silent.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(silent.back()->connectTo(i % 2 && ipv6 ? kV6 : kV4, port, &*clock));
  }
  ASSERT_TRUE(pumpUntil([&] { return server->connectionCount() == DravolinWebSocketServer::kMaxConnections; }, &*clock));

  RawClient extra;  // the 33rd
  extra.connectTo(kV4, port, &*clock);
  EXPECT_TRUE(extra.waitClosed(&*clock));
  EXPECT_EQ(server->connectionCount(), DravolinWebSocketServer::kMaxConnections);

  // Ten seconds without a handshake: dropped; the open client stays.
  clock->advance(DravolinWebSocketServer::kHandshakeTimeoutMs - 1);
  browsertest::settle(&*clock);
  EXPECT_EQ(server->connectionCount(), DravolinWebSocketServer::kMaxConnections);
  clock->advance(1);
  for (auto& raw : silent) EXPECT_TRUE(raw->waitClosed(&*clock));
  EXPECT_TRUE(pumpUntil([&] { return server->connectionCount() == 1; }, &*clock));
  EXPECT_EQ(open->exchange(json({{"type", "ping"}}), &*clock), pong());

  // Room again for new clients.
  RawClient later;
  ASSERT_TRUE(later.connectTo(kV4, port, &*clock));
  EXPECT_EQ(later.handshake(QString(), &*clock), 101);
}

TEST_F(WebSocketServerTest, APortHeldElsewhereIsRetriedNeverTheNextOne) {
  struct Case {
    const char* name;
    QHostAddress held;
  };
  QList<Case> cases{{"127.0.0.1 held", kV4}};
  if (ipv6) cases.append({"::1 held", kV6});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    FakeHost* fake = nullptr;
    auto s = makeServer(&fake);
    auto holder = std::make_unique<QTcpServer>();
    ASSERT_TRUE(holder->listen(c.held, port));

    s->start(8767);
    browsertest::settle(&*clock);
    EXPECT_FALSE(s->listeningPort().has_value());
    EXPECT_FALSE(s->isRunning());
    // Neither address is bound (the other one was let go), nor the next port.
    EXPECT_FALSE(testsupport::portBoundByThisProcess(port, c.held == kV4));
    for (bool v6 : {false, true}) {
      if (!v6 || ipv6) {
        EXPECT_FALSE(testsupport::portBoundByThisProcess(port + 1, v6));
      }
    }
    EXPECT_EQ(log.count("⚠️ Port " + QString::number(port) + " is already in use - stopping and retrying"), 1);

    // Every 3 s the same port again, as long as it is held.
    for (int attempt = 2; attempt <= 3; ++attempt) {
      clock->advance(2999);
      browsertest::settle(&*clock);
      EXPECT_EQ(log.count("🔄 Retrying WebSocket server after cleanup..."), attempt - 2);
      clock->advance(1);
      browsertest::settle(&*clock);
      EXPECT_EQ(log.count("🔄 Retrying WebSocket server after cleanup..."), attempt - 1);
      EXPECT_EQ(log.count("is already in use - stopping and retrying"), attempt);
      EXPECT_FALSE(s->listeningPort().has_value());
    }
    EXPECT_FALSE(log.contains("on port " + QString::number(port + 1)));

    // Let go: the next retry binds both addresses.
    holder.reset();
    clock->advance(3000);
    ASSERT_TRUE(pumpUntil([&] { return s->listeningPort().has_value() && s->isRunning(); }, &*clock));
    EXPECT_EQ(s->listeningPort(), port);
    for (const QHostAddress& address : ipv6 ? QList<QHostAddress>{kV4, kV6} : QList<QHostAddress>{kV4}) {
      auto cl = std::make_unique<Client>();
      ASSERT_TRUE(cl->open(address, port, &*clock)) << address.toString().toStdString();
    }
    s->stop();
  }
}

TEST_F(WebSocketServerTest, StopWithdrawsAWaitingRetry) {
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(kV4, port));
  server->start(8767);
  browsertest::settle(&*clock);
  server->stop();
  holder.close();
  clock->advance(10000);
  browsertest::settle(&*clock);
  EXPECT_FALSE(server->listeningPort().has_value());
  EXPECT_FALSE(testsupport::portBoundByThisProcess(port, false));
}

TEST_F(WebSocketServerTest, StartingAnotherServerStopsTheFirst) {
  ASSERT_TRUE(startReady(*server));
  auto first = client();
  FakeHost* fake = nullptr;
  auto second = makeServer(&fake);
  ASSERT_TRUE(startReady(*second));
  EXPECT_TRUE(first->waitClosed(&*clock));
  EXPECT_FALSE(server->isRunning());
  EXPECT_EQ(DravolinWebSocketServer::currentInstance(), second.get());
  EXPECT_EQ(client()->exchange(json({{"type", "ping"}}), &*clock), pong());
}

// A connection of another user is closed before a byte of the handshake is answered; the same
// connection of our own user is served. Needs root (to run the client as nobody) and setpriv.
TEST_F(WebSocketServerTest, RefusesPeersOfAnotherUser) {
  if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty()) {
    GTEST_SKIP() << "needs root and setpriv";
  }
  ASSERT_TRUE(startReady(*server));
  const QString script = QString(
                             "exec 3<>/dev/tcp/127.0.0.1/%1 || exit 2; "
                             "printf 'GET / HTTP/1.1\\r\\nHost: x\\r\\nUpgrade: websocket\\r\\nConnection: Upgrade\\r\\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\\r\\nSec-WebSocket-Version: 13\\r\\n\\r\\n' >&3; "
                             "head -c 12 <&3")
                             .arg(port);
  struct Case {
    const char* name;
    QStringList prefix;
    QString answer;
  };
  for (const Case& c : {
           Case{"our own user", {}, "HTTP/1.1 101"},
           Case{"another user", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}, ""},
       }) {
    SCOPED_TRACE(c.name);
    QProcess process;
    QStringList command = c.prefix;
    command << "bash" << "-c" << script;
    process.start(command.takeFirst(), command);
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(pumpUntil([&] { return process.state() == QProcess::NotRunning; }, &*clock));
    // Refused: closed without a byte (reading it may end in a reset).
    EXPECT_EQ(QString::fromLatin1(process.readAllStandardOutput()), c.answer);
  }
}

// ---- Notification names ----------------------------------------------------------------------

// The code of a source line, without its comment (strings and character literals respected).
std::string codeOf(const std::string& line) {
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
      return line.substr(0, i);
    }
  }
  return line;
}

// The names posted and observed on the notification centre are written once, in their header: the
// rest of the program uses its constants, never a literal of its own.
TEST(NotificationNames, TheProgramUsesTheHeadersConstants) {
  namespace fs = std::filesystem;
  const fs::path src = fs::path(DRAVOLIN_SOURCE_DIR) / "src";
  std::ifstream header(src / "model" / "NotificationNames.h");
  const std::regex constant(R"re(constexpr const char\* k\w+ = "([^"]+)")re");
  std::vector<std::string> names;
  for (std::string line; std::getline(header, line);) {
    std::smatch match;
    if (std::regex_search(line, match, constant)) names.push_back('"' + match[1].str() + '"');
  }
  ASSERT_GE(names.size(), 15u) << "the header was read";
  std::ostringstream literals;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file() || entry.path().filename() == "NotificationNames.h") continue;
    std::ifstream in(entry.path());
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      const std::string code = codeOf(line);
      for (const std::string& name : names) {
        if (code.find(name) != std::string::npos) {
          literals << "  " << fs::relative(entry.path(), src).generic_string() << ":" << number << " " << name << "\n";
        }
      }
    }
  }
  EXPECT_TRUE(literals.str().empty()) << "notification names written as literals:\n" << literals.str();
}

}  // namespace
