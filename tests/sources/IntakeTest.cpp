// The ways a request enters the program: "newDownload", the browser extension's queue in the shared
// suite, a download taken over from the browser, and a captured video.
#include "IntakeTestSupport.h"
#include "model/NotificationNames.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>

#include <gtest/gtest.h>

namespace {

using namespace sourcestest;
using model::DownloadItem;
using Show = RecordingPresenter::Show;

TEST(Intake, NewDownloadRequestsFillThePendingDownload) {
  const QString url = QStringLiteral("https://files.test/dir/file.zip");
  // A request that names no file leaves the name to the window (which takes the URL's as a stand-in).
  struct Case {
    const char* what;
    QVariantMap request;
    std::optional<Show> shown;  // nothing: the request is dropped
  };
  const Case cases[] = {
      {"url only", {{"url", url}}, Show{url, "", "", "", "", 0, true, ""}},
      {"empty path", {{"url", "https://files.test"}}, Show{"https://files.test", "", "", "", "", 0, true, ""}},
      {"name with a folder", {{"url", url}, {"fileName", "folder/report.pdf"}},
       Show{url, "report.pdf", "", "", "", 0, true, ""}},
      {"name of another type", {{"url", url}, {"fileName", 42}}, Show{url, "", "", "", "", 0, true, ""}},
      {"size as a number", {{"url", url}, {"fileSize", qint64(700)}}, Show{url, "", "", "", "", 700, true, ""}},
      {"size from JSON", {{"url", url}, {"fileSize", 700.0}}, Show{url, "", "", "", "", 700, true, ""}},
      {"size as text", {{"url", url}, {"fileSize", "700"}}, Show{url, "", "", "", "", 0, true, ""}},
      {"headers", {{"url", url}, {"userAgent", "UA/1"}, {"referer", "https://r.test/"}, {"cookie", "s=1"}},
       Show{url, "", "UA/1", "https://r.test/", "s=1", 0, true, ""}},
      {"referrer alone", {{"url", url}, {"referrer", "https://old.test/"}},
       Show{url, "", "", "https://old.test/", "", 0, true, ""}},
      {"referer wins", {{"url", url}, {"referrer", "https://old.test/"}, {"referer", "https://new.test/"}},
       Show{url, "", "", "https://new.test/", "", 0, true, ""}},
      {"header of another type", {{"url", url}, {"cookie", 5}}, Show{url, "", "", "", "", 0, true, ""}},
      {"window only", {{"url", url}, {"showAddDownloadOnly", true}}, Show{url, "", "", "", "", 0, false, ""}},
      {"window only as text", {{"url", url}, {"showAddDownloadOnly", "true"}}, Show{url, "", "", "", "", 0, true, ""}},
      {"headers with the URL they came with",
       {{"url", url}, {"cookie", "s=1"}, {"headersOrigin", "https://page.test/download/x"}},
       Show{url, "", "", "", "s=1", 0, true, "https://page.test/download/x"}},
      {"no url", {{"fileName", "a.zip"}}, std::nullopt},
      {"url of another type", {{"url", 7}}, std::nullopt},
      {"local file", {{"url", "file:///etc/passwd"}}, std::nullopt},
      {"script", {{"url", "javascript:alert(1)"}}, std::nullopt},
      {"other scheme", {{"url", "ftp://files.test/a.zip"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntakeFixture f;
    testsupport::LogCapture log;
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kNewDownload), c.request);
    f.settle();
    if (!c.shown) {
      EXPECT_TRUE(f.presenter.shows.empty());
      EXPECT_TRUE(f.vm->pendingURL().isEmpty());
      continue;
    }
    ASSERT_EQ(f.presenter.shows.size(), 1u);
    const Show& s = f.presenter.shows.front();
    EXPECT_EQ(s.url, c.shown->url);
    EXPECT_EQ(s.fileName, c.shown->fileName);
    EXPECT_EQ(s.fileSize, c.shown->fileSize);
    EXPECT_EQ(s.userAgent, c.shown->userAgent);
    EXPECT_EQ(s.referer, c.shown->referer);
    EXPECT_EQ(s.cookie, c.shown->cookie);
    EXPECT_EQ(s.activate, c.shown->activate);
    EXPECT_EQ(s.headersOrigin, c.shown->headersOrigin);
    EXPECT_TRUE(log.contains("🎯 Dravolin: Intercepted download from unknown"));
  }
}

// Requests that arrive while the window shows one wait their turn, in order, each with its own
// values, and come up one after another as the window closes; beyond the queue's bound a request
// is dropped with a log line. A request of a view model that is gone is passed over.
TEST(Intake, RequestsThatArriveTogetherWaitTheirTurn) {
  IntakeFixture f;
  f.presenter.staysOpen = true;
  auto request = [](int n) {
    return QVariantMap{{"url", QStringLiteral("https://h%1.test/f%1.zip").arg(n)},
                       {"cookie", QStringLiteral("c=%1").arg(n)},
                       {"source", "url_event"}};
  };
  auto& center = platform::NotificationCenter::defaultCenter();
  for (int n = 0; n < 6; ++n) center.post(QString::fromLatin1(model::kNewDownload), request(n));
  f.settle();
  ASSERT_EQ(f.presenter.shows.size(), 1u);
  EXPECT_EQ(f.intake().waitingRequestCount(), 5);
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(f.presenter.shows.size(), static_cast<size_t>(n + 1));
    EXPECT_EQ(f.presenter.shows[static_cast<size_t>(n)].url, request(n)["url"].toString());
    EXPECT_EQ(f.presenter.shows[static_cast<size_t>(n)].cookie, request(n)["cookie"].toString());
    f.presenter.close();
    f.settle();
  }
  EXPECT_EQ(f.presenter.shows.size(), 6u);
  EXPECT_EQ(f.intake().waitingRequestCount(), 0);
  EXPECT_FALSE(f.presenter.showing);

  testsupport::LogCapture log;
  const int bound = sources::DownloadIntake::kMaxWaitingRequests;
  for (int n = 0; n < bound + 2; ++n) center.post(QString::fromLatin1(model::kNewDownload), request(n));
  f.settle();
  EXPECT_EQ(f.presenter.shows.size(), 7u);
  EXPECT_EQ(f.intake().waitingRequestCount(), bound);
  EXPECT_EQ(log.count("⚠️ Download request dropped: "), 1);
  EXPECT_TRUE(log.contains(request(bound + 1)["url"].toString()));
  for (int n = 0; n < bound; ++n) {
    f.presenter.close();
    f.settle();
  }
  ASSERT_EQ(f.presenter.shows.size(), static_cast<size_t>(7 + bound));
  EXPECT_EQ(f.presenter.shows.back().url, request(bound)["url"].toString());

  // The view model went away while its request waited: nothing is shown for it.
  f.presenter.close();
  f.settle();
  for (int n = 0; n < 2; ++n) center.post(QString::fromLatin1(model::kNewDownload), request(n));
  f.settle();
  const size_t shown = f.presenter.shows.size();
  f.vm.reset();
  f.presenter.close();
  f.settle();
  EXPECT_EQ(f.presenter.shows.size(), shown);
  EXPECT_EQ(f.intake().waitingRequestCount(), 0);
}

TEST(Intake, RefusedLinksAreLoggedBeforeAnyRequest) {
  IntakeFixture f;
  testsupport::LogCapture log;
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "https://user:secret@a.test/f.zip"}) {
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kNewDownload), {{"url", url}});
  }
  f.settle();
  EXPECT_EQ(log.count("🚫 Download request refused (Only http and https links can be downloaded.)"), 2);
  EXPECT_EQ(log.count("🚫 Download request refused (Links with a user name or password cannot be downloaded.)"), 1);
  EXPECT_FALSE(log.contains("secret"));
  EXPECT_FALSE(log.contains("🎯"));
  EXPECT_TRUE(f.presenter.shows.empty());
  EXPECT_TRUE(f.vm->pendingURL().isEmpty());
}

