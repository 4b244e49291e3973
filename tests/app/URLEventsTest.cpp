// URL events: the dispatcher of the "dravolin" scheme, the file names URLs suggest, and the
// resolution of a file host's download pages against the loopback test server.
#include "BusyQuickDownloadWindow.h"
#include "DesktopSession.h"
#include "QtTestSupport.h"
#include "TempHome.h"
#include "TestCertificates.h"
#include "TestServer.h"

#include "app/LaunchServices.h"
#include "app/MainAppDelegate.h"
#include "app/Program.h"
#include "manager/ManagerServices.h"
#include "model/SiteDomains.h"
#include "model/URLParts.h"
#include "sources/DownloadIntake.h"
#include "sources/IntakeRequests.h"
#include "sources/WrapperURLResolver.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

using testsupport::LogCapture;

struct Posted {
  QString name;
  QVariantMap request;  // without its receipt
  sources::IntakeReceipt receipt;
};

// A request as posted, and the receipt it carries apart.
Posted received(const platform::Notification& note) {
  QVariantMap request = note.userInfo;
  const QVariant receipt = request.take(QLatin1String(sources::kIntakeReceiptKey));
  return {note.name, request, receipt.value<sources::IntakeReceipt>()};
}

QList<QVariantMap> withoutReceipts(QList<QVariantMap> requests) {
  for (QVariantMap& request : requests) request.remove(QLatin1String(sources::kIntakeReceiptKey));
  return requests;
}

// A request as the scheme posts it: a name only when the link gave one, the URL the headers came with
// only when it is not `url`.
QVariantMap fileRequest(const QString& url, const QString& fileName = {}, const QString& cookie = {},
                        const QString& referer = {}, const QString& userAgent = {}, const QString& headersOrigin = {}) {
  QVariantMap request{{"url", url},         {"cookie", cookie}, {"referer", referer}, {"userAgent", userAgent},
                      {"source", "browser_extension"}, {"showAddDownloadOnly", true}};
  if (!fileName.isEmpty()) request.insert("fileName", fileName);
  if (!headersOrigin.isEmpty()) request.insert("headersOrigin", headersOrigin);
  return request;
}

// A delegate whose buffer has been claimed, so every request is posted at once and recorded here.
class URLEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    delegate.takePendingDownloadInfos();
    for (const char* name : {"newDownload", "youtubeDownloadRequest"}) {
      platform::NotificationCenter::defaultCenter().addObserver(
          &observer, name, [this](const platform::Notification& n) { posted.push_back(received(n)); });
    }
    QObject::connect(&delegate, &app::MainAppDelegate::showMainWindowRequested, &observer, [this] { ++windowRequests; });
  }
  void TearDown() override {
    model::SiteDomains::setCurrent({});
    manager::ManagerServices::shared().reset();
  }

  testsupport::TempHome home;
  app::LaunchServices services;
  app::MainAppDelegate delegate{services};
  QObject observer;
  std::vector<Posted> posted;
  int windowRequests = 0;
};

