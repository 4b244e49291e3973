// The quick-download window and the add-download sheet, offscreen.
#include "WindowFixture.h"

#include "TestServer.h"
#include "model/NotificationNames.h"
#include "model/SiteDomains.h"
#include "platform/NotificationCenter.h"
#include "sources/DownloadIntake.h"
#include "ui/sources/AddControls.h"
#include "ui/sources/AddDownloadSheet.h"
#include "ui/sources/QuickDownloadView.h"
#include "ui/sources/QuickDownloadWindowController.h"

#include <QClipboard>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <QElapsedTimer>
#include <QLineEdit>

namespace {

using sources::FileCategory;
using testsupport::TestServer;

// The longest link the windows take (1 MiB of characters).
constexpr int kMaxLink = 1 << 20;

// Runs events and the main queue's due steps until `done` holds; the clock moves `stepMs` a round
// (the engine's progress poll needs time to pass), or stands still.
template <typename Predicate>
bool pump(platform::ManualClock& clock, Predicate done, int64_t stepMs = 0) {
  QElapsedTimer patience;
  patience.start();
  while (!done()) {
    if (patience.elapsed() > 30000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    clock.advance(stepMs);
  }
  return true;
}

// What the windows refuse, and what they say; a long link (beyond a text field's usual 32,767
// characters) goes whole.
struct LinkCase {
  const char* name;
  QString text;
  const char* refusal;  // null: taken
};

std::vector<LinkCase> linkCases() {
  const QString longPath = QString(40000, 'a');
  return {
      {"a local file", "file:///etc/passwd", "Only http and https links can be downloaded."},
      {"another scheme", "ftp://127.0.0.1:1/a.zip", "Only http and https links can be downloaded."},
      {"a password in the link", "http://user:secret@127.0.0.1:1/a.zip",
       "Links with a user name or password cannot be downloaded."},
      {"two lines", "http://127.0.0.1:1/a.zip\nhttp://127.0.0.1:1/b.zip", "Enter one link only, on one line."},
      {"beyond 1 MiB", "http://127.0.0.1:1/" + QString(kMaxLink, 'a'),
       "This link is too long (more than 1 MiB)."},
      {"a long link", "http://127.0.0.1:1/" + longPath + ".zip", nullptr},
      {"space around it", "  http://127.0.0.1:1/space.zip\n", nullptr},
  };
}

class QuickWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    QGuiApplication::clipboard()->clear();
    viewModel = std::make_unique<manager::DownloadManagerViewModel>();
    controller = std::make_unique<ui::QuickDownloadWindowController>(program->intake().flow(), program->performance());
    program->intake().setQuickDownloadPresenter(controller.get());
    program->intake().flow().setNotifier([this](const QString& title, const QString& body) {
      notes << title + ": " + body + (viewModel->downloads().empty() ? " (no record yet)" : "");
    });
  }
  void TearDown() override {
    program->intake().setQuickDownloadPresenter(nullptr);
    controller.reset();
    WindowTest::TearDown();
  }

  void request(const QVariantMap& info) {
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kNewDownload), info);
    settle();
  }
  void settle() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::processEvents();
      clock->runPending();
    }
  }
  ui::QuickDownloadView& view() { return *controller->view(); }
  QAbstractButton* button(const char* name) { return view().findChild<QAbstractButton*>(QString::fromLatin1(name)); }
  QLineEdit* urlField() { return view().findChild<QLineEdit*>(QStringLiteral("urlField")); }

  std::unique_ptr<ui::QuickDownloadWindowController> controller;
  QStringList notes;
};

