#include "QtTestSupport.h"
#include "TempHome.h"

#include "app/PerformanceManager.h"
#include "app/Program.h"
#include "browser/BrowserBridge.h"
#include "browser/DravolinXPCService.h"
#include "browser/ExtensionHost.h"
#include "browser/ExtensionStatus.h"
#include "browser/NativeMessageReader.h"
#include "browser/NativeMessagingHost.h"
#include "TestServer.h"
#include "platform/Clock.h"
#include "manager/DownloadManagerViewModel.h"
#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace {

using browser::DravolinNativeMessagingHost;
using browser::ExtensionStatus;
using browser::ExtensionStatusCheck;
using browser::NativeMessageReader;
using FileType = model::DownloadItem::FileType;

QByteArray frame(const QByteArray& json) { return NativeMessageReader::frame(json); }

QByteArray lengthOnly(uint32_t length) {
  QByteArray out(4, '\0');
  std::memcpy(out.data(), &length, 4);
  return out;
}

// ---- Framing ---------------------------------------------------------------------------------

using Failure = NativeMessageReader::Failure;

// A bare object of exactly `size` bytes.
QByteArray bareObject(qsizetype size) { return "{\"a\":\"" + QByteArray(size - 8, 'a') + "\"}"; }

// `bytes` in the host's 64 KiB reads.
std::vector<QByteArray> hostReads(const QByteArray& bytes) {
  std::vector<QByteArray> reads;
  for (qsizetype at = 0; at < bytes.size(); at += 65536) reads.push_back(bytes.mid(at, 65536));
  return reads;
}

struct FramingCase {
  const char* name;
  std::vector<QByteArray> writes;
  std::vector<QByteArray> requests;
  Failure failure;
  bool partialLeft;
};

