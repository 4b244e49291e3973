// The program's way to wrapper pages: the hidden web page in its helper process, against loopback
// pages (names the helper takes as they are, without a file host's own domains).
#include "SourcesTestSupport.h"
#include "TempHome.h"
#include "sources/web/WebPageHelper.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace sourcestest;
using sources::Result;
using sources::SourceError;
using sources::WebPageHelper;
using Outcome = Result<QUrl>;

class WebPageHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pages.Start());
    pages.SetScript("/p/start", always(answer(302, {{"Location", "/p/landing"}, {"Content-Length", "0"}})));
    pages.SetScript("/p/landing", always(page("<p>Your download will start soon.</p>")));
    pages.SetScript("/r/extension", always(answer(302, {{"Location", "/files/App.ZIP"}, {"Content-Length", "0"}})));
    pages.SetScript("/hang", always(silence()));
  }
  void TearDown() override {
    helper.reset();
    pages.Stop();
  }

  QUrl at(const std::string& path) const { return QUrl(QString::fromStdString(pages.Url(path))); }
  Outcome resolve(const QUrl& url) {
    Answers<Outcome> answers;
    helper->resolve(url, answers.sink());
    EXPECT_TRUE(answers.wait());
    answers.settle();
    EXPECT_EQ(answers.count, 1);
    return answers.last.value_or(Outcome(SourceError{"test", 0, "no answer"}));
  }

  testsupport::TempHome home;
  TestServer pages;
  std::unique_ptr<WebPageHelper> helper =
      std::make_unique<WebPageHelper>(WebPageHelper::Options{DRAVOLIN_WEBPAGE_PROGRAM, {}, 60000});
};

TEST_F(WebPageHelperTest, FollowsPagesInOneHelperStartedOnFirstUse) {
  // Nothing starts for a link that is no web page, or before a page is followed.
  const Outcome local = resolve(QUrl(QStringLiteral("file:///etc/hosts")));
  ASSERT_FALSE(local.ok());
  EXPECT_EQ(helper->process(), nullptr);

  const Outcome landing = resolve(at("/p/start"));
  ASSERT_TRUE(landing.ok()) << landing.error().description.toStdString();
  EXPECT_EQ(landing.value(), at("/p/landing"));
  QProcess* process = helper->process();
  ASSERT_NE(process, nullptr);

  const Outcome file = resolve(at("/r/extension"));
  ASSERT_TRUE(file.ok()) << file.error().description.toStdString();
  EXPECT_EQ(file.value(), at("/files/App.ZIP"));
  EXPECT_EQ(helper->process(), process);
  EXPECT_TRUE(pages.RequestsFor("/files/App.ZIP").empty());  // decided before the file was asked for
}

TEST_F(WebPageHelperTest, AnAbortedPageIsLeftAndAnEndedHelperFailsWhatWaits) {
  // An aborted call never answers; the helper goes on with the next one.
  Answers<Outcome> aborted;
  helper->resolve(at("/hang"), aborted.sink()).abort();
  const Outcome next = resolve(at("/p/start"));
  ASSERT_TRUE(next.ok()) << next.error().description.toStdString();
  EXPECT_EQ(aborted.count, 0);

  // The helper ends while a page loads: the call fails; the next one starts a new helper.
  Answers<Outcome> waiting;
  helper->resolve(at("/hang"), waiting.sink());
  ASSERT_TRUE(waitUntil([&] { return !pages.RequestsFor("/hang").empty(); }));
  ::kill(static_cast<pid_t>(helper->process()->processId()), SIGKILL);
  ASSERT_TRUE(waiting.wait());
  ASSERT_FALSE(waiting.last->ok());
  EXPECT_EQ(waiting.last->error().domain, QString::fromLatin1(WebPageHelper::kErrorDomain));
  const Outcome again = resolve(at("/p/start"));
  ASSERT_TRUE(again.ok()) << again.error().description.toStdString();
}

TEST_F(WebPageHelperTest, AMissingHelperIsAnError) {
  helper = std::make_unique<WebPageHelper>(WebPageHelper::Options{QStringLiteral("/nonexistent/dravolin-webpage"), {}, 60000});
  const Outcome outcome = resolve(at("/p/start"));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().domain, QString::fromLatin1(WebPageHelper::kErrorDomain));
  EXPECT_TRUE(pages.Requests().empty());
}

}  // namespace
