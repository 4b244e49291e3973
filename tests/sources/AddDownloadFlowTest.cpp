// The add path: the limit of ten, the conflict question and its answers, names, link resolution,
// file host pages, headers bound to their host, and the background probe.
#include "IntakeTestSupport.h"
#include "platform/Paths.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using namespace sourcestest;
using manager::DownloadManagerViewModel;
using model::DownloadItem;
using sources::AddRequest;
using FileAction = DownloadManagerViewModel::FileAction;
using DialogType = DownloadManagerViewModel::DialogType;
using Status = DownloadItem::Status;

// A request for a link nothing answers (nothing here may reach the network unless a test says so).
AddRequest request(const QString& name, const QString& url = {}) {
  AddRequest r;
  r.url = url.isEmpty() ? "http://127.0.0.1:1/" + name : url;
  r.fileName = name;
  r.fileType = DownloadItem::FileType::compressed;
  r.savePath = "~/Downloads";
  r.connections = 8;
  return r;
}

TEST(AddDownload, TheLimitRefusesAtTenAndLetsNinePass) {
  for (int active : {9, 10}) {
    SCOPED_TRACE(active);
    IntakeFixture f;
    f.vm->pendingUserAgent.set("UA");
    f.vm->pendingCookie.set("c=1");
    f.vm->pendingFileSize.set(700);
    f.program->performance().updateActiveDownloadCount(active);
    int added = 0;
    std::vector<sources::AddOutcome::Kind> heard;
    AddRequest r = request("a.zip");
    r.userAgent = "UA";
    f.flow().addResolvedDownload(*f.vm, r, [&](const sources::AddOutcome& outcome) {
      heard.push_back(outcome.kind);
      if (outcome.item) ++added;
    });
    f.settle();
    if (active == 10) {
      EXPECT_TRUE(f.vm->downloads().empty());
      EXPECT_TRUE(f.vm->showDownloadLimitWarning());
      EXPECT_EQ(f.vm->pendingUserAgent(), "UA") << "a refused request keeps what is pending";
      EXPECT_EQ(added, 0);
      EXPECT_EQ(heard, std::vector<sources::AddOutcome::Kind>{sources::AddOutcome::Kind::refused});
      continue;
    }
    ASSERT_EQ(f.vm->downloads().size(), 1u);
    const auto item = f.vm->downloads()[0];
    EXPECT_EQ(added, 1);
    EXPECT_EQ(item->fileName(), "a.zip");
    EXPECT_EQ(item->fileSize(), 700) << "the announced size goes to the record";
    EXPECT_EQ(item->chunks(), 8);
    EXPECT_EQ(item->fileType(), DownloadItem::FileType::compressed);
    EXPECT_EQ(item->userAgent(), "UA");
    EXPECT_EQ(f.vm->pendingFileSize(), 0);
    EXPECT_EQ(f.vm->pendingUserAgent(), "");
    EXPECT_EQ(f.vm->pendingCookie(), "");
  }
}

TEST(AddDownload, NamesGoThroughTheOneSanitizer) {
  const struct {
    QString given, stored;
  } cases[] = {{"folder/b.zip", "b.zip"}, {"..", "download"}, {"", "download"}, {"a\x01\x02.zip", "a.zip"},
               {"x\\y.zip", "y.zip"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.toStdString());
    IntakeFixture f;
    f.flow().addResolvedDownload(*f.vm, request(c.given, "http://127.0.0.1:1/file"));
    ASSERT_EQ(f.vm->downloads().size(), 1u);
    EXPECT_EQ(f.vm->downloads()[0]->fileName(), c.stored);
  }
}

