// Video pages end to end: a request or a captured video, the fake conversion service on loopback,
// and the file it links to downloaded by the engine from the test server. Time runs on the manual
// clock, moved on in small steps while the loopback exchanges happen.
#include "../IntakeTestSupport.h"
#include "FakeConversionService.h"
#include "model/NotificationNames.h"
#include "model/VideoServiceSettings.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "sources/video/QualitySelectionFlow.h"
#include "sources/video/VideoDownloadFlow.h"
#include "sources/video/VideoQualityTexts.h"

#include <QFile>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace sourcestest;
using model::DownloadItem;
using Status = DownloadItem::Status;
using testsupport::FakeConversionService;
using Media = FakeConversionService::MediaItem;

const QString kPage = QStringLiteral("https://www.youtube.com/watch?v=abc");

class VideoFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.Start());
    platform::Defaults::standard().setString(model::VideoServiceSettings::kOriginKey,
                                             QString::fromStdString(service.Origin()));
    f.clock->advance(2500);  // past the view model's start-up steps
  }

  // Lets the loopback exchanges happen while the clock moves on in small steps (the waits between
  // polls and the engine's progress poll need time to pass; a request's time-out stays far off).
  template <typename Predicate>
  bool run(Predicate done) {
    QElapsedTimer patience;
    patience.start();
    while (!done()) {
      if (patience.elapsed() > kPatienceMs) return false;
      f.clock->advance(50);
      QTest::qWait(5);
    }
    return true;
  }

  // A link to a deterministic body of the test server behind the service.
  std::string fileLink(const std::string& name, int seed) {
    return service.Server().Url("/" + name + "?size=" + std::to_string(kSize) + "&seed=" + std::to_string(seed));
  }
  QString downloaded(const QString& name) { return QString::fromStdString(f.home.downloads()) + "/" + name; }

  void postRequest(const QVariantMap& request) {
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kYoutubeDownloadRequest), request);
  }

  static constexpr int kSize = 300000;
  IntakeFixture f;
  FakeConversionService service;
};

// The listing a page gets: four qualities in the service's order, one of them audio.
FakeConversionService::Reply fourQualities() {
  return FakeConversionService::Listing({{"https://m/360", "SD", "640x360", "9 MB", "MP4", "Video"},
                                         {"https://m/1080", "Full HD", "1920x1080", "60 MB", "MP4", "Video"},
                                         {"https://m/720", "HD", "1280x720", "", "MP4", "Video"},
                                         {"https://m/a", "Audio", "", "3 MB", "M4A", "Audio"}});
}

TEST(VideoQualityChoice, TheNearestVideoQualityWins) {
  auto q = [](const char* url, const char* res, const char* type = "Video") {
    model::YtdownQuality quality;
    quality.mediaUrl = url;
    quality.mediaRes = res;
    quality.mediaType = type;
    return quality;
  };
  const std::vector<model::YtdownQuality> mixed = {q("360", "640x360"), q("a", "", "Audio"), q("1080", "1920x1080"),
                                                   q("720", "1280x720"), q("2160", "3840x2160")};
  const struct {
    std::vector<model::YtdownQuality> qualities;
    QString requested;
    const char* chosen;
  } cases[] = {
      {mixed, sources::normalizeQuality("Full HD"), "1080"},
      {mixed, sources::normalizeQuality("4K"), "2160"},
      {mixed, sources::normalizeQuality("best"), "2160"},
      {mixed, sources::normalizeQuality("worst"), "720"},
      {mixed, "medium", "720"},
      {mixed, "480p", "360"},
      {{q("720", "1280x720"), q("480", "640x480")}, "1080p", "720"},
      {{q("360", "640x360"), q("1080", "1920x1080")}, "720p", "360"},      // equally far: the lower one
      {{q("960", "1280x960"), q("480", "640x480")}, "720p", "480"},         // and in either order
      {{q("a1", "", "Audio"), q("a2", "1x2", "Audio")}, "1080p", "a2"},    // only audio: chosen among them
      {{q("x1", "1920X1080"), q("x2", "1080p")}, "720p", "x1"},            // no height reads as 0: the first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested.toStdString());
    EXPECT_EQ(sources::selectBestMatchingQuality(c.qualities, c.requested).mediaUrl, c.chosen);
  }
}

