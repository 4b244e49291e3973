// The video-conversion service client against the fake service on loopback. Time between polls and
// request time-outs runs on a manual clock.
#include "sources/video/YtdownClient.h"

#include "FakeConversionService.h"
#include "TempHome.h"
#include "model/VideoServiceSettings.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkReply>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

using sources::YtdownClient;
using sources::YtdownError;
using sources::YtdownQuality;
using sources::YtdownResult;
using testsupport::FakeConversionService;
using Kind = YtdownError::Kind;
using Qualities = YtdownResult<std::vector<YtdownQuality>>;
using Link = YtdownResult<YtdownClient::DirectLink>;

namespace {

// The page every listing test asks about. Its query holds '&' and '=', which the form body has to
// encode.
const std::string kPage = "https://www.youtube.com/watch?v=abc&t=1";

// The error's kind, a part of its description and, for the service's own errors, its code.
void expectError(const YtdownError& error, Kind kind, const QString& text, const char* what) {
  EXPECT_EQ(error.kind, kind) << what;
  EXPECT_TRUE(error.localizedDescription.contains(text)) << what << ": " << error.localizedDescription.toStdString();
  // Only these three kinds carry a code the test checks. For example, a timeout must have code 3,
  // while transport and decoding errors skip the code check.
  const std::map<Kind, int> codes = {{Kind::invalidResponse, 1}, {Kind::conversionFailed, 2}, {Kind::timeout, 3}};
  if (codes.count(kind)) {
    EXPECT_EQ(error.code, codes.at(kind)) << what;
  }
}

// Fixture: each test gets a running fake service, a client aimed at its origin, a manual clock and
// a temporary home. Members are destroyed in reverse order, so the client goes before the service
// and the clock outlives both.
class YtdownClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here stops the test before its body runs, so no test talks to a service that
    // did not bind.
    ASSERT_TRUE(service.Start());
    client = std::make_unique<YtdownClient>(QString::fromStdString(service.Origin()));
  }

  // Runs the event loop and what is due on the manual clock until `done` holds.
  bool pump(const std::function<bool()>& done) {
    // A real-time bound, separate from the manual clock, so a callback that never comes fails the
    // test instead of hanging it.
    const QDeadlineTimer deadline(15000);
    while (!done()) {
      if (deadline.hasExpired()) return false;
      // Steps the manual clock has made due run first, then the 2 ms wait lets network replies and
      // queued events arrive.
      clock->runPending();
      QTest::qWait(2);
    }
    // Runs steps that fell due with the last event before the caller inspects the state.
    clock->runPending();
    return true;
  }
  // Counts every page or media URL the fake decoded, so each poll of a conversion adds one.
  bool requestsReach(size_t n) {
    return pump([&] { return service.RequestedUrls().size() >= n; });
  }

  std::optional<Qualities> list(YtdownClient& c, const std::string& page = kPage) {
    std::optional<Qualities> result;
    // The callback writes into a local captured by reference, so list waits for it before
    // returning. EXPECT is used because ASSERT needs a function returning void.
    c.fetchQualities(QString::fromStdString(page), nullptr, [&](const Qualities& r) { result = r; });
    EXPECT_TRUE(pump([&] { return result.has_value(); }));
    return result;
  }
  std::optional<Qualities> list(const std::string& page = kPage) { return list(*client, page); }

  // Starts a conversion; the outcome and each progress text land in the fields below.
  void convert(const std::string& media, QObject* context = nullptr) {
    // The returned handle is kept in `call` for cancel and isRunning checks.
    call = client->getDirectLink(
        QString::fromStdString(media), context, [this](const QString& text) { progress << text; },
        [this](const Link& r) { link = r; });
  }
  // True once the conversion has ended or waits for its next poll (a step due within the poll
  // interval; a request in flight only has its time-out pending).
  bool pollScheduled() {
    return pump([&] {
      const int64_t next = clock->nextDeferredStep();
      // nextDeferredStep is an absolute time on the manual clock, hence the subtraction. A
      // negative value means nothing is deferred.
      return link.has_value() || (next >= 0 && next - clock->monotonicMs() <= YtdownClient::kPollIntervalMs);
    });
  }
  // Answers every poll at once until the conversion ends.
  bool convertToEnd(const std::string& media) {
    convert(media);
    // Each pass waits for the next poll to be scheduled, then moves time a full interval to fire
    // it. For the "never a link" case this runs until the 30th request ends the conversion. If
    // nothing gets scheduled within the pump bound, it returns false.
    while (pollScheduled()) {
      if (link) return true;
      clock->advance(YtdownClient::kPollIntervalMs);
    }
    return false;
  }

  platform::ScopedManualClock clock;
  testsupport::TempHome home;
  FakeConversionService service;
  std::unique_ptr<YtdownClient> client;
  sources::YtdownCall call;
  std::optional<Link> link;
  QStringList progress;
};

}  // namespace