// The same link, name and folder a second time asks the conflict question; the dialog's buttons
// answer it through the view model's handlers.
TEST(AddDownload, ADuplicateAsksAndEachAnswerActs) {
  enum class OnDisk { nothing, partial, whole };
  const struct {
    const char* what;
    OnDisk onDisk;
    DialogType type;
    void (DownloadManagerViewModel::*button)();
    int records;        // afterwards
    bool restarted;     // the existing record was started (once)
  } cases[] = {
      {"nothing on disk, download again", OnDisk::nothing, DialogType::downloadAlreadyExists,
       &DownloadManagerViewModel::handleUnifiedDialogSecondaryAction, 2, false},
      {"nothing on disk, use the existing record", OnDisk::nothing, DialogType::downloadAlreadyExists,
       &DownloadManagerViewModel::handleUnifiedDialogPrimaryAction, 1, true},
      {"whole file, download again", OnDisk::whole, DialogType::downloadAlreadyExistsComplete,
       &DownloadManagerViewModel::handleUnifiedDialogTertiaryAction, 2, false},
      {"whole file, restart it", OnDisk::whole, DialogType::downloadAlreadyExistsComplete,
       &DownloadManagerViewModel::handleUnifiedDialogSecondaryAction, 1, true},
      {"cancel", OnDisk::partial, DialogType::downloadAlreadyExists,
       &DownloadManagerViewModel::handleUnifiedDialogCancel, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IntakeFixture f;
    auto existing = std::make_shared<DownloadItem>("report.pdf", "http://127.0.0.1:1/report.pdf", 1000,
                                                   DownloadItem::FileType::document);
    existing->setStatus(Status::paused);
    f.vm->downloads.set({existing});
    const QString onDisk = platform::Paths::expandTilde("~/Downloads/report.pdf");
    if (c.onDisk != OnDisk::nothing) testsupport::touch(onDisk, c.onDisk == OnDisk::whole ? 1000 : 10);

    AddRequest r = request("report.pdf", "http://127.0.0.1:1/report.pdf");
    r.cookie = "c=1";
    int added = 0;
    int asked = 0;
    f.flow().addResolvedDownload(*f.vm, r, [&](const sources::AddOutcome& outcome) {
      if (outcome.item) ++added;
      if (outcome.kind == sources::AddOutcome::Kind::asked) ++asked;
    });
    EXPECT_EQ(asked, 1) << "the caller hears at once that the user is asked";
    EXPECT_FALSE(f.vm->showUnifiedDownloadDialog()) << "the question is asked after the add returned";
    f.settle();
    ASSERT_TRUE(f.vm->showUnifiedDownloadDialog());
    ASSERT_TRUE(f.vm->unifiedDialogInfo());
    EXPECT_EQ(f.vm->unifiedDialogInfo()->type, c.type);
    EXPECT_EQ(f.vm->unifiedDialogInfo()->fileName, "report.pdf");
    EXPECT_EQ(f.vm->unifiedDialogInfo()->fileSize, "1000 B");
    EXPECT_EQ(f.vm->unifiedDialogInfo()->item, existing);

    int starts = 0;
    QObject::connect(existing.get(), &DownloadItem::statusChanged, [&] {
      if (existing->status() == Status::waiting) ++starts;
    });
    ((*f.vm).*c.button)();
    f.settle();
    // A restarted record whose whole file is there asks its own question.
    if (f.vm->showUnifiedDownloadDialog()) {
      EXPECT_EQ(f.vm->unifiedDialogInfo()->type, DialogType::fileAlreadyDownloaded);
    }
    ASSERT_EQ(static_cast<int>(f.vm->downloads().size()), c.records);
    EXPECT_EQ(added, c.records - 1);
    EXPECT_EQ(starts, c.restarted ? 1 : 0);
    if (c.records == 2) {
      const auto second = f.vm->downloads()[0];
      const QString seconds = QString::number(f.clock->now().toSecsSinceEpoch());
      EXPECT_EQ(second->fileName(), "report_" + seconds + ".pdf");
      EXPECT_EQ(second->cookie(), "c=1") << "the request's headers go with the new record";
      EXPECT_EQ(second->url(), "http://127.0.0.1:1/report.pdf");
    }
  }
}

TEST(AddDownload, AnotherFolderIsANewRecordWithoutAQuestion) {
  IntakeFixture f;
  f.flow().addResolvedDownload(*f.vm, request("a.zip"));
  AddRequest other = request("a.zip");
  other.savePath = "~/Elsewhere";
  f.flow().addResolvedDownload(*f.vm, other);
  f.settle();
  EXPECT_EQ(f.vm->downloads().size(), 2u);
  EXPECT_FALSE(f.vm->showUnifiedDownloadDialog());
}

class AddDownloadOnline : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Start()); }
  QString url(const std::string& pathAndQuery) const { return QString::fromStdString(server.Url(pathAndQuery)); }
  IntakeFixture f;
  TestServer server;
};

