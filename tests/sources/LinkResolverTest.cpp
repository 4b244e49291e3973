// The link resolver's order of strategies, on loopback servers and a stand-in wrapper resolver.
#include "SourcesTestSupport.h"
#include "TestCertificates.h"
#include "sources/HeaderProbe.h"
#include "sources/LinkResolver.h"
#include "sources/WebLinks.h"
#include "sources/WrapperPageResolver.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

using namespace sourcestest;
using sources::LinkResolver;
using sources::ResolvedLink;
using sources::Result;
using sources::SourceError;
using Step = ResolvedLink::Step;
using Outcome = Result<ResolvedLink>;

// Answers every page at once with what the test chose, and remembers what it was asked.
class StandInWrapper : public sources::WrapperPageResolver {
 public:
  sources::Request resolve(const QUrl& url, Completion completion) override {
    asked.push_back(url);
    auto* task = new sources::Task<QUrl>(std::move(completion));
    task->answerSoon(reply ? *reply : Result<QUrl>(SourceError{"test", 0, "no reply set"}));
    return task->handle();
  }
  std::optional<Result<QUrl>> reply;
  std::vector<QUrl> asked;
};

// The test CA, trusted by the network stack's default configuration for this process only.
void trustTestCa() {
  QFile file(QString::fromStdString(testsupport::TestCertificates::Get().caFile));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.addCaCertificates(QSslCertificate::fromData(file.readAll()));
  QSslConfiguration::setDefaultConfiguration(config);
}

// A script that answers the n-th request to its path with the n-th response (the last one repeats).
TestServer::Script inTurn(std::vector<Scripted> responses) {
  auto next = std::make_shared<std::atomic<size_t>>(0);
  return [responses, next](const LoggedRequest&) {
    const size_t n = (*next)++;
    return responses[std::min(n, responses.size() - 1)];
  };
}

class LinkResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(tlsServer.Start());
    trustTestCa();
  }

  Outcome resolve(const LinkResolver& resolver, const QUrl& url) {
    Answers<Outcome> answers;
    resolver.resolve(url, answers.sink());
    EXPECT_TRUE(answers.wait());
    answers.settle();
    EXPECT_EQ(answers.count, 1);
    return answers.last.value_or(Outcome(SourceError{"test", 0, "no answer"}));
  }

  QUrl url(const std::string& pathAndQuery) const { return QUrl(QString::fromStdString(server.Url(pathAndQuery))); }

  TestServer server;
  TestServer tlsServer{TestServer::Options{.tls = true}};
  StandInWrapper wrapper;
};