// The extension's queue, over the real suite file and the view model's own 10 s poll.
TEST(Intake, TheExtensionQueueGivesOneEntryPerPoll) {
  IntakeFixture f;
  testsupport::LogCapture log;
  auto& suite = platform::Defaults::suite(QString::fromLatin1(platform::Defaults::kAppGroup));
  const QJsonObject fileA{{"url", "https://a.test/one.zip"}, {"fileName", "../one.zip"}, {"referrer", "https://a.test/"},
                          {"cookie", "k=v"}, {"userAgent", "UA/2"}, {"detectionMethod", "smart_analysis"}};
  const QJsonObject video{{"isYouTube", true}, {"url", "https://v.test/watch?v=1"}, {"title", "T"}, {"quality", "720p"}};
  const QJsonObject videoWithoutQuality{{"isYouTube", true}, {"url", "https://v.test/watch?v=2"}, {"title", "T"}};
  const QJsonObject smart{{"url", "https://a.test/s.zip"}, {"fileName", "s.zip"}, {"detectionMethod", "smart_analysis"},
                          {"hasRedirects", true}};
  const QJsonObject fileB{{"url", "https://b.test/two.iso"}, {"fileName", "two.iso"}};
  suite.setObject("pendingDownloads", QJsonArray{fileA, "not a dictionary", video, videoWithoutQuality, smart, 17, fileB});
  suite.setBool("enableSafariInterception", false);

  QVariantMap posted;
  platform::NotificationCenter::defaultCenter().addObserver(
      f.vm.get(), QString::fromLatin1(model::kYoutubeDownloadRequest),
      [&](const platform::Notification& note) { posted = note.userInfo; });

  const auto left = [&] { return suite.object("pendingDownloads")->toArray().size(); };
  const auto poll = [&] {
    f.clock->advance(10000);
    f.settle();
  };

  f.settle();
  EXPECT_TRUE(f.presenter.shows.empty()) << "nothing before the first poll";
  poll();
  ASSERT_EQ(f.presenter.shows.size(), 1u);
  EXPECT_EQ(f.presenter.shows[0].url, "https://a.test/one.zip");
  EXPECT_EQ(f.presenter.shows[0].fileName, "one.zip");
  EXPECT_EQ(f.presenter.shows[0].referer, "https://a.test/");
  EXPECT_EQ(f.presenter.shows[0].cookie, "k=v");
  EXPECT_EQ(f.presenter.shows[0].userAgent, "UA/2");
  EXPECT_FALSE(f.presenter.shows[0].activate);
  EXPECT_EQ(left(), 6);

  poll();
  EXPECT_TRUE(log.contains("Skipped a queue entry that is not a dictionary"));
  EXPECT_EQ(left(), 5) << "a broken entry leaves the queue instead of blocking it";

  poll();
  EXPECT_EQ(posted, (QVariantMap{{"url", "https://v.test/watch?v=1"}, {"title", "T"}, {"quality", "720p"},
                                 {"source", "safari_extension"}}));
  EXPECT_EQ(left(), 4);

  posted.clear();
  poll();
  EXPECT_TRUE(posted.isEmpty()) << "a video entry without its quality is only removed";
  poll();
  EXPECT_TRUE(log.contains("🧠 Smart download system not available"));
  poll();
  EXPECT_EQ(left(), 1);
  poll();
  ASSERT_EQ(f.presenter.shows.size(), 2u);
  EXPECT_EQ(f.presenter.shows[1].url, "https://b.test/two.iso");
  EXPECT_EQ(left(), 0);

  poll();
  EXPECT_EQ(f.presenter.shows.size(), 2u);
  EXPECT_EQ(suite.object("enableSafariInterception"), QJsonValue(false)) << "the rest of the suite is kept";

  // A queue that is not a list is left exactly as it is.
  suite.setObject("pendingDownloads", QJsonObject{{"url", "https://a.test/x.zip"}});
  poll();
  EXPECT_EQ(suite.object("pendingDownloads"), QJsonValue(QJsonObject{{"url", "https://a.test/x.zip"}}));
  EXPECT_EQ(f.presenter.shows.size(), 2u);
}