// The resolver names a request that names nothing, and one whose name only stands in (taken from
// the URL) when the server names the file; a name the user or the request gave is kept, and so is a
// stand-in when only another URL's last component would replace it.
TEST_F(AddDownloadOnline, TheResolverNamesARequestWithoutAName) {
  server.SetScript("/get", [](const LoggedRequest&) {
    return answer(200, {{"Content-Length", "12"}, {"Content-Disposition", "attachment; filename=\"report.pdf\""}});
  });
  server.SetScript("/cv", [](const LoggedRequest&) {
    return answer(200, {{"Content-Length", "12"},
                        {"Content-Disposition", "attachment; FILENAME*=utf-8''r%C3%A9sum%C3%A9%20final.pdf"}});
  });
  const struct {
    QString given;
    bool standIn;
    std::string path;
    QString stored;
  } cases[] = {
      {"download", false, "/get", "report.pdf"},
      {"", false, "/get", "report.pdf"},
      {"my.pdf", false, "/get", "my.pdf"},
      {"get", true, "/get", "report.pdf"},
      {"cv", true, "/cv", QString::fromUtf8("résumé final.pdf")},
      {"cv", false, "/cv", "cv"},
      {"moved.zip", true, "/moved.zip?redirect=1&toPath=/dl", "moved.zip"},
      {"download", false, "/moved.zip?redirect=1&toPath=/dl", "dl"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.toStdString() + (c.standIn ? " (stand-in) " : " ") + c.path);
    f.vm->downloads.set({});
    const std::string path = c.path + (c.path.find('?') == std::string::npos ? "?" : "&") + "n=" + std::to_string(n++);
    AddRequest r = request(c.given, url(path));
    r.fileNameIsStandIn = c.standIn;
    f.flow().addDownload(*f.vm, r);
    ASSERT_TRUE(f.pumpUntil([&] { return !f.vm->downloads().empty(); }));
    EXPECT_EQ(f.vm->downloads()[0]->fileName(), c.stored);
  }
}