TEST_F(URLEvents, DispatchesEachURLToOneOutcome) {
  const QVariantMap video{{"url", "https://v.test/watch?v=1"}, {"title", "A talk"}, {"quality", "720p"},
                          {"source", "safari_extension"},      {"isYouTube", true}};
  QVariantMap emptyQuality = video;
  emptyQuality["quality"] = "";
  const struct {
    const char* url;
    const char* name;  // "" nothing posted, "open" the window
    QVariantMap request;
  } cases[] = {
      {"dravolin://open", "open", {}},
      {"dravolin://open?url=https://a.test/f.zip", "open", {}},
      // Hosts and the scheme are compared exactly as written.
      {"dravolin://OPEN", "", {}},
      {"dravolin://OPEN?url=https://a.test/f.zip", "newDownload", fileRequest("https://a.test/f.zip")},
      {"DRAVOLIN://open", "", {}},
      {"DRAVOLIN://add?url=https://a.test/f.zip", "", {}},
      {"dravolin://YouTube?url=https://a.test/f.zip&title=t&quality=q", "newDownload",
       fileRequest("https://a.test/f.zip")},
      {"dravolin://youtube?url=https%3A%2F%2Fv.test%2Fwatch%3Fv%3D1&title=A%20talk&quality=720p",
       "youtubeDownloadRequest", video},
      {"dravolin://youtube?url=https%3A%2F%2Fv.test%2Fwatch%3Fv%3D1&title=A%20talk&quality=", "youtubeDownloadRequest",
       emptyQuality},
      {"dravolin://youtube?url=https%3A%2F%2Fv.test%2Fwatch%3Fv%3D1&title=A%20talk", "", {}},
      {"dravolin://youtube?url=file%3A%2F%2F%2Fetc%2Fpasswd&title=t&quality=q", "", {}},
      // Query items: the last one wins, one without a value removes its name.
      {"dravolin://add?url=https://a.test/1.zip&url=https://a.test/2.zip", "newDownload",
       fileRequest("https://a.test/2.zip")},
      {"dravolin://add?url=https://a.test/1.zip&url", "", {}},
      {"dravolin://add?url=https://a.test/1.zip&filename=n.zip&filename", "newDownload",
       fileRequest("https://a.test/1.zip")},
      {"dravolin://add?url=https://a.test/1.zip&Url=https://a.test/2.zip", "newDownload",
       fileRequest("https://a.test/1.zip")},
      {"dravolin://add?fileName=B.zip&url=https://a.test/f.zip&filename=a.zip", "newDownload",
       fileRequest("https://a.test/f.zip", "a.zip")},
      {"dravolin://add?url=https://a.test/f.zip&fileName=B.zip", "newDownload", fileRequest("https://a.test/f.zip", "B.zip")},
      {"dravolin://add?url=https://a.test/f.zip&filename=", "newDownload", fileRequest("https://a.test/f.zip", "download")},
      // Values are decoded once, fully; names from outside go through the sanitizer.
      {"dravolin:?url=https%3A%2F%2Fa.test%2Fx%2520y.zip&cookie=s%3D1%3B%20t%3D2&referer=https%3A%2F%2Fr.test%2F&"
       "userAgent=Agent%2F1",
       "newDownload", fileRequest("https://a.test/x%20y.zip", "", "s=1; t=2", "https://r.test/", "Agent/1")},
      {"dravolin://add?url=https://a.test/f.zip&filename=../../x", "newDownload", fileRequest("https://a.test/f.zip", "x")},
      {"dravolin://add?url=https://a.test/f.zip&filename=a%2Fb%2F..%2F..%2Fevil", "newDownload",
       fileRequest("https://a.test/f.zip", "evil")},
      {"dravolin://add?url=https://a.test/a%252Fb%252F..%252F..%252Fevil", "newDownload",
       fileRequest("https://a.test/a%2Fb%2F..%2F..%2Fevil")},
      {"dravolin://add?url=https://a.test/f.zip&filename=%2E%2E", "newDownload",
       fileRequest("https://a.test/f.zip", "download")},
      // Only http and https URLs become requests.
      {"dravolin://add?url=file:///etc/passwd", "", {}},
      {"dravolin://add?url=javascript:alert(1)", "", {}},
      {"dravolin://add?url=ftp://a.test/f.zip", "", {}},
      {"dravolin://add?url=not%20a%20url", "", {}},
      {"dravolin://add", "", {}},
      {"dravolin://add?filename=a.zip", "", {}},
      // Other schemes are requests for the URL itself.
      {"https://a.test/files/r.pdf", "newDownload", {{"url", "https://a.test/files/r.pdf"}, {"source", "url_event"}}},
      {"HTTP://a.test/r.pdf", "newDownload", {{"url", "HTTP://a.test/r.pdf"}, {"source", "url_event"}}},
      {"file:///etc/passwd", "", {}},
      {"/tmp/file.torrent", "", {}},
      {"not a url", "", {}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    posted.clear();
    windowRequests = 0;
    delegate.handleURLEvent(QString::fromUtf8(c.url));
    const QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(windowRequests, name == "open" ? 1 : 0);
    if (name.isEmpty() || name == "open") {
      EXPECT_TRUE(posted.empty()) << posted.front().request.value("url").toString().toStdString();
      continue;
    }
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, name);
    EXPECT_EQ(posted[0].request, c.request);
  }
  EXPECT_TRUE(delegate.pendingDownloadInfos().isEmpty());
}

// What the desktop was asked to announce.
struct Announcements : manager::NotificationService {
  std::vector<std::string> shown;  // "title: body"
  bool isEnabled() const override { return true; }
  void notifyDownloadComplete(const model::DownloadItemPtr&) override {}
  void sendCustomNotification(const QString& title, const QString& body) override { sendAnnouncement(title, body); }
  void sendAnnouncement(const QString& title, const QString& body) override {
    shown.push_back((title + ": " + body).toStdString());
  }
};