TEST_F(YtdownClientTest, ListingSendsTheFormAndKeepsTheServiceOrder) {
  // The row with an empty media URL is dropped, and the fourth row repeats the first URL but is
  // kept. Three items remain, in the order the service sent them.
  service.SetListing(kPage, FakeConversionService::Listing({
                                {"https://m/720", "HD", "1280x720", "20 MB", "MP4", "Video"},
                                {"", "no url", "640x360", "", "", ""},
                                {"https://m/a", "", "", "", "", "Audio"},
                                {"https://m/720", "HD again", "", "", "", ""},
                            }));
  const auto result = list();
  ASSERT_TRUE(result && result->ok()) << result->error().localizedDescription.toStdString();
  const auto& q = result->value();
  ASSERT_EQ(q.size(), 3u) << "items without a media URL are left out, duplicates kept";
  EXPECT_EQ(q[0].mediaUrl, "https://m/720");
  EXPECT_EQ(q[0].mediaQuality, "HD");
  EXPECT_EQ(q[0].mediaFileSize, QString("20 MB"));
  EXPECT_EQ(q[1].mediaUrl, "https://m/a");
  // Missing fields get defaults: an empty quality becomes "Unknown", an empty size becomes no
  // value and an empty extension becomes "MP4". The type passes through.
  EXPECT_EQ(q[1].mediaQuality, "Unknown");
  EXPECT_EQ(q[1].mediaRes, "");
  EXPECT_FALSE(q[1].mediaFileSize);
  EXPECT_EQ(q[1].mediaExtension, "MP4");
  EXPECT_EQ(q[1].mediaType, "Audio");
  EXPECT_EQ(q[2].mediaQuality, "HD again");

  // A single form POST reaches the endpoint, with headers that mimic a browser page's request.
  const auto requests = service.Server().RequestsFor("/proxy.php");
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  const std::string origin = service.Origin();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.Header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r.Header("x-requested-with"), "XMLHttpRequest");
  // The referer is the configured origin plus "/en16/", not the page being listed.
  EXPECT_EQ(r.Header("referer"), origin + "/en16/");
  EXPECT_EQ(r.Header("origin"), origin);
  EXPECT_EQ(r.Header("user-agent"),
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/120.0.0.0 Safari/537.36");
  // The body is compared against the client's own formBody, and the next check confirms the fake
  // decoded the same page back from it.
  EXPECT_EQ(r.body, YtdownClient::formBody(QString::fromStdString(kPage)).toStdString());
  EXPECT_EQ(service.RequestedUrls(), std::vector<std::string>{kPage});
}

TEST_F(YtdownClientTest, ListingOutcomes) {
  // One byte over the client's reply limit, appended after an otherwise valid JSON head.
  const std::string big(YtdownClient::kMaxReplyBytes + 1, ' ');
  const struct {
    const char* what;
    FakeConversionService::Reply reply;
    std::optional<Kind> error;  // nullopt: an empty list
    QString text;               // part of the error's description
  } cases[] = {
      {"empty items", FakeConversionService::Listing({}), std::nullopt, ""},
      {"no api", FakeConversionService::Raw(R"({"x":1})"), std::nullopt, ""},
      {"api without items", FakeConversionService::Raw(R"({"api":{"status":"ok"}})"), std::nullopt, ""},
      {"HTTP 500", FakeConversionService::Raw(R"({"api":{"mediaItems":[]}})", 500), Kind::invalidResponse,
       "Invalid response from server"},
      {"HTTP 404", FakeConversionService::Raw("", 404), Kind::invalidResponse, "Invalid response from server"},
      {"not JSON", FakeConversionService::Raw("<html>"), Kind::decoding, "not valid JSON"},
      {"wrong type", FakeConversionService::Raw(R"({"api":{"mediaItems":[],"percent":5}})"), Kind::decoding,
       "percent"},
      {"oversized", FakeConversionService::Raw("{\"api\":{}}" + big), Kind::replyTooLarge, "too large"},
  };
  for (const auto& c : cases) {
    // Each case gets a page of its own, so one case's listing never answers another.
    const std::string page = std::string("https://www.youtube.com/watch?v=") + c.what;
    service.SetListing(page, c.reply);
    const auto result = list(page);
    ASSERT_TRUE(result) << c.what;
    if (!c.error) {
      EXPECT_TRUE(result->ok() && result->value().empty()) << c.what;
      continue;
    }
    ASSERT_FALSE(result->ok()) << c.what;
    expectError(result->error(), *c.error, c.text, c.what);
  }
}