// A browser hands over a link its server serves only with the browser's cookie (anyone else is sent
// to a sign-in page): the link is resolved with the request's cookie, referer and user agent, so
// the record keeps the file's own URL and name, and the file itself is saved. The referer goes
// without the user information its page's URL had, as a browser sends it.
TEST_F(AddDownloadOnline, TheLinkIsResolvedAsTheBrowserAsksForIt) {
  server.SetScript("/private.bin", [](const LoggedRequest& r) {
    if (r.Header("cookie") != "session=ok") return answer(302, {{"Location", "/login"}});
    return answer(200, {{"Content-Length", "4096"}});
  });
  server.SetScript("/login", always(page("<html><body>Please sign in first.</body></html>")));
  AddRequest r = request("private.bin", url("/private.bin"));
  r.fileNameIsStandIn = true;
  r.cookie = "session=ok";
  r.referer = "https://user:secret@shop.test/account";
  r.userAgent = "Browser/1.0";
  f.flow().submit(*f.vm, r);
  ASSERT_TRUE(f.pumpUntil([&] { return !f.vm->downloads().empty(); }));
  const auto item = f.vm->downloads()[0];
  EXPECT_EQ(item->url(), url("/private.bin"));
  EXPECT_EQ(item->fileName(), "private.bin");
  EXPECT_EQ(item->cookie(), "session=ok");
  EXPECT_EQ(item->referer(), "https://shop.test/account");
  ASSERT_TRUE(f.pumpUntil([&] {
    f.clock->advance(125);  // the engine's progress poll
    return item->status() == Status::completed || item->status() == Status::failed;
  }));
  EXPECT_EQ(item->status(), Status::completed);
  EXPECT_EQ(item->fileSize(), 4096);
  EXPECT_EQ(QFileInfo(platform::Paths::expandTilde("~/Downloads/private.bin")).size(), 4096);

  // Asked for again and added under a new name, the link is fetched with the same headers.
  f.flow().submit(*f.vm, r);
  ASSERT_TRUE(f.pumpUntil([&] { return f.vm->showUnifiedDownloadDialog(); }));
  EXPECT_EQ(f.vm->unifiedDialogInfo()->type, DialogType::downloadAlreadyExistsComplete);
  f.vm->handleUnifiedDialogTertiaryAction();
  ASSERT_TRUE(f.pumpUntil([&] { return f.vm->downloads().size() == 2; }));
  const auto second = f.vm->downloads()[0];
  EXPECT_EQ(second->cookie(), "session=ok");
  ASSERT_TRUE(f.pumpUntil([&] {
    f.clock->advance(125);
    return second->status() == Status::completed || second->status() == Status::failed;
  }));
  EXPECT_EQ(second->status(), Status::completed);
  EXPECT_EQ(second->fileSize(), 4096);
  EXPECT_EQ(QFileInfo(platform::Paths::expandTilde("~/Downloads/" + second->fileName())).size(), 4096);

  EXPECT_TRUE(server.RequestsFor("/login").empty()) << "no request was sent to the sign-in page";
  const auto asked = server.RequestsFor("/private.bin");
  ASSERT_FALSE(asked.empty());
  for (const LoggedRequest& logged : asked) {
    SCOPED_TRACE(logged.method + " " + logged.Header("range"));
    EXPECT_EQ(logged.Header("cookie"), "session=ok");
    EXPECT_EQ(logged.Header("referer"), "https://shop.test/account");
    EXPECT_EQ(logged.Header("user-agent"), "Browser/1.0");
  }
}