TEST_F(QuickWindowTest, TakesThePendingRequestAndProbesIt) {
  // A server that keeps the probe waiting until the test lets it answer.
  TestServer server;
  auto release = std::make_shared<std::atomic<bool>>(false);
  server.SetScript("/files/Movie.MKV", [release](const testsupport::LoggedRequest&) {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    TestServer::ScriptedResponse sized;
    sized.headers = {{"Content-Length", "700"}};
    sized.body.assign(700, 'x');
    return sized;
  });
  // Whatever happens below, the server's thread is let go before the server stops.
  const std::unique_ptr<void, std::function<void(void*)>> letGo(release.get(), [release](void*) { release->store(true); });
  ASSERT_TRUE(server.Start());
  const QString url = QString::fromStdString(server.Url("/files/Movie.MKV"));
  request({{"url", url}, {"fileName", "given.mkv"}, {"cookie", "c=1"}});
  QWidget* window = controller->window();
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Add Download");
  EXPECT_EQ(window->size(), QSize(480, 380));
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window->windowFlags() & Qt::Tool, Qt::Tool);

  EXPECT_EQ(view().urlText(), url);
  EXPECT_EQ(view().fileName(), "given.mkv");
  EXPECT_EQ(viewModel->pendingURL(), "");
  EXPECT_EQ(viewModel->pendingFileName(), "");
  EXPECT_EQ(viewModel->pendingCookie(), "c=1") << "the headers stay pending until the hand-over";
  EXPECT_EQ(view().selectedCategory(), FileCategory::video);
  EXPECT_EQ(view().tileSymbol(), "play.fill");

  // The probe runs: "Download" waits for it.
  EXPECT_TRUE(viewModel->isResolvingLink());
  EXPECT_FALSE(view().isDownloadEnabled());
  EXPECT_EQ(button("downloadButton")->text(), "Processing...");
  release->store(true);
  ASSERT_TRUE(pump(*clock, [&] { return !viewModel->isResolvingLink(); }));
  EXPECT_EQ(viewModel->resolvedFileSize(), "700 B");
  EXPECT_TRUE(view().isDownloadEnabled());
  EXPECT_EQ(button("downloadButton")->text(), "Download");

  // A second request while the window is open waits until it has closed, then starts over with
  // its own values.
  QPointer<ui::QuickDownloadView> first = &view();
  request({{"url", "http://127.0.0.1:1/b.zip"}});
  EXPECT_EQ(&view(), first.data());
  EXPECT_EQ(view().urlText(), url);
  QTest::mouseClick(button("cancelButton"), Qt::LeftButton);
  clock->advance(200);
  settle();
  EXPECT_TRUE(first.isNull());
  ASSERT_TRUE(controller->window()->isVisible());
  EXPECT_EQ(view().urlText(), "http://127.0.0.1:1/b.zip");
  EXPECT_EQ(view().fileName(), "b.zip");
}

// Links that arrive together (six launches at once) are all shown, one after another, each with
// its own values; the window comes up again for each until none is left.
TEST_F(QuickWindowTest, LinksThatArriveTogetherAreShownOneAfterAnother) {
  auto link = [](int n) { return QStringLiteral("http://127.0.0.1:1/file-%1.zip").arg(n); };
  for (int n = 0; n < 6; ++n) {
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kNewDownload),
                                                       {{"url", link(n)}, {"referer", link(n)}});
  }
  settle();
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(view().urlText(), link(n));
    EXPECT_EQ(view().fileName(), QStringLiteral("file-%1.zip").arg(n));
    EXPECT_EQ(viewModel->pendingReferer(), link(n));
    QTest::mouseClick(button(n % 2 ? "cancelButton" : "closeButton"), Qt::LeftButton);
    clock->advance(200);
    settle();
  }
  EXPECT_FALSE(controller->window()->isVisible());
  EXPECT_EQ(program->intake().waitingRequestCount(), 0);
}