TEST(Intake, EntriesWrittenByAnotherProcessMeanwhileAreKept) {
  IntakeFixture f;
  auto& suite = platform::Defaults::suite(QString::fromLatin1(platform::Defaults::kAppGroup));
  suite.setObject("pendingDownloads", QJsonArray{QJsonObject{{"url", "https://a.test/1.zip"}, {"fileName", "1.zip"}}});
  // The extension appends through the file itself, as another process would.
  const QString path = suite.filePath();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
  file.close();
  QJsonArray list = root.value("pendingDownloads").toArray();
  list.append(QJsonObject{{"url", "https://a.test/2.zip"}, {"fileName", "2.zip"}});
  root.insert("pendingDownloads", list);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(QJsonDocument(root).toJson());
  file.close();

  f.intake().checkPendingDownloadsFromExtension(*f.vm);
  f.settle();
  ASSERT_EQ(f.presenter.shows.size(), 1u);
  EXPECT_EQ(f.presenter.shows[0].fileName, "1.zip");
  const QJsonArray rest{QJsonObject{{"url", "https://a.test/2.zip"}, {"fileName", "2.zip"}}};
  EXPECT_EQ(suite.object("pendingDownloads")->toArray(), rest);
}

TEST(Intake, BrowserTakeoverShowsTheWindowWithoutHeaders) {
  IntakeFixture f;
  f.vm->pendingCookie.set("left=over");
  manager::DownloadInfo info;
  info.fileName = "a/../../b.dmg";
  info.fileSize = 1234;
  f.intake().handlePlistDownload(*f.vm, QUrl("https://dl.test/b.dmg"), info);
  f.intake().handlePlistDownload(*f.vm, QUrl("file:///tmp/b.dmg"), info);
  ASSERT_EQ(f.presenter.shows.size(), 1u);
  const Show& s = f.presenter.shows[0];
  EXPECT_EQ(s.url, "https://dl.test/b.dmg");
  EXPECT_EQ(s.fileName, "b.dmg");
  EXPECT_EQ(s.fileSize, 1234);
  EXPECT_EQ(s.cookie, "");
  EXPECT_TRUE(s.activate);
}