// A browser's request for a video: the record is named after the title and quality, its page is
// converted in the nearest quality, and the file the service links to is downloaded whole. The
// browser's cookies go into a cookie file for the video site, never to the file's host.
TEST_F(VideoFlowTest, ARequestDownloadsTheNearestQualityFromItsFileLink) {
  service.SetListing(kPage.toStdString(), fourQualities());
  service.SetConversion("https://m/1080", {FakeConversionService::Progress("35%"),
                                           FakeConversionService::Link(fileLink("v1080.mp4", 7), "service.mp4")});
  postRequest({{"url", kPage},
               {"title", "My Video"},
               {"quality", "Full HD"},
               {"source", "websocket"},
               {"headers", QVariantMap{{"User-Agent", "UA/9"}, {"Cookie", "SID=1; b=x=y"}, {"Referer", kPage}}}});
  ASSERT_EQ(f.vm->downloads().size(), 1u);
  const auto item = f.vm->downloads()[0];
  QStringList texts;
  QObject::connect(item.get(), &DownloadItem::downloadSpeedChanged, [&] {
    if (texts.isEmpty() || texts.last() != item->downloadSpeed()) texts << item->downloadSpeed();
  });
  EXPECT_EQ(item->fileName(), "My Video_ [1080p].mp4");
  EXPECT_EQ(item->fileType(), DownloadItem::FileType::video);
  EXPECT_TRUE(item->isYouTubeVideo());
  EXPECT_EQ(item->videoQuality(), sources::formatSelectorForHeight(1080));
  EXPECT_EQ(item->videoFormat(), sources::formatSelectorForHeight(1080));
  EXPECT_EQ(item->actualVideoTitle(), "My Video");
  EXPECT_EQ(item->chunks(), 16);
  EXPECT_EQ(item->savePath(), "~/Downloads");
  ASSERT_TRUE(item->cookiesPath().has_value());
  QFile cookies(*item->cookiesPath());
  ASSERT_TRUE(cookies.open(QIODevice::ReadOnly));
  EXPECT_TRUE(cookies.readAll().contains(".youtube.com\tTRUE\t/\tFALSE\t0\tb\tx=y\n"));

  ASSERT_TRUE(run([&] { return item->status() == Status::completed || item->status() == Status::failed; }))
      << item->downloadSpeed().toStdString();
  ASSERT_EQ(item->status(), Status::completed) << item->downloadSpeed().toStdString();
  EXPECT_EQ(testsupport::FileSha256Hex(downloaded("My Video_ [1080p].mp4").toStdString()),
            testsupport::BodySha256Hex(7, kSize));
  EXPECT_EQ(item->url(), QString::fromStdString(fileLink("v1080.mp4", 7)));
  EXPECT_EQ(f.vm->downloads().size(), 1u);
  ASSERT_GE(texts.size(), 3);
  EXPECT_EQ(texts.mid(0, 3), (QStringList{"Resolving video URL...", "Converting video...", "Processing: 35%"}));
  EXPECT_EQ(service.RequestedUrls(), (std::vector<std::string>{kPage.toStdString(), "https://m/1080", "https://m/1080"}));
  for (const auto& request : service.Server().RequestsFor("/v1080.mp4")) {
    EXPECT_EQ(request.Header("cookie"), "") << "the video site's cookies stay with the video site";
    EXPECT_EQ(request.Header("referer"), "");
  }
}