// A link the user asked for that is not http or https is refused, and the user is told why; a
// text that is no link at all (a path, a word) is only noted.
TEST_F(URLEvents, ARefusedLinkIsToldToTheUser) {
  auto announcements = std::make_shared<Announcements>();
  manager::ManagerServices::shared().setNotifications(announcements);
  const std::string refusal = "Download Refused: Only http and https links can be downloaded.";
  const std::string credentials = "Download Refused: Links with a user name or password cannot be downloaded.";
  enum class Outcome { told, toldCredentials, noted, requested };
  const struct {
    const char* text;
    Outcome outcome;
  } cases[] = {
      {"dravolin://add?url=https%3A%2F%2Fuser%3Apass%40a.test%2Ff.zip", Outcome::toldCredentials},
      {"dravolin://add?url=http://user@a.test/f.zip&filename=f.zip", Outcome::toldCredentials},
      {"dravolin://youtube?url=https%3A%2F%2Fu%3Ap%40v.test%2Fwatch&title=t&quality=q", Outcome::toldCredentials},
      {"https://user:pass@a.test/f.zip", Outcome::toldCredentials},
      {"dravolin://add?url=file%3A%2F%2F%2Fetc%2Fpasswd", Outcome::told},
      {"dravolin://add?url=javascript:alert(1)&filename=a.zip", Outcome::told},
      {"dravolin://add?url=data:text/plain,hi", Outcome::told},
      {"dravolin://add?url=ftp://a.test/f.zip", Outcome::told},
      {"dravolin://add?url=not%20a%20url", Outcome::told},
      {"dravolin://youtube?url=ftp%3A%2F%2Fv.test%2Fw&title=t&quality=q", Outcome::told},
      {"ftp://a.test/f.zip", Outcome::told},
      {"file:///etc/passwd", Outcome::told},
      {"javascript:alert(1)", Outcome::told},
      {"/tmp/file.torrent", Outcome::noted},
      {"-platform", Outcome::noted},
      {"dravolin://add?url=https://a.test/f.zip", Outcome::requested},
      {"https://a.test/f.zip", Outcome::requested},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    announcements->shown.clear();
    posted.clear();
    delegate.handleURLEvent(QString::fromUtf8(c.text));
    using Shown = std::vector<std::string>;
    EXPECT_EQ(announcements->shown, c.outcome == Outcome::told              ? Shown{refusal}
                                    : c.outcome == Outcome::toldCredentials ? Shown{credentials}
                                                                            : Shown{});
    EXPECT_EQ(posted.size(), c.outcome == Outcome::requested ? 1u : 0u);
  }
}

// Links of the scheme and of the command line that reach the program's intake while the quick
// download window is busy: those that can wait for it are taken silently, those beyond its waiting
// line are dropped, and the user hears of each of those, with why.
TEST(URLEventsInTheIntake, ALinkTheIntakeDropsIsToldToTheUser) {
  testsupport::BusyQuickDownloadWindow presenter;
  testsupport::TempHome home;
  app::Program program;
  manager::DownloadManagerViewModel viewModel;
  program.intake().setQuickDownloadPresenter(&presenter);
  auto announcements = std::make_shared<Announcements>();
  manager::ManagerServices::shared().setNotifications(announcements);
  app::MainAppDelegate& delegate = program.delegate();
  delegate.takePendingDownloadInfos();

  const int taken = 1 + sources::DownloadIntake::kMaxWaitingRequests;  // on screen, and waiting
  const QStringList links = {"dravolin://add?url=https%3A%2F%2Fa.test%2F%1.zip&filename=%1.zip",
                             "dravolin:?url=https://a.test/%1.zip", "https://a.test/%1.zip"};
  const int sent = taken + 2 * static_cast<int>(links.size());
  for (int i = 0; i < sent; ++i) delegate.handleURLEvent(links[i % links.size()].arg(i));
  const std::string dropped = "Download Refused: Cannot add new download: 32 requests already wait for the Quick Download window";
  EXPECT_TRUE(testsupport::processEventsUntil([&] { return announcements->shown.size() >= size_t(sent - taken); }));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(announcements->shown, std::vector<std::string>(sent - taken, dropped));
  EXPECT_EQ(presenter.shown, 1);
  EXPECT_EQ(program.intake().waitingRequestCount(), sources::DownloadIntake::kMaxWaitingRequests);
  program.intake().setQuickDownloadPresenter(nullptr);
}