// A second download of a file whose name fills the 255 bytes, added with "Download Again": the copy
// gets a name of its own that keeps its number and extension, is saved under exactly the name its
// record has, and neither the first file nor a file of the user's that has the copy's first choice
// of name is touched.
TEST_F(AddDownloadOnline, ACopyUnderALongNameNeverReplacesAnotherFile) {
  const QString cjk = QString::fromUtf8("\xE5\xAD\x97");
  int n = 0;
  for (const QString& name : {QString(251, 'a') + ".zip", cjk.repeated(83) + ".zip"}) {
    SCOPED_TRACE(name.toStdString());
    f.vm->downloads.set({});
    const std::string path = "/long" + std::to_string(n++) + ".zip";
    server.SetResource(path, 1000, 1);
    AddRequest r = request(name, url(path));
    const auto finished = [&](const model::DownloadItemPtr& item) {
      return f.pumpUntil([&] {
        f.clock->advance(125);  // the engine's progress poll
        return item->status() == Status::completed || item->status() == Status::failed;
      });
    };
    f.flow().addResolvedDownload(*f.vm, r);
    ASSERT_EQ(f.vm->downloads().size(), 1u);
    const auto first = f.vm->downloads()[0];
    ASSERT_TRUE(finished(first));
    ASSERT_EQ(first->status(), Status::completed);
    const QString folder = platform::Paths::expandTilde("~/Downloads/");
    const std::string firstSha = testsupport::BodySha256Hex(1, 1000);
    ASSERT_EQ(testsupport::FileSha256Hex((folder + name).toStdString()), firstSha);

    // The user already has a file under the name the copy would take first.
    const qint64 t = f.clock->now().toSecsSinceEpoch();
    const QString usersFile = DownloadManagerViewModel::nameWithTimestamp(name, t);
    testsupport::touch(folder + usersFile, 7);

    server.SetResource(path, 2000, 2);
    f.flow().addResolvedDownload(*f.vm, r);
    ASSERT_TRUE(f.pumpUntil([&] { return f.vm->showUnifiedDownloadDialog(); }));
    EXPECT_EQ(f.vm->unifiedDialogInfo()->type, DialogType::downloadAlreadyExistsComplete);
    f.vm->handleUnifiedDialogTertiaryAction();
    ASSERT_TRUE(f.pumpUntil([&] { return f.vm->downloads().size() == 2; }));
    const auto copy = f.vm->downloads()[0];
    ASSERT_TRUE(finished(copy));
    EXPECT_EQ(copy->status(), Status::completed);
    EXPECT_EQ(copy->fileName(), DownloadManagerViewModel::nameWithTimestamp(name, t + 1));
    EXPECT_LE(copy->fileName().toUtf8().size(), 255);
    EXPECT_EQ(testsupport::FileSha256Hex((folder + copy->fileName()).toStdString()), testsupport::BodySha256Hex(2, 2000));
    EXPECT_EQ(testsupport::FileSha256Hex((folder + name).toStdString()), firstSha) << "the first file stays";
    EXPECT_EQ(QFileInfo(folder + usersFile).size(), 7) << "the user's file stays";
  }
}