TEST_F(QuickWindowTest, AnEmptyFieldTakesAWebAddressFromTheClipboard) {
  const struct {
    const char* clipboard;
    const char* pending;
    const char* shown;
  } cases[] = {
      {"https://h.test/a.zip", "", "https://h.test/a.zip"},
      {"downloads/file.zip", "", ""},
      {"some plain prose", "", ""},
      {"ftp://h.test/a.zip", "", ""},
      {"https://h.test/other.zip", "https://h.test/pending.zip", "https://h.test/pending.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clipboard);
    QGuiApplication::clipboard()->setText(c.clipboard);
    viewModel->pendingURL.set(c.pending);
    controller->showWindow(*viewModel, true);
    EXPECT_EQ(view().urlText(), c.shown);
    controller->close();
  }
}

TEST_F(QuickWindowTest, TheCategoryFollowsEveryURLAndTheNameFollowsTypedURLs) {
  controller->showWindow(*viewModel, true);
  // Typed letter by letter: the name is the file the address names, not the first letters.
  QTest::keyClicks(urlField(), "https://h.test/song.mp3");
  EXPECT_EQ(view().fileName(), "song.mp3");
  EXPECT_EQ(view().selectedCategory(), FileCategory::music);
  const struct {
    const char* url;
    FileCategory category;
    const char* symbol;
  } cases[] = {
      {"https://h.test/x.iso", FileCategory::other, "arrow.down.circle"},
      {"https://h.test/folder", FileCategory::other, "arrow.down.circle"},
      {"https://h.test/r.pdf", FileCategory::document, "doc.richtext"},
      {"https://h.test/p.png", FileCategory::image, "photo"},
      {"text with spaces", FileCategory::document, "arrow.down.circle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    view().setSelectedCategory(FileCategory::archive);  // the user's choice, overridden by the next URL
    view().setURLText(c.url);
    EXPECT_EQ(view().selectedCategory(), c.category);
    EXPECT_EQ(view().tileSymbol(), c.symbol);
  }
}

TEST_F(QuickWindowTest, DownloadIsEnabledWithAURLAndNoProbeRunning) {
  controller->showWindow(*viewModel, true);
  const struct {
    const char* url;
    bool resolving;
    bool enabled;
  } cases[] = {{"", false, false}, {"https://h.test/a.zip", true, false}, {"https://h.test/a.zip", false, true}};
  for (const auto& c : cases) {
    view().setURLText(c.url);
    viewModel->isResolvingLink.set(c.resolving);
    EXPECT_EQ(view().isDownloadEnabled(), c.enabled) << c.url << " " << c.resolving;
  }
}

// Cancel, the header's close button and the window manager's close all drop what came with the
// request and add nothing.
TEST_F(QuickWindowTest, ClosingWithoutAddingDropsTheRequestsHeaders) {
  enum class Way { cancel, closeButton, windowManager };
  for (Way way : {Way::cancel, Way::closeButton, Way::windowManager}) {
    SCOPED_TRACE(static_cast<int>(way));
    request({{"url", "http://127.0.0.1:1/a.zip"}, {"cookie", "c=1"}, {"referer", "https://r.test/"},
             {"userAgent", "UA"}, {"fileSize", 700}});
    ASSERT_TRUE(controller->window()->isVisible());
    switch (way) {
      case Way::cancel: QTest::mouseClick(button("cancelButton"), Qt::LeftButton); break;
      case Way::closeButton: QTest::mouseClick(button("closeButton"), Qt::LeftButton); break;
      case Way::windowManager: controller->window()->close(); break;
    }
    clock->advance(200);
    settle();
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(viewModel->pendingCookie(), "");
    EXPECT_EQ(viewModel->pendingReferer(), "");
    EXPECT_EQ(viewModel->pendingUserAgent(), "");
    EXPECT_EQ(viewModel->pendingFileSize(), 0);
    EXPECT_TRUE(viewModel->downloads().empty());
  }
  EXPECT_TRUE(notes.isEmpty());
}

// "Download" hands the request over; the cookie that came for one host never reaches another, as
// the server's own log shows; "Download Started" comes once the record exists.
TEST_F(QuickWindowTest, DownloadSendsTheCookieOnlyToItsOwnHost) {
  for (bool sameHost : {true, false}) {
    SCOPED_TRACE(sameHost ? "same host" : "another host");
    viewModel->downloads.set({});
    notes.clear();
    TestServer origin;
    TestServer other({false, 0, "127.0.0.2"});
    ASSERT_TRUE(origin.Start());
    ASSERT_TRUE(other.Start());
    const QString name = sameHost ? "same.bin" : "other.bin";
    const std::string path = "/files/" + name.toStdString() + "?size=3000&seed=4";
    request({{"url", QString::fromStdString(origin.Url(path))}, {"fileName", name}, {"cookie", "session=1"}});
    TestServer& target = sameHost ? origin : other;
    if (!sameHost) view().setURLText(QString::fromStdString(other.Url(path)));
    ASSERT_TRUE(pump(*clock, [&] { return view().isDownloadEnabled(); }));
    QTest::mouseClick(button("downloadButton"), Qt::LeftButton);
    ASSERT_TRUE(pump(*clock, [&] {
      return !viewModel->downloads().empty() && viewModel->downloads()[0]->status() == model::DownloadItem::Status::completed;
    }, 125)) << "the download finishes";
    const auto record = viewModel->downloads()[0];
    EXPECT_EQ(record->cookie(), sameHost ? "session=1" : "");
    EXPECT_EQ(notes, QStringList{"Download Started: " + name + " has been added to Dravolin"});
    int withCookie = 0;
    for (const auto& logged : target.Requests()) withCookie += logged.Header("cookie") == "session=1" ? 1 : 0;
    if (sameHost) {
      EXPECT_GT(withCookie, 0) << "the engine sends the request's cookie";
    } else {
      EXPECT_EQ(withCookie, 0);
      for (const auto& logged : other.Requests()) EXPECT_EQ(logged.Header("cookie"), "") << logged.target;
    }
    EXPECT_FALSE(target.Requests().empty());
    clock->advance(400);
    settle();
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(viewModel->pendingCookie(), "") << "taken by the add";
  }
}

// A browser's request for a link its server serves only with the browser's cookie (anyone else is
// sent to a sign-in page): the window measures the link with the request's cookie, referer and user
// agent, so it shows the file's size, and "Download" saves the file under the link's own URL.
TEST_F(QuickWindowTest, TheLinkIsMeasuredAsTheBrowserAsksForIt) {
  TestServer server;
  server.SetScript("/private.bin", [](const testsupport::LoggedRequest& r) {
    TestServer::ScriptedResponse response;
    if (r.Header("cookie") != "session=ok") {
      response.status = 302;
      response.headers = {{"Location", "/login"}};
      return response;
    }
    response.headers = {{"Content-Length", "4096"}};
    response.bodySize = 4096;
    return response;
  });
  server.SetScript("/login", [](const testsupport::LoggedRequest&) {
    TestServer::ScriptedResponse login;
    login.body = "<html><body>Please sign in first.</body></html>";
    login.headers = {{"Content-Type", "text/html"}, {"Content-Length", std::to_string(login.body.size())}};
    return login;
  });
  ASSERT_TRUE(server.Start());
  const QString url = QString::fromStdString(server.Url("/private.bin"));
  request({{"url", url}, {"fileName", "private.bin"}, {"cookie", "session=ok"}, {"referer", "https://shop.test/"},
           {"userAgent", "Browser/1.0"}, {"source", "websocket"}});
  ASSERT_TRUE(pump(*clock, [&] { return !viewModel->isResolvingLink(); }));
  EXPECT_EQ(viewModel->pendingResolvedURL(), url);
  EXPECT_EQ(viewModel->resolvedFileSize(), "4.00 KB");

  QTest::mouseClick(button("downloadButton"), Qt::LeftButton);
  ASSERT_TRUE(pump(*clock, [&] {
    return !viewModel->downloads().empty() && viewModel->downloads()[0]->status() == model::DownloadItem::Status::completed;
  }, 125));
  const auto record = viewModel->downloads()[0];
  EXPECT_EQ(record->url(), url);
  EXPECT_EQ(record->fileName(), "private.bin");
  EXPECT_EQ(record->fileSize(), 4096);
  EXPECT_TRUE(server.RequestsFor("/login").empty()) << "no request was sent to the sign-in page";
  for (const auto& logged : server.RequestsFor("/private.bin")) {
    EXPECT_EQ(logged.Header("cookie"), "session=ok") << logged.method;
    EXPECT_EQ(logged.Header("referer"), "https://shop.test/") << logged.method;
    EXPECT_EQ(logged.Header("user-agent"), "Browser/1.0") << logged.method;
  }
  clock->advance(400);
  settle();
}

// The quick-download window refuses as the sheet does, for a link typed into it and for one that
// came with a request (a request's link is at most 64 KiB), and keeps a long link whole.
TEST_F(QuickWindowTest, RefusedLinksSaySoAndLongLinksGoWhole) {
  for (const bool requested : {false, true}) {
    for (const LinkCase& c : linkCases()) {
      if (requested && c.text.size() > kMaxLink) continue;
      SCOPED_TRACE(std::string(c.name) + (requested ? ", requested" : ", typed"));
      viewModel->downloads.set({});
      if (requested) {
        viewModel->pendingURL.set(c.text);
        controller->showWindow(*viewModel, true);
      } else {
        controller->showWindow(*viewModel, true);
        view().setURLText(c.text);
      }
      EXPECT_EQ(view().urlText(), c.text.left(kMaxLink + 1)) << "nothing is cut below the limit";
      ASSERT_TRUE(pump(*clock, [&] { return view().isDownloadEnabled(); }));
      view().startQuickDownload();
      settle();
      if (c.refusal) {
        EXPECT_EQ(view().refusal(), c.refusal);
        EXPECT_TRUE(controller->window()->isVisible()) << "the window stays open";
        EXPECT_TRUE(view().isDownloadEnabled());
        clock->advance(500);
        settle();
        EXPECT_TRUE(viewModel->downloads().empty());
        view().setURLText("x");
        EXPECT_EQ(view().refusal(), "");
        controller->close();
        continue;
      }
      EXPECT_EQ(view().refusal(), "");
      ASSERT_TRUE(pump(*clock, [&] { return !viewModel->downloads().empty(); }));
      EXPECT_EQ(viewModel->downloads()[0]->url(), c.text.trimmed()) << "the whole link";
      clock->advance(500);
      settle();
    }
  }
}

// A request's cookie, referer and user agent came with the URL it names as their origin (a file
// host's page that led to the file): the download gets them only where they may go.
TEST_F(QuickWindowTest, ARequestsHeadersGoOnlyWhereTheirOriginAllows) {
  const struct {
    const char* what;
    QString url, origin;
    bool kept;
  } cases[] = {
      {"redirect to another host", "http://127.0.0.2:1/f.zip", "http://127.0.0.1:1/download/p", false},
      {"https to http on the same host", "http://127.0.0.1:1/f.zip", "https://127.0.0.1/download/p", false},
      {"same host", "http://127.0.0.1:1/f.zip", "http://127.0.0.1:1/download/p", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    viewModel->downloads.set({});
    request({{"url", c.url}, {"fileName", "f.zip"}, {"cookie", "c=1"}, {"referer", "https://r.test/"},
             {"userAgent", "UA"}, {"headersOrigin", c.origin}});
    ASSERT_TRUE(pump(*clock, [&] { return view().isDownloadEnabled(); }));
    view().startQuickDownload();
    ASSERT_TRUE(pump(*clock, [&] { return !viewModel->downloads().empty(); }));
    const auto record = viewModel->downloads()[0];
    EXPECT_EQ(record->url(), c.url);
    EXPECT_EQ(record->cookie(), c.kept ? "c=1" : "");
    EXPECT_EQ(record->referer(), c.kept ? "https://r.test/" : "");
    EXPECT_EQ(record->userAgent(), c.kept ? "UA" : "");
    EXPECT_EQ(viewModel->pendingHeadersOrigin(), "");
    clock->advance(400);
    settle();
  }
}

TEST_F(QuickWindowTest, TheChosenTypeSetsTheRecordsTypeAndConnections) {
  const struct {
    FileCategory category;
    int chunks;
    model::DownloadItem::FileType type;
    int connections;
  } cases[] = {
      {FileCategory::music, 32, model::DownloadItem::FileType::other, 32},
      {FileCategory::video, 32, model::DownloadItem::FileType::video, 16},
      {FileCategory::autoDetect, 16, model::DownloadItem::FileType::executable, 8},
  };
  for (const auto& c : cases) {
    viewModel->downloads.set({});
    controller->showWindow(*viewModel, true);
    view().setURLText("http://127.0.0.1:1/setup.exe");
    ASSERT_TRUE(pump(*clock, [&] { return view().isDownloadEnabled(); }));
    view().setSelectedCategory(c.category);
    view().setChunks(c.chunks);
    view().startQuickDownload();
    ASSERT_TRUE(pump(*clock, [&] { return !viewModel->downloads().empty(); }));
    EXPECT_EQ(viewModel->downloads()[0]->fileType(), c.type);
    EXPECT_EQ(viewModel->downloads()[0]->chunks(), c.connections);
    EXPECT_EQ(viewModel->downloads()[0]->fileName(), "setup.exe");
  }
}

// ---- The add-download sheet ---------------------------------------------------------------------

class SheetTest : public WindowTest {
 protected:
  ui::AddDownloadSheet* openSheet() {
    viewModel->showAddDownload.set(true);
    auto* sheet = layer("addDownloadSheet");
    return sheet ? qobject_cast<ui::AddDownloadSheet*>(sheet->content()) : nullptr;
  }
  void settle() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::processEvents();
      clock->runPending();
    }
  }
};

TEST_F(SheetTest, TakesEveryPendingValueAndClearsIt) {
  open();
  viewModel->pendingURL.set("https://h.test/files/archive.zip");
  viewModel->pendingFileName.set("given.zip");
  viewModel->pendingUserAgent.set("UA");
  viewModel->pendingReferer.set("https://r.test/");
  viewModel->pendingCookie.set("c=1");
  auto* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->urlText(), "https://h.test/files/archive.zip");
  EXPECT_EQ(sheet->fileName(), "given.zip");
  EXPECT_EQ(sheet->selectedCategory(), "Archive");
  EXPECT_EQ(sheet->headerSymbol(), "archivebox");
  for (const QString& value : {viewModel->pendingURL(), viewModel->pendingFileName(), viewModel->pendingUserAgent(),
                               viewModel->pendingReferer(), viewModel->pendingCookie()}) {
    EXPECT_EQ(value, "");
  }
  EXPECT_TRUE(sheet->availableSpace().endsWith(" GB")) << sheet->availableSpace().toStdString();
  sheet->setSavePath(QString::fromStdString(home.path()) + "/missing");
  sheet->updateAvailableSpace();
  EXPECT_EQ(sheet->availableSpace(), "Unknown");
}