// A link's secrets never reach the log, whatever they hold: a cookie with a line break in it, an
// apostrophe (encodeURIComponent leaves it as it is), a space encoded in a query before its
// signature, a space left in the scheme's decoded link or referer (the link is refused for it), a
// user name or password in the link or its referer.
TEST_F(URLEvents, NoSecretOfALinkReachesTheLog) {
  const struct {
    const char* url;
    bool requested;
  } cases[] = {
      {"dravolin://add?url=https%3A%2F%2Fa.test%2Ff.zip&cookie=x%0ALEAK_sid%3Dabc", true},
      {"dravolin://add?url=https%3A%2F%2Fa.test%2Ff.zip&cookie=x'LEAK", true},
      {"dravolin://add?url=https%3A%2F%2Fa.test%2Fqs.bin%3FX-Amz-Credential%3Da%2520b%26X-Amz-Signature%3DLEAK", true},
      {"https://a.test/qs.bin?X-Amz-Credential=a%20b&X-Amz-Signature=LEAK", true},
      {"dravolin://add?url=http%3A%2F%2Fh%2Ff.bin%3Fa%3Db%20c%26sig%3DLEAK", false},
      {"dravolin://add?url=https%3A%2F%2Fa.test%2Ff.zip&referer=https%3A%2F%2Fr.test%2F%3Fq%3Da%20b%26t%3DLEAK", true},
      {"dravolin://add?url=https%3A%2F%2Fa.test%2Ff.zip&referer=https%3A%2F%2Fr.test%2F%3Fq%3Da%22b%26t%3DLEAK", true},
      // A user name can be a token: a link's whole user information stays out, the link is refused.
      {"dravolin://add?url=https%3A%2F%2FLEAK%40a.test%2Ff.zip", false},
      {"dravolin://add?url=http%3A%2F%2FLEAK%3A%40a.test%2Ff.zip", false},
      {"https://LEAK@a.test/f.zip", false},
      {"dravolin://add?url=https%3A%2F%2Fa.test%2Ff.zip&referer=http%3A%2F%2Fuser%3ALEAK%40r.test%2F", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    posted.clear();
    LogCapture log;
    delegate.handleURLEvent(QString::fromUtf8(c.url));
    EXPECT_EQ(posted.size(), c.requested ? 1u : 0u);
    EXPECT_TRUE(log.contains("🔗 Received URL"));
    EXPECT_EQ(log.count("LEAK"), 0) << log.lines.join('\n').toStdString();
  }
}

// The program itself, given such a link on its command line: no step that handles it (the scheme,
// the quick download window's resolution and analysis of the link) writes one of its secrets.
TEST(URLEventsInTheProgram, NoSecretOfALinkReachesTheLog) {
  testsupport::TempHome home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("DRAVOLIN_LOG", "1");
  testsupport::useFreeBrowserExtensionPort(env);
  QProcess program;
  program.setProcessEnvironment(env);
  const QString link = "dravolin://add?url=" +
                       QUrl::toPercentEncoding("http://127.0.0.1:9/qs.bin?X-Amz-Credential=a%20b&X-Amz-Signature=LEAK") +
                       "&cookie=x%0ALEAK_sid%3Dabc&referer=https%3A%2F%2Fr.test%2F%3Fq%3D'LEAK";
  program.start(testsupport::Instance::exe(), {link});
  ASSERT_TRUE(program.waitForStarted(30000));
  QString log;
  const bool analysed = testsupport::eventually([&] {
    program.waitForReadyRead(50);
    log += QString::fromUtf8(program.readAllStandardError());
    return log.contains("⚡ Fast analysis: ");
  });
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  EXPECT_TRUE(program.waitForFinished(90000));
  log += QString::fromUtf8(program.readAllStandardError());
  EXPECT_TRUE(analysed) << log.toStdString();
  EXPECT_TRUE(log.contains("🔗 Resolving: http://127.0.0.1:9/qs.bin?<redacted>\n")) << log.toStdString();
  EXPECT_FALSE(log.contains("LEAK")) << log.toStdString();
}

TEST_F(URLEvents, RequestsBeforeTheClaimWaitInTheBuffer) {
  app::MainAppDelegate early(services);
  early.handleURLEvent("dravolin://add?url=https://a.test/f.zip&filename=f.zip");
  early.handleURLEvent("https://a.test/g.zip");
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(withoutReceipts(early.takePendingDownloadInfos()),
            (QList<QVariantMap>{fileRequest("https://a.test/f.zip", "f.zip"),
                                {{"url", "https://a.test/g.zip"}, {"source", "url_event"}}}));
}

TEST(URLNames, FileNameFromURL) {
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"", "download"},
      {"not a url", "download"},
      {"https://a.test", "download"},
      {"https://a.test/", "download"},
      {"https://a.test//", "download"},
      {"https://a.test/dir/file.zip?name=x.exe#y", "file.zip"},
      {"https://a.test/dir/", "dir"},
      {"https://a.test/a%20b.zip", "a b.zip"},
      {"https://a.test/%E6%97%A5%E6%9C%AC.txt", "日本.txt"},
      {"https://a.test/a%2Fb%2F..%2F..%2Fevil", "evil"},
      {"https://a.test/x%5C..%5Cevil.bat", "evil.bat"},
      {"https://a.test/%2E%2E", "download"},
      {"https://a.test/a%00b%0A.txt", "ab.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model::fileNameFromURL(QString::fromUtf8(c.url)), QString::fromUtf8(c.name)) << c.url;
  }
  const struct {
    const char* url;
    const char* name;
  } resolved[] = {
      {"https://a.test/abc", "requested.bin"},
      {"https://a.test/abcd", "abcd"},
      {"https://a.test/d/Final%20Report.pdf?x=1", "Final Report.pdf"},
      {"https://a.test/", "requested.bin"},
      {"https://a.test", "requested.bin"},
      {"https://a.test/..%2F..%2Fx", "x"},
  };
  for (const auto& c : resolved) {
    EXPECT_EQ(model::fileNameFromResolvedURL(QUrl(c.url), "requested.bin"), QString::fromUtf8(c.name)) << c.url;
  }
}