TEST_F(AddDownloadOnline, LinksThatAreNotWebAddressesOrCarryCredentialsAddNothing) {
  testsupport::LogCapture log;
  const QString notWeb = "Only http and https links can be downloaded.";
  const QString credentials = "Links with a user name or password cannot be downloaded.";
  const std::vector<std::pair<QString, QString>> cases{
      {"http://127.0.0.1/with space.zip", notWeb},
      {"ftp://127.0.0.1/a.zip", notWeb},
      {"file:///etc/passwd", notWeb},
      {"abc", notWeb},
      {url("/a.zip").replace("http://", "http://user:pass@"), credentials},
      {url("/a.zip").replace("http://", "http://user@"), credentials},
      {url("/a.zip").replace("http://", "http://:pass@"), credentials},
  };
  std::vector<QString> reasons;
  for (const auto& [text, reason] : cases) {
    f.flow().addDownload(*f.vm, request("a.zip", text), [&](const sources::AddOutcome& outcome) {
      EXPECT_EQ(outcome.kind, sources::AddOutcome::Kind::refused);
      reasons.push_back(outcome.reason);
    });
  }
  f.settle();
  EXPECT_TRUE(f.vm->downloads().empty());
  EXPECT_FALSE(f.vm->showUnifiedDownloadDialog());
  std::vector<QString> expected;
  for (const auto& c : cases) expected.push_back(c.second);
  EXPECT_EQ(reasons, expected);
  EXPECT_EQ(log.count("🚫 Download refused"), static_cast<int>(cases.size()));
  EXPECT_FALSE(log.contains("pass@")) << "a password never reaches the log";
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(AddDownloadOnline, VideoSitePagesAreAddedWithoutResolution) {
  model::SiteDomains sites = elsewhere();
  sites.videoSite = "video.test";
  ScopedSites scoped(sites);
  f.flow().addDownload(*f.vm, request("clip.mp4", url("/video.test/watch?v=1")));
  ASSERT_EQ(f.vm->downloads().size(), 1u);
  EXPECT_EQ(f.vm->downloads()[0]->fileName(), "clip.mp4");
  EXPECT_TRUE(server.RequestsFor("/video.test/watch").empty());
}

// A file host's page is followed by a GET that stops at the headers; the file it leads to is added
// under its own name, and the page's cookie never reaches the file's other host.
TEST_F(AddDownloadOnline, FileHostPagesAreFollowedAndTheirHeadersStayWithThePage) {
  TestServer files({false, 0, "127.0.0.2"});
  ASSERT_TRUE(files.Start());
  model::SiteDomains sites = elsewhere();
  sites.fileHostPrimary = "127.0.0.1";
  ScopedSites scoped(sites);
  const std::string target = files.Url("/files/b.zip");
  server.SetScript("/download/x", [target](const LoggedRequest&) { return answer(302, {{"Location", target}}); });
  files.SetScript("/files/b.zip", [](const LoggedRequest&) { return answer(404, {{"Content-Length", "0"}}); });

  AddRequest r = request("page.html", url("/download/x"));
  r.cookie = "session=1";
  r.referer = "https://page.test/";
  model::DownloadItemPtr added;
  ASSERT_TRUE(f.flow().submit(*f.vm, r, [&](const sources::AddOutcome& outcome) { added = outcome.item; }));
  ASSERT_TRUE(f.pumpUntil([&] { return added != nullptr; }));
  EXPECT_EQ(added->fileName(), "b.zip");
  EXPECT_EQ(added->url(), QString::fromStdString(target));
  EXPECT_EQ(added->cookie(), "") << "the page's cookie stays with the page's host";
  ASSERT_FALSE(server.RequestsFor("/download/x").empty());
  EXPECT_EQ(server.RequestsFor("/download/x")[0].Header("cookie"), "session=1");
  ASSERT_FALSE(files.RequestsFor("/files/b.zip").empty());
  EXPECT_EQ(files.RequestsFor("/files/b.zip").front().Header("cookie"), "");

  // A page address that does not parse is dropped at once.
  EXPECT_FALSE(f.flow().submit(*f.vm, request("p", url("/download/a b"))));
}

TEST(AddDownload, WrapperAnswersNameTheFileOrKeepTheRequest) {
  const struct {
    std::optional<QUrl> finalUrl;
    QString url, name;
  } cases[] = {
      {QUrl("http://127.0.0.1:1/f/a%20b.zip"), "http://127.0.0.1:1/f/a%20b.zip", "a b.zip"},
      {QUrl("http://127.0.0.1:1/f/x.z"), "http://127.0.0.1:1/f/x.z", "page.bin"},
      {QUrl("http://127.0.0.1:1/"), "http://127.0.0.1:1/", "page.bin"},
      {std::nullopt, "http://127.0.0.1:1/download/p", "page.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    IntakeFixture f;
    f.flow().handleAkiraboxRedirectResponse(f.vm.get(), c.finalUrl, "refused",
                                            request("page.bin", "http://127.0.0.1:1/download/p"));
    f.settle();
    ASSERT_EQ(f.vm->downloads().size(), 1u);
    EXPECT_EQ(f.vm->downloads()[0]->url(), c.url);
    EXPECT_EQ(f.vm->downloads()[0]->fileName(), c.name);
  }
}

// The same rule holds for the record the conflict question adds under a new name.
TEST(AddDownload, HeadersGoOnlyToTheHostTheyCameWith) {
  const struct {
    const char* what;
    std::optional<QUrl> origin;
    QString url;
    bool kept;
  } cases[] = {
      {"own URL", std::nullopt, "http://127.0.0.1:1/a.zip", true},
      {"same host", QUrl("http://127.0.0.1:1/page"), "http://127.0.0.1:1/a.zip", true},
      {"other host", QUrl("http://127.0.0.2:1/page"), "http://127.0.0.1:1/a.zip", false},
      {"https to http", QUrl("https://127.0.0.1/page"), "http://127.0.0.1:1/a.zip", false},
      {"no origin", QUrl(), "http://127.0.0.1:1/a.zip", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IntakeFixture f;
    AddRequest r = request("a.zip", c.url);
    r.cookie = "c=1";
    r.referer = "https://r.test/";
    r.userAgent = "UA";
    r.headersOrigin = c.origin;
    f.flow().addResolvedDownload(*f.vm, r);
    ASSERT_EQ(f.vm->downloads().size(), 1u);
    // The same request again, answered "download": a second record under a new name.
    f.flow().addResolvedDownload(*f.vm, r);
    f.settle();
    ASSERT_TRUE(f.vm->showUnifiedDownloadDialog());
    f.vm->handleUnifiedDialogSecondaryAction();
    f.settle();
    ASSERT_EQ(f.vm->downloads().size(), 2u);
    for (const auto& item : f.vm->downloads()) {
      SCOPED_TRACE(item->fileName().toStdString());
      EXPECT_EQ(item->cookie(), c.kept ? "c=1" : "");
      EXPECT_EQ(item->referer(), c.kept ? "https://r.test/" : "");
      EXPECT_EQ(item->userAgent(), c.kept ? "UA" : "");
    }
  }
}

TEST_F(AddDownloadOnline, TheBackgroundProbePublishesWhatItFound) {
  server.SetScript("/sized", [](const LoggedRequest&) { return answer(200, {{"Content-Length", "700"}}); });
  server.SetScript("/unsized", [](const LoggedRequest&) { return answer(200); });
  const struct {
    QString text;
    bool probes;
    QString size, resolved;
    qint64 pendingSize;
  } cases[] = {
      {"abc", false, "", "", 0},
      {"", false, "", "", 0},
      {url("/sized"), true, "700 B", url("/sized"), 700},
      {url("/unsized"), true, "Unknown Size", url("/unsized"), 0},
      {"http://127.0.0.1:1/refused", true, "Error checking", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    f.vm->pendingFileSize.set(0);
    f.flow().resolveLinkInBackground(*f.vm, c.text);
    EXPECT_EQ(f.vm->isResolvingLink(), c.probes);
    ASSERT_TRUE(f.pumpUntil([&] { return !f.vm->isResolvingLink(); }));
    EXPECT_EQ(f.vm->resolvedFileSize(), c.size);
    EXPECT_EQ(f.vm->pendingResolvedURL(), c.resolved);
    EXPECT_EQ(f.vm->pendingFileSize(), c.pendingSize);
  }
}

// A probe that a newer one superseded never publishes, even when it answers last.
TEST_F(AddDownloadOnline, OnlyTheNewestProbeIsKept) {
  server.SetScript("/slow", [](const LoggedRequest&) {
    Scripted slow = answer(200, {{"Content-Length", "111"}});
    slow.delayMs = 300;
    return slow;
  });
  server.SetScript("/fast", [](const LoggedRequest&) { return answer(200, {{"Content-Length", "222"}}); });
  f.flow().resolveLinkInBackground(*f.vm, url("/slow"));
  ASSERT_TRUE(f.pumpUntil([&] { return !server.RequestsFor("/slow").empty(); }));
  f.flow().resolveLinkInBackground(*f.vm, url("/fast"));
  ASSERT_TRUE(f.pumpUntil([&] { return !f.vm->isResolvingLink(); }));
  EXPECT_EQ(f.vm->resolvedFileSize(), "222 B");
  // Long enough for the first to have answered had it been allowed to.
  ASSERT_TRUE(f.pumpUntil([&] {
    const auto slow = server.RequestsFor("/slow");
    return !slow.empty() && slow.back().ended;
  }));
  f.settle();
  EXPECT_EQ(f.vm->resolvedFileSize(), "222 B");
  EXPECT_EQ(f.vm->pendingFileSize(), 222);
  EXPECT_EQ(f.vm->pendingResolvedURL(), url("/fast"));
}

}  // namespace