TEST_F(LinkResolverTest, StrategiesInTheirOrder) {
  const Scripted sized = answer(200, {{"Content-Length", "100"}});
  const Scripted unsized = answer(200, {{"Content-Type", "text/html"}});
  const std::string safari = sources::kDesktopSafariUserAgent;
  const std::string unused = "http://127.0.0.1:1/gone.zip";  // nothing listens on port 1
  const std::string tlsPort = std::to_string(tlsServer.Port());

  struct Case {
    const char* label;
    std::function<void(model::SiteDomains&)> sites;
    std::string path;
    Scripted firstAnswer;  // every request to the path, unless `turns` is set
    std::vector<Scripted> turns;
    std::function<std::optional<Result<QUrl>>()> wrapperReply;
    // Expected.
    std::optional<Step> step;  // nothing: an error
    std::string urlSuffix;     // of the final URL (the error's description when an error)
    std::optional<qint64> size;
    std::optional<QString> name;
    std::vector<std::string> exchanges;  // on the path
    bool wrapperAsked = false;
  };
  const auto noWrapper = [] { return std::optional<Result<QUrl>>(); };
  const std::vector<Case> cases = {
      {"fast analysis wins on a file host", [](auto& s) { s.fileHostPrimary = "127.0.0.1"; }, "/fast-host/a.zip", sized, {},
       noWrapper, Step::fastAnalysis, "/fast-host/a.zip", 100, QStringLiteral("a.zip"), {"HEAD"}},
      {"fast analysis wins on the project host", [](auto& s) { s.projectHost = "127.0.0.1"; }, "/projects/app/files/a.zip/download",
       sized, {}, noWrapper, Step::fastAnalysis, "/projects/app/files/a.zip/download", 100, QStringLiteral("download"), {"HEAD"}},
      {"project page without a project path", [](auto& s) { s.projectHost = "127.0.0.1"; }, "/p/app/page", unsized, {}, noWrapper,
       Step::projectMirror, "/p/app/page", std::nullopt, QStringLiteral("page"), {"HEAD", "HEAD"}},
      {"project page rewritten to the mirror",
       [tlsPort](auto& s) {
         s.projectHost = "127.0.0.1";
         s.projectMirror = "localhost:" + QString::fromStdString(tlsPort);
       },
       "/projects/app/files/app.dmg/download", unsized, {}, noWrapper, Step::projectMirror,
       "https://localhost:" + tlsPort + "/project/app/app.dmg", 1048576, QStringLiteral("app.dmg"), {"HEAD"}},
      {"wrapper page followed to its file", [](auto& s) { s.fileHostPrimary = "127.0.0.1"; }, "/page/download/x", unsized, {},
       [this] { return std::optional<Result<QUrl>>(url("/cdn/real.bin?size=4096")); }, Step::wrapperPage,
       "/cdn/real.bin?size=4096", 4096, QStringLiteral("real.bin"), {"HEAD"}, true},
      {"wrapper page not resolved", [](auto& s) { s.fileHostSecondary = "127.0.0.1"; }, "/page/failing", unsized, {},
       [] { return std::optional<Result<QUrl>>(SourceError{"AkiraboxRedirectResolver", -1, "Timeout waiting for redirect"}); },
       std::nullopt, "Timeout waiting for redirect", std::nullopt, std::nullopt, {"HEAD"}, true},
      {"wrapper's file not reachable", [](auto& s) { s.fileHostPrimary = "127.0.0.1"; }, "/page/unreachable", unsized, {},
       [unused] { return std::optional<Result<QUrl>>(QUrl(QString::fromStdString(unused))); }, Step::wrapperPage, unused,
       std::nullopt, std::nullopt, {"HEAD"}, true},
      {"generic: HEAD forbidden, second GET tells the size", [](auto&) {}, "/generic/forbidden", {},
       {answer(403), answer(500, {{"Content-Length", "0"}}), answer(403), answer(206, {{"Content-Length", "1"}, {"Content-Range", "bytes 0-0/2048"}})},
       noWrapper, Step::generic, "/generic/forbidden", 2048, QStringLiteral("forbidden"),
       {"HEAD", "GET bytes=0-0", "HEAD", "GET bytes=0-0"}},
      {"generic: unknown total stays unknown", [](auto&) {}, "/generic/star", {},
       {answer(405), answer(206, {{"Content-Length", "1"}, {"Content-Range", "bytes 0-0/*"}}), answer(405),
        answer(206, {{"Content-Length", "1"}, {"Content-Range", "bytes 0-0/*"}})},
       noWrapper, Step::generic, "/generic/star", std::nullopt, QStringLiteral("star"),
       {"HEAD", "GET bytes=0-0", "HEAD", "GET bytes=0-0"}},
      {"generic: HEAD without a size is no error", [](auto&) {}, "/generic/unsized", unsized, {}, noWrapper, Step::generic,
       "/generic/unsized", std::nullopt, QStringLiteral("unsized"), {"HEAD", "HEAD"}},
      {"generic: an error page resolves to itself", [](auto&) {}, "/generic/missing", answer(404, {{"Content-Length", "0"}}), {},
       noWrapper, Step::generic, "/generic/missing", 0, QStringLiteral("missing"), {"HEAD", "GET bytes=0-0", "HEAD"}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    model::SiteDomains sites = elsewhere();
    c.sites(sites);
    ScopedSites scoped(sites);
    server.SetScript(c.path.substr(0, c.path.find('?')),
                     c.turns.empty() ? byMethod(c.firstAnswer, c.firstAnswer) : inTurn(c.turns));
    wrapper.asked.clear();
    wrapper.reply = c.wrapperReply();
    tlsServer.ClearLog();

    const Outcome outcome = resolve(LinkResolver(&wrapper), url(c.path));
    if (!c.step) {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error().description.toStdString(), c.urlSuffix);
    } else {
      ASSERT_TRUE(outcome.ok()) << outcome.error().description.toStdString();
      const ResolvedLink& link = outcome.value();
      EXPECT_EQ(link.step, *c.step) << LinkResolver::stepName(link.step).toStdString();
      const std::string final = link.url.toString(QUrl::FullyEncoded).toStdString();
      EXPECT_TRUE(final.size() >= c.urlSuffix.size() &&
                  final.compare(final.size() - c.urlSuffix.size(), c.urlSuffix.size(), c.urlSuffix) == 0)
          << final;
      EXPECT_EQ(link.size, c.size);
      EXPECT_EQ(link.fileName, c.name);
    }
    EXPECT_EQ(exchanges(server, c.path.substr(0, c.path.find('?'))), c.exchanges);
    EXPECT_EQ(wrapper.asked.size(), c.wrapperAsked ? 1u : 0u);
    if (c.wrapperAsked) {
      EXPECT_EQ(wrapper.asked.front(), url(c.path));
    }
  }
}