// The one rule for a file host's download page, which every road asks (the URL events, the add
// path and the windows' hand-over, the start of a record): the parsed host, never a substring.
TEST(URLNames, WrapperPagesAreRecognisedByHostAndPath) {
  model::SiteDomains sites;
  sites.fileHostPrimary = "files.test";
  sites.fileHostSecondary = "Mirror.Test";
  const struct {
    const char* url;
    bool wrapper;
  } cases[] = {
      {"https://files.test/download/abc", true},
      {"http://files.test:8080/download/abc?x=1", true},
      {"https://dl.files.test/download/abc", true},
      {"https://FILES.TEST./download/abc", true},
      {"https://mirror.test/download/abc", true},
      {"https://user@files.test/download/abc", true},
      {"https://files.test/other/download/abc", false},
      {"https://files.test/downloads/abc", false},
      {"https://files.test/download", false},
      {"https://evil-files.test/download/abc", false},
      {"https://files.test.evil.test/download/abc", false},
      {"https://evil.test/files.test/download/abc", false},
      {"https://evil.test/?u=files.test/download/abc", false},
      {"https://evil.test/#files.test/download/abc", false},
      {"https://files.test@evil.test/download/abc", false},
      {"ftp://files.test/download/abc", false},
      {"file://files.test/download/abc", false},
      {"files.test/download/abc", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sites.isFileHostDownloadPage(QUrl(c.url)), c.wrapper) << c.url;
    EXPECT_EQ(sites.isFileHostDownloadPage(QString::fromUtf8(c.url)), c.wrapper) << c.url;
  }
}

// ---- resolution against the loopback server -----------------------------------------------

class WrapperResolution : public URLEvents {
 protected:
  void SetUp() override {
    URLEvents::SetUp();
    ASSERT_TRUE(server.Start());
    // The file host is the server under its name "localhost"; 127.0.0.1 is another host.
    model::SiteDomains sites;
    sites.fileHostPrimary = "localhost";
    sites.fileHostSecondary = "mirror.invalid";
    model::SiteDomains::setCurrent(sites);
  }
  QString hostUrl(const std::string& pathAndQuery) const {
    return "http://localhost:" + QString::number(server.Port()) + QString::fromStdString(pathAndQuery);
  }
  // A scheme request for `url` as a browser extension sends it, with its own cookie, referer and
  // agent. The referer's user information goes nowhere: it is dropped as the link is read.
  void request(const QString& url) {
    delegate.handleURLEvent("dravolin://add?url=" + QUrl::toPercentEncoding(url) +
                            "&filename=requested.bin&cookie=session%3Dsecret&referer=https%3A%2F%2Fu%3Ap%40ref.test%2F&"
                            "userAgent=TestAgent%2F1.0");
  }
  bool waitForPost() {
    return QTest::qWaitFor([&] { return !posted.empty(); }, 20000);
  }

