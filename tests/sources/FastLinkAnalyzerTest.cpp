// The fast analysis against the loopback test server.
#include "SourcesTestSupport.h"
#include "sources/FastLinkAnalyzer.h"
#include "sources/WebLinks.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

using namespace sourcestest;
using sources::FastLinkAnalyzer;
using sources::LinkAnalysisResult;
using Kind = LinkAnalysisResult::Kind;

class FastLinkAnalyzerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Start()); }

  // Runs one analysis and waits for its one answer.
  LinkAnalysisResult analyze(const std::string& pathAndQuery, double timeout = 2.5) {
    Answers<LinkAnalysisResult> answers;
    analyzer.analyze(QUrl(QString::fromStdString(server.Url(pathAndQuery))), timeout, answers.sink());
    EXPECT_TRUE(answers.wait());
    answers.settle();
    EXPECT_EQ(answers.count, 1);
    return answers.last.value_or(LinkAnalysisResult{});
  }

  TestServer server;
  FastLinkAnalyzer analyzer;
};

TEST_F(FastLinkAnalyzerTest, HeadFirstThenOneByteGet) {
  const Scripted sized = answer(200, {{"Content-Length", "5000"}, {"Content-Disposition", "attachment; filename=\"../../x.iso\""}});
  const Scripted refused = answer(405, {{"Content-Length", "0"}});
  const struct {
    const char* label;
    Scripted head, get;
    Kind kind;
    qint64 size;
    const char* reason;
    std::vector<std::string> exchanges;
  } cases[] = {
      {"HEAD answers", sized, answer(500), Kind::directDownload, 5000, "", {"HEAD"}},
      {"HEAD without length", answer(200), sized, Kind::needsSafariFallback, 0, "No Content-Length header found", {"HEAD"}},
      {"HEAD with length 0", answer(200, {{"Content-Length", "0"}}), sized, Kind::needsSafariFallback, 0,
       "No Content-Length header found", {"HEAD"}},
      {"HEAD with a negative length", answer(200, {{"Content-Length", "-5"}}), sized, Kind::needsSafariFallback, 0,
       "No Content-Length header found", {"HEAD"}},
      {"HEAD refused, 206 with its total", refused,
       answer(206, {{"Content-Length", "1"}, {"Content-Range", "bytes 0-0/12345"}}), Kind::directDownload, 12345, "",
       {"HEAD", "GET bytes=0-0"}},
      {"HEAD forbidden, 206 with an unknown total", answer(403),
       answer(206, {{"Content-Length", "1"}, {"Content-Range", "bytes 0-0/*"}}), Kind::needsSafariFallback, 0,
       "No Content-Length in HEAD or GET Range", {"HEAD", "GET bytes=0-0"}},
      {"HEAD refused, range ignored", refused, answer(200, {{"Content-Length", "5000"}}), Kind::directDownload, 5000, "",
       {"HEAD", "GET bytes=0-0"}},
      {"HEAD refused, range not satisfiable", refused, answer(416, {{"Content-Length", "0"}}), Kind::needsSafariFallback, 0,
       "Network error: HTTP 416", {"HEAD", "GET bytes=0-0"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = "/case" + std::to_string(n++) + "/file.bin";
    server.SetScript(path, byMethod(c.head, c.get));
    const LinkAnalysisResult result = analyze(path);
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(exchanges(server, path), c.exchanges);
    for (const LoggedRequest& request : server.RequestsFor(path)) {
      EXPECT_EQ(request.Header("user-agent"), sources::kDesktopSafariUserAgent);
      EXPECT_EQ(request.Header("cookie"), "");
    }
    if (c.kind == Kind::directDownload) {
      EXPECT_EQ(result.size, c.size);
      EXPECT_EQ(result.url.path(), QString::fromStdString(path));
    } else {
      EXPECT_EQ(result.reason, QString::fromUtf8(c.reason));
      EXPECT_EQ(result.url, QUrl(QString::fromStdString(server.Url(path))));
    }
  }
  // The name comes from the disposition, made safe.
  server.SetScript("/named", byMethod(sized, sized));
  EXPECT_EQ(analyze("/named").filename, QStringLiteral("x.iso"));
}

TEST_F(FastLinkAnalyzerTest, RedirectsEndAtTheLastURL) {
  const LinkAnalysisResult result = analyze("/files/chain.bin?size=777&redirect=3");
  ASSERT_EQ(result.kind, Kind::directDownload);
  EXPECT_EQ(result.size, 777);
  EXPECT_EQ(result.url.toString(), QString::fromStdString(server.Url("/files/chain.bin?size=777&redirect=0")));
  EXPECT_EQ(result.filename, QStringLiteral("chain.bin"));
}

TEST_F(FastLinkAnalyzerTest, WholeBodyForARangeIsNotRead) {
  // The limit never runs out on this clock: an answer can only come from the headers.
  platform::ScopedManualClock clock;
  constexpr uint64_t kGiB = uint64_t(1) << 30;
  server.SetScript("/huge.iso", byMethod(answer(405), [] {
    Scripted whole = answer(200, {{"Content-Length", std::to_string(kGiB)}, {"Content-Type", "application/octet-stream"}});
    whole.bodySize = kGiB;
    return whole;
  }()));
  const LinkAnalysisResult result = analyze("/huge.iso");
  EXPECT_EQ(result.kind, Kind::directDownload);
  EXPECT_EQ(result.size, static_cast<qint64>(kGiB));
  server.Stop();  // whatever was still being sent ends here
  EXPECT_LT(server.TotalBytesServed(), 64u << 20);
}

TEST_F(FastLinkAnalyzerTest, SilentServerMeetsTheLimitOfEachRequest) {
  platform::ScopedManualClock clock;
  server.SetScript("/silent", [](const LoggedRequest&) {
    Scripted nothing;
    nothing.hang = true;
    return nothing;
  });
  Answers<LinkAnalysisResult> answers;
  analyzer.analyze(QUrl(QString::fromStdString(server.Url("/silent"))), 2.5, answers.sink());
  ASSERT_TRUE(waitUntil([&] { return server.RequestsFor("/silent").size() == 1; }));
  clock->advance(2499);
  EXPECT_EQ(server.RequestsFor("/silent").size(), 1u);
  clock->advance(1);  // the HEAD request gives up; the GET request goes out
  ASSERT_TRUE(waitUntil([&] { return server.RequestsFor("/silent").size() == 2; }));
  EXPECT_EQ(answers.count, 0);
  clock->advance(2500);
  ASSERT_TRUE(answers.wait());
  answers.settle();
  EXPECT_EQ(answers.count, 1);
  EXPECT_EQ(answers.last->kind, Kind::needsSafariFallback);
  EXPECT_EQ(answers.last->reason, QStringLiteral("Network error: The request timed out."));
  EXPECT_EQ(exchanges(server, "/silent"), (std::vector<std::string>{"HEAD", "GET bytes=0-0"}));
}

TEST_F(FastLinkAnalyzerTest, OnlyHttpAndHttpsAreAsked) {
  const std::string ftp = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/file.bin";
  for (const std::string& url : {std::string("file:///etc/passwd"), ftp, std::string("data:text/plain,x")}) {
    SCOPED_TRACE(url);
    Answers<LinkAnalysisResult> answers;
    analyzer.analyze(QUrl(QString::fromStdString(url)), 2.5, answers.sink());
    ASSERT_TRUE(answers.wait());
    answers.settle();
    EXPECT_EQ(answers.count, 1);
    EXPECT_EQ(answers.last->kind, Kind::needsSafariFallback);
    EXPECT_TRUE(answers.last->reason.startsWith("Network error: Only http and https")) << answers.last->reason.toStdString();
  }
  // A redirect to another scheme is refused too, and not followed.
  const Scripted toFile = answer(302, {{"Location", "file:///etc/passwd"}, {"Content-Length", "0"}});
  server.SetScript("/to-file", byMethod(toFile, toFile));
  EXPECT_EQ(analyze("/to-file").kind, Kind::needsSafariFallback);
  EXPECT_EQ(server.Requests().size(), 2u);  // the two requests to /to-file only
}

TEST_F(FastLinkAnalyzerTest, AnUntrustedCertificateIsNotAccepted) {
  TestServer tls{TestServer::Options{.tls = true}};
  ASSERT_TRUE(tls.Start());
  const LinkAnalysisResult result = [&] {
    Answers<LinkAnalysisResult> answers;
    analyzer.analyze(QUrl(QString::fromStdString(tls.Url("/file.bin?size=100"))), 2.5, answers.sink());
    EXPECT_TRUE(answers.wait());
    return answers.last.value_or(LinkAnalysisResult{});
  }();
  EXPECT_EQ(result.kind, Kind::needsSafariFallback);
  EXPECT_TRUE(result.reason.startsWith("Network error: ")) << result.reason.toStdString();
  EXPECT_TRUE(tls.Requests().empty());  // no request went over the unverified connection
}

TEST_F(FastLinkAnalyzerTest, AnAbortedAnalysisNeverAnswers) {
  server.SetScript("/slow", [](const LoggedRequest&) {
    Scripted nothing;
    nothing.hang = true;
    return nothing;
  });
  Answers<LinkAnalysisResult> answers;
  const sources::Request request =
      analyzer.analyze(QUrl(QString::fromStdString(server.Url("/slow"))), 60, answers.sink());
  ASSERT_TRUE(waitUntil([&] { return server.RequestsFor("/slow").size() == 1; }));
  EXPECT_TRUE(request.isPending());
  request.abort();
  EXPECT_FALSE(request.isPending());
  answers.settle();
  EXPECT_EQ(answers.count, 0);
  EXPECT_EQ(server.RequestsFor("/slow").size(), 1u);  // no GET after the abort
}

}  // namespace