TEST_F(LinkResolverTest, EachStrategySendsItsUserAgent) {
  ScopedSites scoped([this] {
    model::SiteDomains sites = elsewhere();
    sites.projectHost = "127.0.0.1";
    sites.projectMirror = "localhost:" + QString::number(tlsServer.Port());
    return sites;
  }());
  server.SetScript("/projects/tool/files/2.0/tool.zip/download", byMethod(answer(200), answer(200)));
  const Outcome outcome = resolve(LinkResolver(&wrapper), url("/projects/tool/files/2.0/tool.zip/download"));
  ASSERT_TRUE(outcome.ok());
  for (const LoggedRequest& request : server.Requests()) {
    EXPECT_EQ(request.Header("user-agent"), sources::kDesktopSafariUserAgent);
  }
  const auto mirrored = tlsServer.RequestsFor("/project/tool/2.0/tool.zip");
  ASSERT_EQ(mirrored.size(), 1u);
  EXPECT_EQ(mirrored.front().method, "HEAD");
  EXPECT_EQ(mirrored.front().Header("user-agent"), LinkResolver::kMirrorUserAgent);
}

// The request's cookie, referer and user agent go with every request to the host they came with,
// redirects included; a redirect to another host, or down to plain http, gets none of them.
TEST_F(LinkResolverTest, TheRequestsHeadersGoOnlyWhereTheyMay) {
  ScopedSites scoped(elsewhere());
  TestServer other({false, 0, "127.0.0.2"});
  ASSERT_TRUE(other.Start());
  const std::string plainPort = std::to_string(server.Port());
  const struct {
    const char* what;
    TestServer* origin;
    std::string start;  // the URL handed over
    TestServer* target;
    std::string location;  // where the origin sends the probe
    bool sent;             // whether the headers reach the target
  } cases[] = {
      {"same host", &server, server.Url("/same/start"), &server, "/same/file", true},
      {"another host", &server, server.Url("/away/start"), &other, other.Url("/away/file"), false},
      {"https down to http", &tlsServer, tlsServer.Url("/down/start"), &server,
       "http://localhost:" + plainPort + "/down/file", false},
  };
  sources::RequestHeaders headers{"Browser/1.0", "https://shop.test/", "session=ok", {}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string start = c.start.substr(c.start.find('/', 8));
    const std::string file = start.substr(0, start.rfind('/')) + "/file";
    c.origin->SetScript(start, always(answer(302, {{"Location", c.location}})));
    c.target->SetScript(file, always(answer(200, {{"Content-Length", "100"}})));
    headers.origin = QUrl(QString::fromStdString(c.start));
    Answers<Outcome> answers;
    LinkResolver(&wrapper).resolve(headers.origin, headers, answers.sink());
    ASSERT_TRUE(answers.wait());
    ASSERT_TRUE(answers.last->ok()) << answers.last->error().description.toStdString();
    EXPECT_EQ(answers.last->value().size, 100);
    const auto check = [&](const std::vector<LoggedRequest>& requests, bool sent) {
      ASSERT_FALSE(requests.empty());
      for (const LoggedRequest& r : requests) {
        EXPECT_EQ(r.Header("cookie"), sent ? "session=ok" : "") << r.target;
        EXPECT_EQ(r.Header("referer"), sent ? "https://shop.test/" : "") << r.target;
        EXPECT_EQ(r.Header("user-agent"), sent ? "Browser/1.0" : sources::kDesktopSafariUserAgent) << r.target;
      }
    };
    check(c.origin->RequestsFor(start), true);
    check(c.target->RequestsFor(file), c.sent);
  }
}