  testsupport::TestServer server;
};

TEST_F(WrapperResolution, FollowsRedirectsToTheFinalURL) {
  const QString port = QString::number(server.Port());
  const struct {
    const char* name;
    std::string start;
    QString finalUrl;
    QString fileName;
    QStringList cookies;  // the Cookie header of each hop, in order
    bool headersGo;       // the link's headers go with the file's URL
  } cases[] = {
      {"same host, a cookie the first hop sets", "/download/abc?redirect=1&toPath=/d/data.bin&setCookie=hop%3D1%3B%20Path%3D%2F",
       hostUrl("/d/data.bin?redirect=0&toPath=/d/data.bin&setCookie=hop%3D1%3B%20Path%3D%2F"), "data.bin",
       {"session=secret", "session=secret; hop=1"}, true},
      {"chain to another host, a 1 GiB file",
       "/download/abc?redirect=2&kind=absolute&toPath=/files/Final%2520Report.pdf&size=1073741824",
       "http://127.0.0.1:" + port + "/files/Final%20Report.pdf?redirect=0&kind=absolute&toPath=/files/Final%2520Report.pdf&size=1073741824",
       "Final Report.pdf", {"session=secret", "", ""}, false},
      {"three characters keep the name", "/download/abc?redirect=1&kind=absolute&toPath=/f/abc",
       "http://127.0.0.1:" + port + "/f/abc?redirect=0&kind=absolute&toPath=/f/abc", "requested.bin",
       {"session=secret", ""}, false},
      {"no redirect", "/download/report.pdf?size=10", hostUrl("/download/report.pdf?size=10"), "report.pdf",
       {"session=secret"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearLog();
    posted.clear();
    LogCapture log;
    request(hostUrl(c.start));
    EXPECT_TRUE(posted.empty()) << "posted once the chain has ended";
    ASSERT_TRUE(waitForPost());
    ASSERT_EQ(posted.size(), 1u);
    const QString link = hostUrl(c.start);
    EXPECT_EQ(posted[0].request, c.headersGo ? fileRequest(c.finalUrl, c.fileName, "session=secret", "https://ref.test/",
                                                           "TestAgent/1.0", link)
                                             : fileRequest(c.finalUrl, c.fileName, "", "", "", link));
    EXPECT_TRUE(log.contains("✅ Resolved final URL: "));

    // The final answer's connection is dropped after its headers, however large the body.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.Requests().empty() && server.Requests().back().ended; }, 20000));
    const auto requests = server.Requests();
    EXPECT_LT(requests.back().bytesServed, uint64_t(64) << 20) << "the body is not read";
    ASSERT_EQ(requests.size(), size_t(c.cookies.size()));
    for (size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE(requests[i].target);
      EXPECT_EQ(requests[i].method, "GET");
      EXPECT_EQ(QString::fromStdString(requests[i].Header("cookie")), c.cookies[int(i)]);
      // The request's own headers stay with its host.
      const bool own = requests[i].Header("host").rfind("localhost:", 0) == 0;
      EXPECT_EQ(requests[i].Header("referer"), own ? "https://ref.test/" : "");
      EXPECT_EQ(requests[i].Header("user-agent"), own ? "TestAgent/1.0" : sources::WrapperURLResolver::kDefaultUserAgent);
    }
  }

}

// The link's cookie, referer and user agent belong to the link's host: they go with the request for
// the file the page led to only when they may go there, and the request names the link as the URL
// they came with.
TEST_F(WrapperResolution, TheLinksHeadersGoWithTheFileOnlyWhereTheyMay) {
  QFile ca(QString::fromStdString(testsupport::TestCertificates::Get().caFile));
  ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.addCaCertificates(QSslCertificate::fromData(ca.readAll()));
  QSslConfiguration::setDefaultConfiguration(config);
  testsupport::TestServer tls(testsupport::TestServer::Options{true});
  ASSERT_TRUE(tls.Start());
  const QString plain = QString::number(server.Port());
  const struct {
    const char* what;
    QString link;
    QString fileUrl;  // scheme, host, port and path of the file's URL
    bool headersGo;
  } cases[] = {
      {"redirect to another host", hostUrl("/download/a?redirect=1&kind=absolute&toPath=/f/a.bin"),
       "http://127.0.0.1:" + plain + "/f/a.bin", false},
      {"https to http on the same host",
       "https://localhost:" + QString::number(tls.Port()) + "/download/b?redirect=1&kind=port&port=" + plain +
           "&toScheme=http&toHost=localhost&toPath=/f/b.bin",
       "http://localhost:" + plain + "/f/b.bin", false},
      {"same host", hostUrl("/download/c?redirect=1&toPath=/f/c.bin"), hostUrl("/f/c.bin"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    posted.clear();
    request(c.link);
    ASSERT_TRUE(waitForPost());
    ASSERT_EQ(posted.size(), 1u);
    const QString url = posted[0].request.value("url").toString();
    EXPECT_EQ(QUrl(url).adjusted(QUrl::RemoveQuery).toString(), c.fileUrl);
    const QString name = QUrl(c.fileUrl).fileName();
    EXPECT_EQ(posted[0].request, c.headersGo ? fileRequest(url, name, "session=secret", "https://ref.test/",
                                                           "TestAgent/1.0", c.link)
                                             : fileRequest(url, name, "", "", "", c.link));
  }
}

TEST_F(WrapperResolution, FailuresPostTheOriginalRequest) {
  testsupport::TestServer closed;
  ASSERT_TRUE(closed.Start());
  const uint16_t closedPort = closed.Port();
  closed.Stop();
  const QString refused = "http://localhost:" + QString::number(closedPort) + "/download/file.zip";
  LogCapture log;
  request(refused);
  ASSERT_TRUE(waitForPost());
  EXPECT_EQ(posted[0].request,
            fileRequest(refused, "requested.bin", "session=secret", "https://ref.test/", "TestAgent/1.0", refused));
  EXPECT_TRUE(log.contains("❌ Redirect resolution error: ")) << log.lines.join('\n').toStdString();

  // A server that never answers: the chain ends at its time limit.
  platform::ScopedManualClock clock;
  posted.clear();
  const QString silent = hostUrl("/download/slow.bin?delay=600000");
  request(silent);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.Requests().empty(); }, 20000));
  clock->advance(sources::WrapperURLResolver::kTimeoutMs - 1);
  EXPECT_TRUE(posted.empty());
  clock->advance(1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].request.value("url"), silent);
  EXPECT_EQ(posted[0].request.value("fileName"), "requested.bin");
}