TEST(NativeMessageReaderTest, SplitsWritesIntoRequests) {
  const QByteArray ping = R"({"type":"ping"})";
  const QByteArray tricky = R"({"type":"download","url":"https://e.com/{a}","fileName":"x\"}{\\"})";
  const QByteArray big(NativeMessageReader::kMaxMessageBytes, 'a');
  const QByteArray limitObject = bareObject(NativeMessageReader::kMaxMessageBytes);
  const QByteArray pastLimitObject = bareObject(NativeMessageReader::kMaxMessageBytes + 1);
  const std::vector<FramingCase> cases = {
      {"one frame", {frame(ping)}, {ping}, Failure::none, false},
      {"a frame split over three writes", {frame(ping).left(2), frame(ping).mid(2, 5), frame(ping).mid(7)}, {ping}, Failure::none, false},
      {"two frames in one write", {frame(ping) + frame(tricky)}, {ping, tricky}, Failure::none, false},
      {"a frame of length 0", {frame({}) + frame(ping)}, {{}, ping}, Failure::none, false},
      {"a bare object with braces and quotes in its strings", {tricky}, {tricky}, Failure::none, false},
      {"bare objects split anywhere, with white space between", {tricky.left(30), tricky.mid(30) + "\n" + ping.left(3), ping.mid(3)},
       {tricky, ping}, Failure::none, false},
      {"a short bare object", {"{}"}, {"{}"}, Failure::none, false},
      {"a bare object, then a frame", {ping + frame(tricky)}, {ping, tricky}, Failure::none, false},
      {"a frame of exactly the limit", {lengthOnly(static_cast<uint32_t>(big.size())), big}, {big}, Failure::none, false},
      {"a length over the limit, then an object", {lengthOnly(NativeMessageReader::kMaxMessageBytes + 1) + "{}"}, {},
       Failure::tooLarge, false},
      {"a bare object past the limit", {"{\"a\":\"" + big}, {}, Failure::tooLarge, false},
      // The limit holds for a bare object however its bytes arrive; white space before it is not counted.
      {"a bare object of exactly the limit in 64 KiB reads", hostReads(" \n" + limitObject), {limitObject}, Failure::none,
       false},
      {"a bare object of exactly the limit in one write", {" \n" + limitObject}, {limitObject}, Failure::none, false},
      {"a bare object of the limit, then another in the same write", {limitObject + ping}, {limitObject, ping},
       Failure::none, false},
      {"a bare object one byte past the limit in 64 KiB reads", hostReads(" \n" + pastLimitObject), {},
       Failure::tooLarge, false},
      {"a bare object one byte past the limit in one write", {" \n" + pastLimitObject}, {}, Failure::tooLarge, false},
      {"neither a length nor an object", {"hello world"}, {}, Failure::notAFrame, false},
      {"a length over the limit, then no object", {lengthOnly(NativeMessageReader::kMaxMessageBytes + 1), "GET /"}, {},
       Failure::notAFrame, false},
      {"the input ends inside a frame", {frame(ping) + frame(ping).left(9)}, {ping}, Failure::none, true},
      {"the input ends inside a bare object", {R"({"type":"pi)"}, {}, Failure::none, true},
  };
  for (const FramingCase& c : cases) {
    NativeMessageReader reader;
    std::vector<QByteArray> got;
    for (const QByteArray& write : c.writes) {
      for (const QByteArray& request : reader.feed(write)) got.push_back(request);
    }
    EXPECT_EQ(got, c.requests) << c.name;
    EXPECT_EQ(reader.failure(), c.failure) << c.name;
    EXPECT_EQ(reader.failed(), c.failure != Failure::none) << c.name;
    EXPECT_EQ(reader.hasPartialRequest(), c.partialLeft) << c.name;
  }
}

TEST(NativeMessageReaderTest, FrameCarriesTheLengthInTheMachinesOrder) {
  const QByteArray pong = R"({"type":"pong","status":"ok"})";
  const QByteArray framed = frame(pong);
  ASSERT_EQ(framed.size(), 4 + pong.size());
  uint32_t length = 0;
  std::memcpy(&length, framed.constData(), 4);
  EXPECT_EQ(length, static_cast<uint32_t>(pong.size()));
  EXPECT_EQ(framed.mid(4), pong);
}

// ---- Requests --------------------------------------------------------------------------------

class FakeHost : public browser::ExtensionHost {
 public:
  bool viewModel = true;
  std::vector<sources::AddRequest> added;
  std::vector<QStringList> videos;  // url, name, page title, type
  QMap<QString, QString> lastHeaders;
  std::vector<QUrl> followed;
  std::optional<QUrl> finalUrl;  // what following a page gives (none: an error)

  bool hasViewModel() const override { return viewModel; }
  void addDownload(sources::AddRequest request, Added taken) override {
    added.push_back(request);
    taken(std::nullopt, request.fileName);
  }
  void offerDownload(const QVariantMap&, Taken) override { ADD_FAILURE() << "native messaging opens no window"; }
  void addVideoDownload(const QString& url, const QString& fileName, const QMap<QString, QString>& headers,
                        const QString& pageTitle, const QString& videoType) override {
    videos.push_back({url, fileName, pageTitle, videoType});
    lastHeaders = headers;
  }
  void resolveWrapperPage(const QUrl& url, Resolved completion) override {
    followed.push_back(url);
    completion(finalUrl, finalUrl ? QString() : QStringLiteral("refused"));
  }
  void openApp() override {}
};

struct HostFixture {
  platform::ScopedManualClock clock;  // 2026-01-01 12:00 UTC
  FakeHost* fake = new FakeHost;
  DravolinNativeMessagingHost host{std::unique_ptr<browser::ExtensionHost>(fake)};

  QByteArray lastText;
  QJsonObject answer(const QByteArray& request) {
    int replies = 0;
    host.handleMessage(request, [&](const QByteArray& text) {
      lastText = text;
      ++replies;
    });
    EXPECT_EQ(replies, 1) << request.toStdString();
    return QJsonDocument::fromJson(lastText).object();
  }
};

QJsonObject parsed(const char* json) { return QJsonDocument::fromJson(json).object(); }

TEST(NativeMessagingHostTest, AnswersEveryRequestWithItsReply) {
  const qint64 now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
  const QString stamp = QString::number(now);
  struct Case {
    QByteArray request;
    QJsonObject reply;
  };
  const std::vector<Case> cases = {
      {R"({"type":"ping"})", parsed(R"({"type":"pong","status":"ok"})")},
      {"{}", parsed(R"({"type":"error","message":"Missing message type"})")},
      {R"({"type":7})", parsed(R"({"type":"error","message":"Missing message type"})")},
      {"[1,2]", parsed(R"({"type":"error","message":"Invalid JSON message"})")},
      {R"({"type":"teleport"})", parsed(R"({"type":"error","message":"Unknown message type: teleport"})")},
      {R"({"type":"download","fileName":"a.zip"})", parsed(R"({"type":"error","message":"Missing URL in download request"})")},
      {R"({"type":"videoStream"})", parsed(R"({"type":"error","message":"Missing URL in video stream request"})")},
      {R"({"type":"videoCapture","data":"x"})", parsed(R"({"type":"error","message":"Missing video data in capture request"})")},
      {R"({"type":"videoCapture","data":{"pageTitle":"t"}})", parsed(R"({"type":"error","message":"Missing URL in video capture data"})")},
      {R"({"type":"download","url":"https://e.com/files/report.pdf"})",
       QJsonObject{{"type", "downloadAccepted"}, {"url", "https://e.com/files/report.pdf"}, {"fileName", "report.pdf"}, {"status", "success"}}},
      {R"({"type":"download","url":"https://e.com"})",
       QJsonObject{{"type", "downloadAccepted"}, {"url", "https://e.com"}, {"fileName", "download_" + stamp + ".bin"}, {"status", "success"}}},
      {R"({"type":"download","url":"https://e.com/get","fileName":"../../etc/passwd"})",
       QJsonObject{{"type", "downloadAccepted"}, {"url", "https://e.com/get"}, {"fileName", "passwd"}, {"status", "success"}}},
      {R"({"type":"videoStream","url":"https://cdn.e.com/live/stream"})",
       QJsonObject{{"type", "videoStreamAccepted"}, {"url", "https://cdn.e.com/live/stream"}, {"fileName", "stream.mp4"}, {"status", "success"}}},
      {R"({"type":"videoCapture","data":{"url":"https://v.e.com/a.m3u8","pageTitle":"My: Clip","videoType":"webm"}})",
       QJsonObject{{"type", "videoCaptureAccepted"}, {"url", "https://v.e.com/a.m3u8"}, {"fileName", "My_ Clip_" + stamp + ".webm"}, {"status", "success"}}},
  };
  HostFixture f;
  for (const Case& c : cases) EXPECT_EQ(f.answer(c.request), c.reply) << c.request.toStdString();
  // The texts keep the protocol's order of members.
  f.answer(R"({"type":"ping"})");
  EXPECT_EQ(f.lastText, R"({"type":"pong","status":"ok"})");
  f.answer(R"({"type":"download","url":"https://e.com/x.zip","fileName":"a\"b.zip"})");
  EXPECT_EQ(f.lastText, R"({"type":"downloadAccepted","url":"https://e.com/x.zip","fileName":"a\"b.zip","status":"success"})");
  const QJsonObject bad = f.answer("{\"type\":");
  EXPECT_TRUE(bad.value("message").toString().startsWith("Error parsing message: ")) << bad.value("message").toString().toStdString();

  ASSERT_EQ(f.fake->added.size(), 5u);
  EXPECT_EQ(f.fake->added[0].fileType, FileType::document);
  EXPECT_EQ(f.fake->added[2].fileName, "passwd") << "the name reaches the add path sanitized";
  EXPECT_EQ(f.fake->added[3].fileType, FileType::video);
  ASSERT_EQ(f.fake->videos.size(), 1u);
  EXPECT_EQ(f.fake->videos[0], (QStringList{"https://v.e.com/a.m3u8", "My_ Clip_" + stamp + ".webm", "My: Clip", "webm"}));
}

TEST(NativeMessagingHostTest, CarriesTheRequestsValuesToTheAddPath) {
  HostFixture f;
  f.answer(R"({"type":"download","url":"https://e.com/get?file=a.zip","fileName":"a.zip","contentType":"application/pdf",
               "userAgent":"UA","referrer":"https://user:pass@e.com/page","cookie":"k=v"})");
  f.answer(R"({"type":"download","url":"https://e.com/get","contentType":"application/PDF","referer":"R","referrer":"ignored"})");
  ASSERT_EQ(f.fake->added.size(), 2u);
  const sources::AddRequest& first = f.fake->added[0];
  EXPECT_EQ(first.fileType, FileType::compressed) << "an extension anywhere in the URL decides before the MIME type";
  EXPECT_EQ(first.userAgent, "UA");
  EXPECT_EQ(first.referer, "https://e.com/page")
      << "\"referrer\" stands in for a missing \"referer\", without the page's user information";
  EXPECT_EQ(first.cookie, "k=v");
  EXPECT_EQ(first.savePath, "~/Downloads");
  EXPECT_EQ(first.connections, 16);
  EXPECT_EQ(f.fake->added[1].fileType, FileType::document);
  EXPECT_EQ(f.fake->added[1].referer, "R");
}

TEST(NativeMessagingHostTest, FollowsAFileHostsPageBeforeTheReply) {
  HostFixture f;
  f.fake->finalUrl = QUrl("https://cdn.akirabox.to/f/real-name.iso");
  EXPECT_EQ(f.answer(R"({"type":"download","url":"https://akirabox.com/download/abc","fileName":"given.bin","cookie":"k=v"})"),
            (QJsonObject{{"type", "downloadAccepted"}, {"url", "https://cdn.akirabox.to/f/real-name.iso"},
                         {"fileName", "real-name.iso"}, {"status", "success"}}));
  ASSERT_EQ(f.fake->followed.size(), 1u);
  ASSERT_EQ(f.fake->added.size(), 1u);
  EXPECT_EQ(f.fake->added[0].cookie, "k=v");
  EXPECT_EQ(f.fake->added[0].headersOrigin, QUrl("https://akirabox.com/download/abc"))
      << "the page's cookie stays with the page's host, not the file's";

  f.fake->finalUrl.reset();  // the page cannot be followed: the request goes on as received
  EXPECT_EQ(f.answer(R"({"type":"download","url":"https://akirabox.com/download/abc","fileName":"given.bin"})")
                .value("fileName"),
            "given.bin");
  EXPECT_EQ(f.fake->added.size(), 2u);
}

TEST(NativeMessagingHostTest, AddsNothingWithoutTheDownloadManager) {
  HostFixture f;
  f.fake->viewModel = false;
  const QJsonObject unavailable = parsed(R"({"type":"error","message":"ViewModel not available"})");
  EXPECT_EQ(f.answer(R"({"type":"download","url":"https://e.com/a.zip"})"), unavailable);
  EXPECT_EQ(f.answer(R"({"type":"videoStream","url":"https://e.com/a"})"), unavailable);
  EXPECT_EQ(f.answer(R"({"type":"videoCapture","data":{"url":"https://e.com/a"}})"), unavailable);
  EXPECT_EQ(f.answer(R"({"type":"ping"})").value("type"), "pong");
  EXPECT_TRUE(f.fake->added.empty());
  EXPECT_TRUE(f.fake->videos.empty());
}

// A link the add path would not take is refused before anything is added, whatever the request.
TEST(NativeMessagingHostTest, RefusesLinksThatAreNotHttpOrHttpsOrCarryCredentials) {
  const QString notWeb = "Only http and https links can be downloaded.";
  const QString credentials = "Links with a user name or password cannot be downloaded.";
  HostFixture f;
  for (const auto& [link, reason] : std::vector<std::pair<QString, QString>>{
           {"file:///etc/passwd", notWeb},
           {"javascript:alert(1)", notWeb},
           {"data:text/plain,hi", notWeb},
           {"ftp://e.com/a.zip", notWeb},
           {"https:///no-host", notWeb},
           {"e.com/a.zip", notWeb},
           {"https://user:pass@e.com/a.zip", credentials},
           {"http://:pass@e.com/v/clip", credentials},
       }) {
    for (const char* request : {R"({"type":"download","url":"%1"})", R"({"type":"videoStream","url":"%1"})",
                                   R"({"type":"videoCapture","data":{"url":"%1"}})"}) {
      const QByteArray json = QString::fromUtf8(request).arg(link).toUtf8();
      EXPECT_EQ(f.answer(json), (QJsonObject{{"type", "error"}, {"message", reason}}))
          << json.toStdString() << " -> " << f.lastText.toStdString();
    }
  }
  EXPECT_TRUE(f.fake->added.empty());
  EXPECT_TRUE(f.fake->videos.empty());
  EXPECT_TRUE(f.fake->followed.empty());
}

// Behind the host, the program's own add path: a download it refuses at the limit of active
// downloads is answered with the limit (and the warning shows); one below it is answered accepted.
TEST(NativeMessagingHostTest, TheReplyFollowsTheAddPathAtTheLimit) {
  for (const int active : {9, 10}) {
    SCOPED_TRACE(active);
    testsupport::TempHome home;
    platform::ScopedManualClock clock;
    app::Program program;
    manager::DownloadManagerViewModel viewModel;
    browser::BrowserBridge bridge(program.intake(), {});
    DravolinNativeMessagingHost host{bridge.hostFor(&viewModel)};
    program.performance().updateActiveDownloadCount(active);

    QByteArray reply;
    // Nothing listens on port 1: the link's probe fails at once and the add goes on with the link.
    host.handleMessage(R"({"type":"download","url":"http://127.0.0.1:1/a.zip"})", [&](const QByteArray& text) { reply = text; });
    ASSERT_TRUE(testsupport::processEventsUntil([&] {
      clock->runPending();
      return !reply.isEmpty();
    }));
    if (active == 10) {
      EXPECT_EQ(reply.toStdString(), R"({"type":"error","message":"Cannot add new download: the limit of 10 active downloads is reached"})");
      EXPECT_TRUE(viewModel.showDownloadLimitWarning());
      EXPECT_TRUE(viewModel.downloads().empty());
    } else {
      EXPECT_EQ(reply.toStdString(), R"({"type":"downloadAccepted","url":"http://127.0.0.1:1/a.zip","fileName":"a.zip","status":"success"})");
      EXPECT_FALSE(viewModel.showDownloadLimitWarning());
      EXPECT_EQ(viewModel.downloads().size(), 1u);
    }
  }
}

// Behind the host, the program's own add path: a given name the sanitizer leaves nothing of gives
// way to the link's, and the reply names the file the record has, whatever name was asked for.
TEST(NativeMessagingHostTest, TheReplyNamesTheFileOfTheRecord) {
  testsupport::TempHome home;
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  platform::ScopedManualClock clock;
  app::Program program;
  manager::DownloadManagerViewModel viewModel;
  browser::BrowserBridge bridge(program.intake(), {});
  DravolinNativeMessagingHost host{bridge.hostFor(&viewModel)};
  const struct {
    const char* given;  // as JSON
    const char* recorded;
  } cases[] = {
      {R"(".")", "named0.bin"},        {R"("..")", "named1.bin"},
      {R"("\u200b\u202e\n")", "named2.bin"}, {R"("../x/given.zip")", "given.zip"},
      {R"("plain.iso")", "plain.iso"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const QString url = QString::fromStdString(server.Url("/named" + std::to_string(n++) + ".bin?size=100"));
    const QByteArray request = R"({"type":"download","url":")" + url.toUtf8() + R"(","fileName":)" + c.given + "}";
    QByteArray reply;
    host.handleMessage(request, [&](const QByteArray& text) { reply = text; });
    ASSERT_TRUE(testsupport::processEventsUntil([&] {
      clock->runPending();
      return !reply.isEmpty();
    }));
    ASSERT_FALSE(viewModel.downloads().empty());
    const auto record = viewModel.downloads().front();
    EXPECT_EQ(record->url(), url);
    EXPECT_EQ(record->fileName(), c.recorded);
    EXPECT_EQ(QJsonDocument::fromJson(reply).object(),
              (QJsonObject{{"type", "downloadAccepted"}, {"url", url}, {"fileName", c.recorded}, {"status", "success"}}))
        << reply.toStdString();
  }
}

TEST(NativeMessagingHostTest, FileTypesFollowTheGroupsThenTheMimeType) {
  struct Case {
    const char* name;
    const char* mime;
    FileType type;
  };
  const std::vector<Case> cases = {
      {"https://e.com/a.MKV?x=1", "", FileType::video},
      {"https://e.com/song.mp3.zip", "", FileType::audio},  // the first group with a hit decides
      {"https://e.com/setup.exe", "video/mp4", FileType::executable},
      {"https://e.com/a.tar.gz", "", FileType::compressed},
      {"https://e.com/get", "image/png", FileType::image},
      {"https://e.com/get", "Audio/ogg", FileType::audio},
      {"https://e.com/get", "", FileType::other},
      {"https://e.com/photo.png", "", FileType::other},  // a name alone never gives Image
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DravolinNativeMessagingHost::fileTypeForName(c.name, c.mime), c.type) << c.name << " " << c.mime;
  }
}

TEST(NativeMessagingHostTest, RelayedMessagesNoteTheContactAndWrapTheReply) {
  testsupport::TempDir dir;
  platform::Defaults defaults(QString::fromStdString(dir.file("defaults.json")), platform::Defaults::Mode::Cached);
  HostFixture f;
  std::optional<QJsonObject> payload;
  QString failure;
  const auto reply = [&](bool ok, const QJsonObject& p, const QString& error) {
    if (ok) payload = p;
    failure = error;
  };
  f.host.handleRelayed({{"caller", 5}}, defaults, reply);
  EXPECT_FALSE(payload);
  EXPECT_FALSE(failure.isEmpty());
  EXPECT_FALSE(defaults.date(ExtensionStatusCheck::kLastContactKey)) << "a malformed relay is no contact";

  f.host.handleRelayed({{"caller", "chrome-extension://abc/"}, {"requestBase64", "not base64!"}}, defaults, reply);
  EXPECT_FALSE(payload);
  EXPECT_FALSE(defaults.date(ExtensionStatusCheck::kLastContactKey));

  f.host.handleRelayed(DravolinNativeMessagingHost::relayPayload("chrome-extension://abc/", R"({"type":"ping"})"), defaults,
                       reply);
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->value("reply").toString(), R"({"type":"pong","status":"ok"})");
  EXPECT_EQ(defaults.date(ExtensionStatusCheck::kLastContactKey), f.clock->now());
}

// ---- Extension status ------------------------------------------------------------------------

TEST(ExtensionStatusTest, RecentContactThenManifestsDecide) {
  testsupport::TempHome home;
  const QString root = QString::fromStdString(home.path());
  const QDateTime now(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
  struct Case {
    const char* name;
    std::optional<qint64> contactSecondsAgo;
    const char* manifestFolder;  // under the home; null: none
    ExtensionStatus status;
  };
  const std::vector<Case> cases = {
      {"nothing at all", std::nullopt, nullptr, ExtensionStatus::notInstalled},
      {"a contact just now", 0, nullptr, ExtensionStatus::enabled},
      {"a contact ten minutes ago", 600, nullptr, ExtensionStatus::enabled},
      {"a contact eleven minutes ago, no manifest", 660, nullptr, ExtensionStatus::notInstalled},
      {"a contact in the future (clock moved back)", -60, nullptr, ExtensionStatus::notInstalled},
      {"Chromium's user folder (under XDG_CONFIG_HOME)", std::nullopt, "/xdg/chromium/NativeMessagingHosts", ExtensionStatus::disabled},
      {"Chrome's user folder", 3600, "/xdg/google-chrome/NativeMessagingHosts", ExtensionStatus::disabled},
      {"Firefox's user folder", std::nullopt, "/.mozilla/native-messaging-hosts", ExtensionStatus::disabled},
      {"~/.config is not used when XDG_CONFIG_HOME is set", std::nullopt, "/.config/chromium/NativeMessagingHosts",
       ExtensionStatus::notInstalled},
      {"a recent contact wins over a manifest", 5, "/.mozilla/native-messaging-hosts", ExtensionStatus::enabled},
  };
  const QStringList folders = ExtensionStatusCheck::manifestFolders(root, root + "/xdg");
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    platform::Defaults defaults(QString::fromStdString(dir.file("defaults.json")), platform::Defaults::Mode::Cached);
    if (c.contactSecondsAgo) ExtensionStatusCheck::recordContact(defaults, now.addSecs(-*c.contactSecondsAgo));
    QString manifest;
    if (c.manifestFolder) {
      ASSERT_TRUE(QDir().mkpath(root + c.manifestFolder));
      manifest = root + c.manifestFolder + "/" + ExtensionStatusCheck::kManifestName;
      testsupport::touch(manifest);
    }
    // Without the system's folders: the machine running the tests may have manifests there.
    EXPECT_EQ(ExtensionStatusCheck::check(defaults, now, folders.mid(0, 3)), c.status) << c.name;
    if (!manifest.isEmpty()) QFile::remove(manifest);
  }
  EXPECT_TRUE(folders.contains("/etc/opt/chrome/native-messaging-hosts"));
  EXPECT_TRUE(folders.contains("/usr/lib/mozilla/native-messaging-hosts"));
  EXPECT_TRUE(folders.contains("/etc/chromium/native-messaging-hosts"));
  EXPECT_EQ(ExtensionStatusCheck::manifestFolders(root, {}).first(), root + "/.config/chromium/NativeMessagingHosts");
}

}  // namespace

// ---- The request service -----------------------------------------------------------------------

namespace {

TEST(DravolinXPCServiceTest, FourOperationsOverTheAddPath) {
  platform::ScopedManualClock clock;
  auto* fake = new FakeHost;
  browser::DravolinXPCService service{std::unique_ptr<browser::ExtensionHost>(fake)};
  std::vector<std::pair<bool, QString>> answers;
  const auto note = [&](bool ok, const QString& message) { answers.emplace_back(ok, message); };
  QString pong;
  service.ping([&](const QString& message) { pong = message; });
  service.handleDownloadRequest("https://e.com/files/a.zip", {{"user-agent", "UA"}, {"Cookie", "k=v"}}, std::nullopt, note);
  service.handleVideoStreamRequest("https://e.com/", {}, QStringLiteral("video/webm"), note);
  service.handleVideoCaptureRequest({{"url", "https://e.com/v.m3u8"}, {"pageTitle", "Talk"}}, note);
  service.handleVideoCaptureRequest({{"pageTitle", "Talk"}}, note);
  // The answers come on a later turn of the main queue (the test's clock runs it).
  ASSERT_TRUE(testsupport::processEventsUntil([&] {
    clock->runPending();
    return answers.size() == 4 && !pong.isEmpty();
  }));
  const QString stamp = QString::number(clock->now().toSecsSinceEpoch());
  EXPECT_EQ(pong, "Dravolin XPC Service is running");
  EXPECT_EQ(answers, (std::vector<std::pair<bool, QString>>{{true, "Download added successfully"},
                                                              {true, "Video download added successfully"},
                                                              {true, "Video capture processed successfully"},
                                                              {false, "Missing URL in video capture data"}}));
  ASSERT_EQ(fake->added.size(), 2u);
  EXPECT_EQ(fake->added[0].fileName, "a.zip");
  EXPECT_EQ(fake->added[0].fileType, FileType::compressed);
  EXPECT_EQ(fake->added[0].userAgent, "UA");
  EXPECT_EQ(fake->added[0].cookie, "k=v");
  EXPECT_EQ(fake->added[1].fileName, "video_" + stamp + ".webm");
  EXPECT_EQ(fake->added[1].fileType, FileType::video);
  ASSERT_EQ(fake->videos.size(), 1u);
  EXPECT_EQ(fake->videos[0][1], "Talk_" + stamp + ".mp4");

  fake->viewModel = false;
  answers.clear();
  service.handleDownloadRequest("https://e.com/a.zip", {}, std::nullopt, note);
  ASSERT_TRUE(testsupport::processEventsUntil([&] {
    clock->runPending();
    return answers.size() == 1;
  }));
  EXPECT_EQ(answers[0], (std::pair<bool, QString>{false, "ViewModel not available"}));
}

}  // namespace