TEST_F(LinkResolverTest, FailuresAreTheLastRequestsError) {
  ScopedSites scoped(elsewhere());
  // Nothing listens there: HEAD and GET fail, twice (fast analysis, then the generic requests).
  TestServer closed;
  ASSERT_TRUE(closed.Start());
  const QUrl gone(QString::fromStdString(closed.Url("/gone.bin")));
  closed.Stop();
  const Outcome outcome = resolve(LinkResolver(&wrapper), gone);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().domain, QString::fromLatin1(sources::kNetworkErrorDomain));
  EXPECT_FALSE(outcome.error().description.isEmpty());
  EXPECT_TRUE(wrapper.asked.empty());
}

TEST_F(LinkResolverTest, OnlyHttpAndHttpsAreResolved) {
  model::SiteDomains sites = elsewhere();
  sites.fileHostPrimary = "127.0.0.1";
  ScopedSites scoped(sites);
  const std::string port = std::to_string(server.Port());
  for (const std::string& text : {std::string("file:///etc/passwd"), "ftp://127.0.0.1:" + port + "/x.zip",
                                  std::string("javascript:alert(1)"), std::string("http:///nohost")}) {
    SCOPED_TRACE(text);
    const Outcome outcome = resolve(LinkResolver(&wrapper), QUrl(QString::fromStdString(text)));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().description, QStringLiteral("Only http and https links are supported"));
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(wrapper.asked.empty());
}

TEST_F(LinkResolverTest, AbortStopsEveryStep) {
  model::SiteDomains sites = elsewhere();
  sites.fileHostPrimary = "127.0.0.1";
  ScopedSites scoped(sites);
  server.SetScript("/page/download/slow", byMethod(answer(200), answer(200)));
  // The wrapper never answers on its own; the abort must reach it.
  struct Pending : sources::WrapperPageResolver {
    sources::Request resolve(const QUrl&, Completion completion) override {
      task = new sources::Task<QUrl>(std::move(completion));
      return task->handle();
    }
    QPointer<sources::Operation> task;
  } pending;
  Answers<Outcome> answers;
  const LinkResolver resolver(&pending);
  const sources::Request request = resolver.resolve(url("/page/download/slow"), answers.sink());
  ASSERT_TRUE(waitUntil([&] { return !pending.task.isNull(); }));
  request.abort();
  EXPECT_TRUE(pending.task.isNull() || pending.task->isEnded());
  answers.settle();
  EXPECT_EQ(answers.count, 0);
}

TEST_F(LinkResolverTest, TheManagersWrapperCallAnswersOnce) {
  int calls = 0;
  QString error;
  std::optional<QUrl> final;
  const auto completion = [&](std::optional<QUrl> url, QString text) {
    ++calls;
    final = url;
    error = text;
  };
  sources::WrapperPageResolver::install(nullptr);
  sources::resolveWrapperPage(url("/page"), completion);
  EXPECT_EQ(calls, 0);  // never inside the call
  ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
  EXPECT_FALSE(final);
  EXPECT_EQ(error, QStringLiteral("Page resolution is not available"));

  wrapper.reply = Result<QUrl>(url("/file.zip"));
  sources::WrapperPageResolver::install(&wrapper);
  sources::resolveWrapperPage(url("/page"), completion);
  ASSERT_TRUE(waitUntil([&] { return calls > 1; }));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  sources::WrapperPageResolver::install(nullptr);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(final, url("/file.zip"));
  EXPECT_TRUE(error.isEmpty());
}

}  // namespace