TEST_F(SheetTest, TheCategoryIsShownOnlyAndTheTypeComesFromTheURL) {
  open();
  const struct {
    const char* url;
    const char* category;
    const char* symbol;
    model::DownloadItem::FileType type;
  } cases[] = {
      {"http://127.0.0.1:1/Movie.MKV", "Document", "arrow.down.circle", model::DownloadItem::FileType::video},
      {"http://127.0.0.1:1/a.aac", "Music", "music.note", model::DownloadItem::FileType::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    viewModel->downloads.set({});
    auto* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->setURLText(c.url);
    EXPECT_EQ(sheet->selectedCategory(), c.category);
    EXPECT_EQ(sheet->headerSymbol(), c.symbol);
    sheet->setSelectedCategory("Video");
    sheet->setChunks(32);
    sheet->startDownload();
    EXPECT_FALSE(viewModel->showAddDownload()) << "the sheet closes at once";
    ASSERT_TRUE(pump(*clock, [&] { return !viewModel->downloads().empty(); }));
    EXPECT_EQ(viewModel->downloads()[0]->fileType(), c.type);
    EXPECT_EQ(viewModel->downloads()[0]->chunks(), 32);
  }
}

TEST_F(SheetTest, DownloadNeedsAURLAndPasteTakesAnyText) {
  open();
  auto* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(sheet->isDownloadEnabled());
  QGuiApplication::clipboard()->setText("some plain prose");
  QTest::mouseClick(sheet->findChild<QAbstractButton*>("pasteButton"), Qt::LeftButton);
  EXPECT_EQ(sheet->urlText(), "some plain prose");
  EXPECT_TRUE(sheet->isDownloadEnabled());
  EXPECT_EQ(sheet->selectedCategory(), "Document");
  sheet->startDownload();
  settle();
  EXPECT_TRUE(viewModel->downloads().empty()) << "text that is no web address adds nothing";
  EXPECT_TRUE(viewModel->showAddDownload()) << "and says so in the sheet";
  EXPECT_EQ(sheet->refusal(), "Only http and https links can be downloaded.");

  // An empty name goes as "Unknown"; Cancel hands nothing over.
  sheet->setURLText("http://127.0.0.1:1/");
  sheet->startDownload();
  ASSERT_TRUE(pump(*clock, [&] { return !viewModel->downloads().empty(); }));
  EXPECT_EQ(viewModel->downloads()[0]->fileName(), "Unknown");
  sheet = openSheet();
  sheet->setURLText("http://127.0.0.1:1/b.zip");
  QTest::keyClick(sheet, Qt::Key_Escape);
  settle();
  EXPECT_FALSE(viewModel->showAddDownload());
  EXPECT_EQ(viewModel->downloads().size(), 1u);
}

TEST_F(SheetTest, RefusedLinksSaySoAndLongLinksGoWhole) {
  open();
  for (const LinkCase& c : linkCases()) {
    SCOPED_TRACE(c.name);
    viewModel->downloads.set({});
    auto* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    QGuiApplication::clipboard()->setText(c.text);
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("pasteButton"), Qt::LeftButton);
    EXPECT_EQ(sheet->refusal(), "");
    sheet->startDownload();
    settle();
    if (c.refusal) {
      EXPECT_EQ(sheet->refusal(), c.refusal);
      EXPECT_TRUE(viewModel->showAddDownload()) << "the sheet stays open";
      EXPECT_TRUE(viewModel->downloads().empty());
      sheet->setURLText("http://127.0.0.1:1/");
      EXPECT_EQ(sheet->refusal(), "") << "a change of the link takes the message away";
      sheet->cancel();
      continue;
    }
    EXPECT_FALSE(viewModel->showAddDownload());
    ASSERT_TRUE(pump(*clock, [&] { return !viewModel->downloads().empty(); }));
    EXPECT_EQ(viewModel->downloads()[0]->url(), c.text.trimmed()) << "the whole link";
  }
}