// A captured video's headers come as the browser spells their names; header names know no case.
TEST(Intake, CapturedVideoHeadersAreFoundUnderAnySpelling) {
  for (const auto& names : {std::array<QString, 3>{"USER-AGENT", "REFERER", "COOKIE"},
                            std::array<QString, 3>{"user-Agent", "rEfErEr", "cOOKIE"}}) {
    SCOPED_TRACE(names[0].toStdString());
    IntakeFixture f;
    const DownloadItem::HeaderMap headers{{names[0], "UA/3"}, {names[1], "https://page.test/"}, {names[2], "c=1"}};
    f.intake().addVideoDownload(*f.vm, "http://127.0.0.1:1/clip.mp4", "clip.mp4", headers, "Clip", "mp4");
    ASSERT_EQ(f.vm->downloads().size(), 1u);
    const auto clip = f.vm->downloads()[0];
    EXPECT_EQ(clip->userAgent(), "UA/3");
    EXPECT_EQ(clip->referer(), "https://page.test/");
    EXPECT_EQ(clip->cookie(), "c=1");
  }
}

TEST(Intake, CapturedVideosAreAddedAtOnceOrWaitForTheirQuality) {
  IntakeFixture f;
  model::SiteDomains sites = elsewhere();
  sites.videoSite = "video.test";
  ScopedSites scoped(sites);
  const DownloadItem::HeaderMap headers{{"user-agent", "UA/3"}, {"Referer", "https://page.test/"}, {"Cookie", "c=1"}};
  f.intake().addVideoDownload(*f.vm, "http://127.0.0.1:1/clip.mp4", "clip.mp4", headers, "Clip", "mp4");
  f.intake().addVideoDownload(*f.vm, "https://video.test/watch?v=9", "page.mp4", {}, "A page", "hls");
  f.intake().addVideoDownload(*f.vm, "file:///tmp/clip.mp4", "x.mp4", {}, "", "");
  f.settle();
  ASSERT_EQ(f.vm->downloads().size(), 2u);
  const auto page = f.vm->downloads()[0];
  const auto clip = f.vm->downloads()[1];
  EXPECT_EQ(clip->fileType(), DownloadItem::FileType::video);
  EXPECT_EQ(clip->userAgent(), "UA/3");
  EXPECT_EQ(clip->referer(), "https://page.test/");
  EXPECT_EQ(clip->cookie(), "c=1");
  EXPECT_TRUE(clip->isStreamingVideo());
  EXPECT_FALSE(clip->isYouTubeVideo());
  EXPECT_EQ(clip->chunks(), 16);
  EXPECT_TRUE(page->isYouTubeVideo());
  EXPECT_EQ(page->actualVideoTitle(), "A page");
  EXPECT_EQ(page->status(), DownloadItem::Status::waiting) << "kept for its quality";
}

}  // namespace