// Whatever the service answers instead of a link ends in a failed record that says why.
TEST_F(VideoFlowTest, ServiceFailuresFailTheRecordWithTheirText) {
  const struct {
    const char* what;
    FakeConversionService::Reply listing;
    std::vector<FakeConversionService::Reply> conversion;
    const char* text;
  } cases[] = {
      {"listing refused", FakeConversionService::Raw("busy", 500), {}, "Failed: Invalid response from server"},
      {"no quality", FakeConversionService::Listing({}), {}, "Failed: No video found"},
      {"conversion refused", fourQualities(), {FakeConversionService::Failure("This video is private")},
       "Failed: This video is private"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString page = kPage + QString::number(++n);
    service.SetListing(page.toStdString(), c.listing);
    service.SetConversion("https://m/720", c.conversion);
    postRequest({{"url", page}, {"title", c.what}, {"quality", "720p"}});
    const auto item = f.vm->downloads()[0];
    ASSERT_TRUE(run([&] { return item->status() == Status::failed; })) << item->downloadSpeed().toStdString();
    EXPECT_EQ(item->downloadSpeed(), c.text);
    EXPECT_EQ(item->url(), page) << "the page stays, so a new start converts it again";
    EXPECT_FALSE(item->cookiesPath().has_value()) << "no cookie, no cookie file";
  }
  EXPECT_EQ(f.vm->downloads().size(), 3u);
  postRequest({{"url", kPage}, {"title", "no quality given"}});
  postRequest({{"url", "file:///etc/passwd"}, {"title", "t"}, {"quality", "720p"}});
  EXPECT_EQ(f.vm->downloads().size(), 3u) << "incomplete and non-web requests are ignored";
}

// A failed video keeps its page: started again, the page is converted again, and the card shows the
// conversion's texts meanwhile.
TEST_F(VideoFlowTest, AFailedVideoStartedAgainIsConvertedAgain) {
  service.SetListing(kPage.toStdString(), FakeConversionService::Raw("busy", 503));
  postRequest({{"url", kPage}, {"title", "Again"}, {"quality", "hd"}});
  const auto item = f.vm->downloads()[0];
  ASSERT_TRUE(run([&] { return item->status() == Status::failed; }));

  service.SetListing(kPage.toStdString(), fourQualities());
  service.SetConversion("https://m/720", {FakeConversionService::Progress("50%"),
                                          FakeConversionService::Link(fileLink("again.mp4", 9))});
  f.vm->startDownload(item, false);
  ASSERT_TRUE(run([&] { return item->downloadSpeed() == "Processing: 50%"; })) << item->downloadSpeed().toStdString();
  f.clock->advance(1000);  // within the wait before the next poll
  f.settle();
  EXPECT_EQ(item->downloadSpeed(), "Processing: 50%") << "nothing else writes over the conversion's text";
  ASSERT_TRUE(run([&] { return item->status() == Status::completed || item->status() == Status::failed; }));
  ASSERT_EQ(item->status(), Status::completed) << item->downloadSpeed().toStdString();
  EXPECT_EQ(testsupport::FileSha256Hex(downloaded("Again_ [720p].mp4").toStdString()),
            testsupport::BodySha256Hex(9, kSize));
}

// A record paused while its page is being converted stays paused: the answer that comes later
// neither starts it nor fails it. Resumed, its page is converted and the file downloaded.
TEST_F(VideoFlowTest, APauseDuringTheConversionIsKeptAndAResumeConverts) {
  model::SiteDomains sites = elsewhere();
  sites.videoSite = QString::fromStdString(service.Server().BaseUrl()).section('/', 2);  // host:port
  ScopedSites scoped(sites);
  const QString page = QString::fromStdString(service.Server().Url("/watch?v=p&size=5000&seed=4"));
  auto slow = fourQualities();
  slow.delayMs = 200;
  service.SetListing(page.toStdString(), slow);
  postRequest({{"url", page}, {"title", "Paused"}, {"quality", "720p"}});
  const auto item = f.vm->downloads()[0];
  ASSERT_TRUE(run([&] { return item->status() == Status::downloading; }));
  f.vm->pauseDownload(item);
  ASSERT_TRUE(run([&] { return service.Server().RequestsFor("/proxy.php").size() == 1 &&
                               service.Server().RequestsFor("/proxy.php")[0].ended; }));
  f.settle();
  EXPECT_EQ(item->status(), Status::paused);
  EXPECT_EQ(item->url(), page);
  EXPECT_EQ(service.RequestCount("https://m/720"), 0u) << "nothing converted for a paused record";

  service.SetListing(page.toStdString(), fourQualities());
  service.SetConversion("https://m/720", {FakeConversionService::Link(fileLink("resumed.mp4", 5))});
  f.vm->resumeDownload(item);
  ASSERT_TRUE(run([&] { return item->status() == Status::completed || item->status() == Status::failed; }));
  ASSERT_EQ(item->status(), Status::completed) << item->downloadSpeed().toStdString();
  EXPECT_EQ(testsupport::FileSha256Hex(downloaded("Paused_ [720p].mp4").toStdString()),
            testsupport::BodySha256Hex(5, kSize))
      << "the converted file, not the page";
}

// A captured video of the video site waits in the list while its sheet is open; the waiting check
// never starts it. The chosen quality's link goes into that same record, which downloads it.
TEST_F(VideoFlowTest, TheChosenQualityCompletesTheWaitingRecord) {
  service.SetListing(kPage.toStdString(), fourQualities());
  service.SetConversion("https://m/720", {FakeConversionService::Link(fileLink("v720.mp4", 8))});
  auto& sheet = f.intake().qualitySelection();
  f.intake().addVideoDownload(*f.vm, kPage, "clip.mp4", {{"Cookie", "SID=1"}}, "Clip", "mp4");
  ASSERT_EQ(f.vm->downloads().size(), 1u);
  const auto item = f.vm->downloads()[0];
  EXPECT_TRUE(f.vm->showQualitySelection());
  EXPECT_TRUE(f.vm->isFetchingQualities());
  ASSERT_TRUE(run([&] { return !f.vm->isFetchingQualities(); }));
  ASSERT_EQ(f.vm->ytdownQualities().size(), 4u);
  EXPECT_EQ(f.vm->ytdownQualities()[1].mediaRes, "1920x1080");

  f.clock->advance(61000);  // the waiting check runs
  f.settle();
  EXPECT_EQ(item->status(), Status::waiting);
  EXPECT_TRUE(sheet.awaitsQualityChoice(item->id()));
  EXPECT_EQ(service.RequestedUrls().size(), 1u) << "the check did not convert it";

  sheet.selectQuality(*f.vm, f.vm->ytdownQualities()[2]);
  EXPECT_TRUE(f.vm->isProcessingYtdown());
  EXPECT_EQ(f.vm->ytdownProcessingMessage(), "Preparing download...");
  ASSERT_TRUE(run([&] { return item->status() == Status::completed || item->status() == Status::failed; }));
  ASSERT_EQ(item->status(), Status::completed) << item->downloadSpeed().toStdString();
  EXPECT_FALSE(f.vm->showQualitySelection());
  EXPECT_FALSE(f.vm->isProcessingYtdown());
  EXPECT_FALSE(sheet.awaitsQualityChoice(item->id()));
  ASSERT_EQ(f.vm->downloads().size(), 1u) << "no second record";
  EXPECT_EQ(item->fileName(), "clip.mp4");
  EXPECT_EQ(item->cookie(), "") << "the page's cookie does not follow it to the file's host";
  EXPECT_EQ(testsupport::FileSha256Hex(downloaded("clip.mp4").toStdString()), testsupport::BodySha256Hex(8, kSize));
}

// A page typed into the add sheet names no file: the name its URL gives ("watch") only stands in,
// and the service's name is used; a name that came with the request is kept.
TEST_F(VideoFlowTest, TheServicesNameReplacesANameTakenFromTheURL) {
  service.SetListing(kPage.toStdString(), fourQualities());
  service.SetConversion("https://m/720", {FakeConversionService::Link(fileLink("v720.mp4", 8), "A Talk.mp4")});
  auto& sheet = f.intake().qualitySelection();
  const struct {
    QString name;
    bool standIn;
    QString stored;
  } cases[] = {{"watch", true, "A Talk.mp4"}, {"mine.mp4", false, "mine.mp4"}, {"", false, "A Talk.mp4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    f.vm->downloads.set({});
    sources::QualitySelectionFlow::Page page;
    page.url = kPage;
    page.fileName = c.name;
    page.fileNameIsStandIn = c.standIn;
    sheet.openForPage(*f.vm, page);
    ASSERT_TRUE(run([&] { return !f.vm->isFetchingQualities(); }));
    ASSERT_EQ(f.vm->ytdownQualities().size(), 4u);
    sheet.selectQuality(*f.vm, f.vm->ytdownQualities()[2]);
    ASSERT_TRUE(run([&] { return !f.vm->downloads().empty(); }));
    EXPECT_EQ(f.vm->downloads()[0]->fileName(), c.stored);
  }
}

// Closing the sheet, choosing the plain download and a failed conversion each remove the record
// that waited for the sheet; the plain download adds the page itself as an ordinary video file.
TEST_F(VideoFlowTest, EndingTheSheetWithoutAChoiceRemovesTheWaitingRecord) {
  model::SiteDomains sites = elsewhere();
  sites.videoSite = QString::fromStdString(service.Server().BaseUrl()).section('/', 2);  // host:port
  ScopedSites scoped(sites);
  const QString page = QString::fromStdString(service.Server().Url("/watch?v=1&size=5000&seed=4"));
  service.SetListing(page.toStdString(), fourQualities());
  service.SetConversion("https://m/360", {FakeConversionService::Failure("Conversion failed")});
  auto& sheet = f.intake().qualitySelection();
  enum class Ending { close, retry, failure };
  for (const Ending ending : {Ending::close, Ending::failure, Ending::retry}) {
    SCOPED_TRACE(static_cast<int>(ending));
    f.vm->downloads.set({});
    f.intake().addVideoDownload(*f.vm, page, "Unknown", {}, "Clip", "mp4");
    const auto placeholder = f.vm->downloads()[0];
    ASSERT_TRUE(run([&] { return !f.vm->isFetchingQualities(); }));
    switch (ending) {
      case Ending::close:
        sheet.closeQualitySelection(*f.vm);
        break;
      case Ending::retry:
        sheet.retryStandardDownload(*f.vm);
        break;
      case Ending::failure:
        sheet.selectQuality(*f.vm, f.vm->ytdownQualities()[0]);
        ASSERT_TRUE(run([&] { return !f.vm->isProcessingYtdown(); }));
        EXPECT_EQ(f.vm->ytdownProcessingMessage(), "Failed: Conversion failed");
        EXPECT_TRUE(f.vm->showQualitySelection()) << "the failure shows before the sheet closes";
        f.clock->advance(2000);
        break;
    }
    f.settle();
    EXPECT_FALSE(f.vm->showQualitySelection());
    EXPECT_FALSE(sheet.awaitsQualityChoice(placeholder->id()));
    const auto& list = f.vm->downloads();
    EXPECT_EQ(std::count(list.begin(), list.end(), placeholder), 0) << "the waiting record is gone";
    if (ending != Ending::retry) {
      EXPECT_TRUE(list.empty());
      continue;
    }
    ASSERT_TRUE(run([&] { return f.vm->downloads().size() == 1u; }));
    const auto plain = f.vm->downloads()[0];
    EXPECT_EQ(plain->url(), page);
    EXPECT_EQ(plain->fileName(), "Unknown");
    EXPECT_EQ(plain->fileType(), DownloadItem::FileType::video);
    EXPECT_EQ(plain->chunks(), 16);
    EXPECT_FALSE(plain->isYouTubeVideo()) << "an ordinary file, not converted";
    ASSERT_TRUE(run([&] { return plain->status() == Status::completed; })) << plain->downloadSpeed().toStdString();
    EXPECT_EQ(testsupport::FileSha256Hex(downloaded("Unknown").toStdString()), testsupport::BodySha256Hex(4, 5000));
  }
}

// Only the newest listing fills the sheet: a page opened after another keeps its own qualities,
// whatever the earlier listing answers later.
TEST_F(VideoFlowTest, TheNewestListingFillsTheSheet) {
  auto slow = fourQualities();
  slow.delayMs = 300;
  service.SetListing("https://v.test/watch?v=old", slow);
  service.SetListing("https://v.test/watch?v=new",
                     FakeConversionService::Listing({{"https://m/new", "HD", "1280x720", "", "", ""}}));
  auto& sheet = f.intake().qualitySelection();
  sheet.showYtdownQualitySheet(*f.vm, "https://v.test/watch?v=old", "old.mp4");
  sheet.showYtdownQualitySheet(*f.vm, "https://v.test/watch?v=new", "new.mp4");
  ASSERT_TRUE(run([&] { return !f.vm->isFetchingQualities(); }));
  // Every answer that was asked for has gone out (the earlier request may have been given up
  // before it was sent).
  ASSERT_TRUE(run([&] {
    const auto requests = service.Server().RequestsFor("/proxy.php");
    return !requests.empty() && std::all_of(requests.begin(), requests.end(), [](const auto& r) { return r.ended; });
  }));
  f.settle();
  ASSERT_EQ(f.vm->ytdownQualities().size(), 1u);
  EXPECT_EQ(f.vm->ytdownQualities()[0].mediaUrl, "https://m/new");
  EXPECT_EQ(f.vm->ytdownPendingFileName(), "new.mp4");
}

}  // namespace