TEST_F(SheetTest, HeadersTakenForOneHostStayOffAnother) {
  open();
  viewModel->pendingURL.set("http://127.0.0.1:1/a.zip");
  viewModel->pendingCookie.set("c=1");
  auto* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  sheet->setURLText("http://127.0.0.2:1/a.zip");
  sheet->startDownload();
  ASSERT_TRUE(pump(*clock, [&] { return !viewModel->downloads().empty(); }));
  EXPECT_EQ(viewModel->downloads()[0]->cookie(), "");
}

// A typed link's name is taken from its URL only as a stand-in: the name the server gives replaces it.
TEST_F(SheetTest, TheServerNamesATypedLink) {
  TestServer server;
  server.SetScript("/files/report", [](const testsupport::LoggedRequest&) {
    TestServer::ScriptedResponse named;
    named.headers = {{"Content-Length", "12"},
                     {"Content-Disposition", "attachment; Filename*=UTF-8''r%C3%A9sum%C3%A9%20final.pdf"}};
    named.body.assign(12, 'x');
    return named;
  });
  ASSERT_TRUE(server.Start());
  open();
  auto* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  sheet->setURLText(QString::fromStdString(server.Url("/files/report")));
  EXPECT_EQ(sheet->fileName(), "report") << "the URL's name stands in meanwhile";
  sheet->startDownload();
  ASSERT_TRUE(pump(*clock, [&] { return !viewModel->downloads().empty(); }, 50));
  EXPECT_EQ(viewModel->downloads()[0]->fileName(), QString::fromUtf8("résumé final.pdf"));
}

TEST_F(SheetTest, AVideoPageGoesToTheQualityListing) {
  model::SiteDomains sites;
  sites.videoSite = "video.test";
  const model::SiteDomains saved = model::SiteDomains::current();
  model::SiteDomains::setCurrent(sites);
  open();
  viewModel->pendingURL.set("https://Video.test/watch?v=1");
  viewModel->pendingCookie.set("c=1");
  auto* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  sheet->setSavePath("/tmp/videos");
  sheet->startDownload();
  EXPECT_EQ(viewModel->ytdownPendingURL(), "https://Video.test/watch?v=1");
  EXPECT_EQ(viewModel->ytdownPendingSavePath(), "/tmp/videos");
  EXPECT_EQ(viewModel->ytdownPendingCookie(), "c=1");
  EXPECT_TRUE(viewModel->showQualitySelection());
  EXPECT_TRUE(viewModel->isFetchingQualities());
  settle();
  EXPECT_TRUE(viewModel->downloads().empty());
  model::SiteDomains::setCurrent(saved);
}

}  // namespace