TEST_F(WrapperResolution, LookAlikeHostsAreNotFollowed) {
  const QString port = QString::number(server.Port());
  for (const QString& url : {"http://127.0.0.1:" + port + "/download/localhost/download/x.zip",
                             "http://localhost@127.0.0.1:" + port + "/download/x.zip",
                             "http://127.0.0.1:" + port + "/x.zip?next=localhost/download/",
                             "http://evil-localhost:" + port + "/download/x.zip",
                             "http://localhost.evil.test:" + port + "/download/x.zip",
                             "ftp://localhost:" + port + "/download/x.zip"}) {
    SCOPED_TRACE(url.toStdString());
    posted.clear();
    request(url);
    // A link with a user name before the host is refused up front, like another scheme.
    const bool web = url.startsWith("http") && !url.contains('@');
    ASSERT_EQ(posted.size(), web ? 1u : 0u) << "posted at once, unresolved";
    if (web) {
      EXPECT_EQ(posted[0].request.value("url"), url);
    }
  }
  QTest::qWait(100);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(WrapperResolution, NothingIsPostedOnceTheDelegateIsGone) {
  auto gone = std::make_unique<app::MainAppDelegate>(services);
  gone->takePendingDownloadInfos();
  gone->handleURLEvent("dravolin://add?url=" + QUrl::toPercentEncoding(hostUrl("/download/late.bin?delay=300")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.Requests().empty(); }, 20000));
  gone.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.Requests()[0].ended; }, 20000));
  QCoreApplication::processEvents();
  EXPECT_TRUE(posted.empty());
}

}  // namespace