TEST_F(YtdownClientTest, ConversionPollsEveryTwoSecondsUntilTheLink) {
  // Reply by reply: a numeric percent reports no text, and a string percent wins over the progress
  // text. An ftp or empty fileUrl keeps the polling going, and an upper-case HTTPS scheme is
  // accepted. That makes seven requests in all.
  service.SetConversion("https://m/1", {
                                           FakeConversionService::Progress("10%"),
                                           FakeConversionService::Raw(R"({"api":{"percent":55}})"),
                                           FakeConversionService::Raw(R"({"api":{"progress":"converting"}})"),
                                           FakeConversionService::Raw(R"({"api":{"percent":"90%","progress":"x"}})"),
                                           FakeConversionService::Raw(R"({"api":{"fileUrl":"ftp://f"}})"),
                                           FakeConversionService::Raw(R"({"api":{"fileUrl":""}})"),
                                           FakeConversionService::Link("HTTPS://files/Clip.MP4"),
                                       });
  convert("https://m/1");
  ASSERT_TRUE(pollScheduled());
  // One millisecond short of the interval sends nothing. The real-time wait gives an early request
  // a chance to show up before the count is checked.
  clock->advance(YtdownClient::kPollIntervalMs - 1);
  QTest::qWait(20);
  EXPECT_EQ(service.RequestedUrls().size(), 1u) << "no poll before its two seconds are up";
  clock->advance(1);
  ASSERT_TRUE(requestsReach(2));
  for (size_t n = 3; n <= 7; ++n) {
    ASSERT_TRUE(pollScheduled());
    clock->advance(YtdownClient::kPollIntervalMs);
    ASSERT_TRUE(requestsReach(n));
  }
  ASSERT_TRUE(pump([&] { return link.has_value(); }));
  ASSERT_TRUE(link->ok()) << link->error().localizedDescription.toStdString();
  EXPECT_EQ(link->value().fileUrl, "HTTPS://files/Clip.MP4") << "the link comes back as received";
  // With no name in the reply, the file name falls back to "video.mp4".
  EXPECT_EQ(link->value().fileName, "video.mp4");
  EXPECT_EQ(progress, (QStringList{"10%", "converting", "90%"}));
  EXPECT_EQ(service.RequestCount("https://m/1"), 7u);
  const auto requests = service.Server().RequestsFor("/proxy.php");
  // Every poll repeats the first form body unchanged.
  for (const auto& r : requests) EXPECT_EQ(r.body, "url=https%3A%2F%2Fm%2F1") << "a poll is the same request";
}

TEST_F(YtdownClientTest, ConversionOutcomes) {
  const std::string big(YtdownClient::kMaxReplyBytes + 1, ' ');
  const struct {
    const char* what;
    std::vector<FakeConversionService::Reply> replies;
    std::optional<Kind> error;
    QString text;  // the error's description, or the link's file name
    size_t requests;
  } cases[] = {
      {"link with a name", {FakeConversionService::Link("https://f/1", "Clip/../x.mp4")}, std::nullopt, "x.mp4", 1},
      {"link wins over error",
       {FakeConversionService::Raw(R"({"api":{"status":"error","fileUrl":"http://f/2"}})")}, std::nullopt,
       "video.mp4", 1},
      {"service error", {FakeConversionService::Progress("5%"), FakeConversionService::Failure("Video unavailable")},
       Kind::conversionFailed, "Video unavailable", 2},
      {"error without message", {FakeConversionService::Raw(R"({"api":{"status":"error"}})")}, Kind::conversionFailed,
       "Conversion failed", 1},
      {"other case is no error",
       {FakeConversionService::Raw(R"({"api":{"status":"Error"}})"), FakeConversionService::Link("http://f/3")},
       std::nullopt, "video.mp4", 2},
      {"HTTP status not looked at", {FakeConversionService::Raw(R"({"api":{"fileUrl":"http://f/4"}})", 500)},
       std::nullopt, "video.mp4", 1},
      {"never a link", {FakeConversionService::Progress("1%")}, Kind::timeout, "Timeout waiting for direct link", 30},
      {"oversized", {FakeConversionService::Raw("{}" + big)}, Kind::replyTooLarge, "too large", 1},
  };
  for (const auto& c : cases) {
    const std::string media = std::string("https://m/") + c.what;
    service.SetConversion(media, c.replies);
    // Cleared between cases because convertToEnd stops as soon as `link` holds a value.
    link.reset();
    ASSERT_TRUE(convertToEnd(media)) << c.what;
    // The request count pins when the client stops. For example, a single progress reply repeated
    // gives up after 30 polls with a timeout.
    EXPECT_EQ(service.RequestCount(media), c.requests) << c.what;
    if (!c.error) {
      ASSERT_TRUE(link->ok()) << c.what << ": " << link->error().localizedDescription.toStdString();
      EXPECT_EQ(link->value().fileName, c.text) << c.what;
      continue;
    }
    ASSERT_FALSE(link->ok()) << c.what;
    expectError(link->error(), *c.error, c.text, c.what);
  }
}

TEST_F(YtdownClientTest, TransportFailures) {
  // Refused: a port where nothing listens any more.
  testsupport::TestServer gone;
  ASSERT_TRUE(gone.Start());
  const QString closedOrigin = QString::fromStdString(gone.BaseUrl());
  // The port was just bound and released, so connecting to it is refused.
  gone.Stop();
  YtdownClient refused(closedOrigin);
  const auto r1 = list(refused);
  ASSERT_TRUE(r1 && !r1->ok());
  EXPECT_EQ(r1->error().kind, Kind::transport);
  EXPECT_EQ(r1->error().code, QNetworkReply::ConnectionRefusedError);

  // Slow: a reply that does not come within the request time-out.
  service.SetDelay(20000);
  service.SetListing(kPage, FakeConversionService::Listing({}));
  std::optional<Qualities> slow;
  client->fetchQualities(QString::fromStdString(kPage), nullptr, [&](const Qualities& r) { slow = r; });
  ASSERT_TRUE(requestsReach(1));
  clock->advance(YtdownClient::kRequestTimeoutMs - 1);
  QTest::qWait(20);
  EXPECT_FALSE(slow);
  clock->advance(1);
  ASSERT_TRUE(pump([&] { return slow.has_value(); }));
  ASSERT_FALSE(slow->ok());
  EXPECT_EQ(slow->error().kind, Kind::transport);
  EXPECT_EQ(slow->error().localizedDescription, "The request timed out.");
  // Restored so later requests in the test are answered at once.
  service.SetDelay(0);

  // TLS is verified: a certificate nobody trusts ends the call.
  FakeConversionService untrusted(testsupport::TestServer::Options{true});
  ASSERT_TRUE(untrusted.Start());
  YtdownClient tlsClient(QString::fromStdString(untrusted.Origin()));
  const auto r2 = list(tlsClient);
  ASSERT_TRUE(r2 && !r2->ok());
  EXPECT_EQ(r2->error().kind, Kind::transport);
  EXPECT_EQ(r2->error().code, QNetworkReply::SslHandshakeFailedError);
  // The handshake fails before any request is handled, so the fake records no URL.
  EXPECT_TRUE(untrusted.RequestedUrls().empty());
}

TEST_F(YtdownClientTest, OriginsThatAreRefusedBeforeAnyRequest) {
  const struct {
    const char* origin;
    std::optional<Kind> error;
    const char* endpoint;  // when accepted
  } cases[] = {
      {"", Kind::notConfigured, ""},
      {"   ", Kind::notConfigured, ""},
      {"http://example.com", Kind::badOrigin, ""},
      {"http://10.0.0.1:8080", Kind::badOrigin, ""},
      {"ftp://127.0.0.1", Kind::badOrigin, ""},
      {"https://example.com/base", Kind::badOrigin, ""},
      {"https://user@example.com", Kind::badOrigin, ""},
      {"https://", Kind::badOrigin, ""},
      {"https://example.com/", std::nullopt, "https://example.com/proxy.php"},
      {"HTTPS://Example.com:8443", std::nullopt, "https://example.com:8443/proxy.php"},
      {"http://127.0.0.1:9", std::nullopt, "http://127.0.0.1:9/proxy.php"},
      {"http://localhost:9", std::nullopt, "http://localhost:9/proxy.php"},
      {"http://[::1]:9", std::nullopt, "http://[::1]:9/proxy.php"},
  };
  for (const auto& c : cases) {
    YtdownClient configured(c.origin);
    const auto endpoint = configured.proxyUrl();
    if (!c.error) {
      ASSERT_TRUE(endpoint.ok()) << c.origin;
      EXPECT_EQ(endpoint.value().toString(), c.endpoint) << c.origin;
      continue;
    }
    ASSERT_FALSE(endpoint.ok()) << c.origin;
    EXPECT_EQ(endpoint.error().kind, *c.error) << c.origin;
    // A refused origin must also fail both calls with the same error, and the final check shows
    // neither reached the service.
    const auto listing = list(configured);
    std::optional<Link> converted;
    configured.getDirectLink("https://m/1", nullptr, {}, [&](const Link& r) { converted = r; });
    ASSERT_TRUE(pump([&] { return converted.has_value(); }));
    ASSERT_TRUE(listing && !listing->ok() && !converted->ok()) << c.origin;
    EXPECT_EQ(listing->error().kind, *c.error);
    EXPECT_EQ(converted->error().localizedDescription, endpoint.error().localizedDescription);
    if (c.error == Kind::notConfigured) {
      EXPECT_EQ(listing->error().localizedDescription, "Video service not configured");
    }
  }
  EXPECT_TRUE(service.RequestedUrls().empty());
}

TEST_F(YtdownClientTest, SharedClientFollowsTheStoredOrigin) {
  auto& defaults = platform::Defaults::standard();
  // Before anything is stored, the setting reads as the built-in origin.
  EXPECT_EQ(model::VideoServiceSettings::origin(), model::VideoServiceSettings::builtInOrigin());

  // The shared client reads the stored origin on each call: first an empty origin fails, then the
  // fake's origin succeeds.
  defaults.setString(model::VideoServiceSettings::kOriginKey, "");
  const auto none = list(YtdownClient::shared());
  ASSERT_TRUE(none && !none->ok());
  EXPECT_EQ(none->error().localizedDescription, "Video service not configured");

  defaults.setString(model::VideoServiceSettings::kOriginKey, QString::fromStdString(service.Origin()));
  service.SetListing(kPage, FakeConversionService::Listing({{"https://m/1", "", "", "", "", ""}}));
  const auto some = list(YtdownClient::shared());
  ASSERT_TRUE(some && some->ok());
  EXPECT_EQ(some->value().size(), 1u);
}

TEST_F(YtdownClientTest, CancelOrLostContextEndsAConversion) {
  service.SetConversion("https://m/c", {FakeConversionService::Progress("1%")});
  convert("https://m/c");
  ASSERT_TRUE(pollScheduled());
  ASSERT_TRUE(pump([&] { return !progress.isEmpty(); }));
  EXPECT_TRUE(call.isRunning());
  // Cancelling reports a cancelled result at once, with no pumping, and stops the call.
  call.cancel();
  ASSERT_TRUE(link && !link->ok());
  EXPECT_EQ(link->error().kind, Kind::cancelled);
  EXPECT_FALSE(call.isRunning());
  // Ten intervals pass and no further poll goes out.
  clock->advance(10 * YtdownClient::kPollIntervalMs);
  QTest::qWait(30);
  EXPECT_EQ(service.RequestCount("https://m/c"), 1u) << "no poll after a cancel";

  link.reset();
  auto context = std::make_unique<QObject>();
  convert("https://m/c", context.get());
  ASSERT_TRUE(requestsReach(2));
  // Destroying the context drops the pending report and the polling. The count stays at 2: one
  // request per conversion.
  context.reset();
  clock->advance(10 * YtdownClient::kPollIntervalMs);
  QTest::qWait(30);
  EXPECT_FALSE(link) << "nothing is reported to a context that is gone";
  EXPECT_EQ(service.RequestCount("https://m/c"), 2u);
}
