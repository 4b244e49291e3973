// The hidden web page against loopback pages. The file host's first name is 127.0.0.1 (its wrapper
// pages) and its second 127.0.0.2 (its file servers), both on loopback.
#include "QtTestSupport.h"
#include "SourcesTestSupport.h"
#include "TempHome.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "sources/LinkResolver.h"
#include "sources/web/AkiraboxRedirectResolver.h"
#include "sources/WebLinks.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace sourcestest;
using sources::AkiraboxRedirectResolver;
using sources::Result;
using sources::SourceError;
using Outcome = Result<QUrl>;

// Tests a resolver that opens a URL in a hidden web engine and answers with the first URL that
// turns out to be a file. Two loopback test servers are used: one serves wrapper pages and one,
// bound to the file host's second name, stands for the file servers. The fixture starts both
// servers, points the site names at them and builds a resolver. Its resolve() hands one URL over
// and insists on exactly one answer. Each test installs scripted responses per path before
// calling, then checks the answered URL or the error's domain and code, that the file server saw
// no request before the decision, how queued and aborted calls are answered, and the profile
// folder. Responses that never arrive keep a page's load event pending so its script gets to act
// first.
Scripted page(const std::string& html) {
  Scripted response = answer(200, {{"Content-Type", "text/html; charset=utf-8"}, {"Content-Length", std::to_string(html.size())}});
  response.body = html;
  return response;
}

// A response that never answers, used to hold a page's load open or to make a page never load at
// all.
Scripted silence() {
  Scripted response;
  response.hang = true;
  return response;
}

// Every request to the path gets a copy of the same response, whatever its method.
TestServer::Script always(Scripted response) {
  return [response](const LoggedRequest&) { return response; };
}

class AkiraboxRedirectResolverTest : public ::testing::Test {
 protected:
  // Both servers must be running before their addresses go into the site names. Only the two file
  // host names are replaced, each by the loopback address of one server.
  void SetUp() override {
    ASSERT_TRUE(pages.Start());
    ASSERT_TRUE(files.Start());
    model::SiteDomains names = elsewhere();
    names.fileHostPrimary = "127.0.0.1";
    names.fileHostSecondary = "127.0.0.2";
    sites = std::make_unique<ScopedSites>(names);
    // A busy machine may need longer than the product's limit to load a page: the limit is far
    // away here, except in the test of the limit.
    resolver = std::make_unique<AkiraboxRedirectResolver>(AkiraboxRedirectResolver::Options{{}, 10 * kPatienceMs});
  }
  // The resolver is destroyed first, while both servers are still running.
  void TearDown() override {
    resolver.reset();
    pages.Stop();
    files.Stop();
  }

  // settle() lets any late second answer arrive so the count check can prove the answer came once.
  // If nothing came, an error with domain "test" and code 0 is returned so the later checks fail
  // instead of reading an empty result.
  Outcome resolve(const QUrl& url) {
    Answers<Outcome> answers;
    resolver->resolve(url, answers.sink());
    EXPECT_TRUE(answers.wait());
    answers.settle();
    EXPECT_EQ(answers.count, 1);
    return answers.last.value_or(Outcome(SourceError{"test", 0, "no answer"}));
  }

  std::string pageUrl(const std::string& path) const { return pages.Url(path); }
  std::string fileUrl(const std::string& path) const { return files.Url(path); }

  testsupport::TempHome home;
  TestServer pages;
  TestServer files{TestServer::Options{.host = "127.0.0.2"}};
  std::unique_ptr<ScopedSites> sites;
  std::unique_ptr<AkiraboxRedirectResolver> resolver;
};

TEST_F(AkiraboxRedirectResolverTest, AnswersWithTheFirstURLThatIsTheFile) {
  // Keeps a page loading (its load event waits for this image) until its script has acted.
  pages.SetScript("/hang", always(silence()));
  const std::string keepLoading = "<img src='/hang'>";
  const std::string go = "function go(u){location.href=u;}";
  struct Case {
    const char* label;
    std::string start;                                  // path on the page server
    std::vector<std::pair<std::string, Scripted>> site;  // the page server's paths
    std::string expected;                               // the answer's URL; "" for an error
  };
  // Worked case: "/r/extension" redirects to the relative "/files/App.ZIP". That resolves against
  // the page server, and the upper-case .ZIP still counts as a download. The answer is
  // pageUrl("/files/App.ZIP"), and the check in the loop shows that path was never fetched. In the
  // popup case both window.open and the _blank link are refused, so the page never leaves and its
  // own URL is the answer.
  const std::vector<Case> cases = {
      {"server redirect to a file server", "/r/file-server",
       {{"/r/file-server", answer(302, {{"Location", fileUrl("/files/a.bin")}, {"Content-Length", "0"}})}},
       fileUrl("/files/a.bin")},
      {"server redirect to a download extension", "/r/extension",
       {{"/r/extension", answer(302, {{"Location", "/files/App.ZIP"}, {"Content-Length", "0"}})}},
       pageUrl("/files/App.ZIP")},
      {"script redirect to a file server", "/s/script",
       {{"/s/script", page("<script>location.href='" + fileUrl("/files/b.bin") + "';</script>" + keepLoading)}},
       fileUrl("/files/b.bin")},
      {"a clicked link answered as an attachment", "/l/link",
       {{"/l/link", page("<a id='l' href='/get/attachment'>get</a><script>document.getElementById('l').click();</script>" +
                         keepLoading)},
        {"/get/attachment", answer(200, {{"Content-Type", "text/plain"}, {"Content-Disposition", "attachment; filename=\"x.txt\""},
                                         {"Content-Length", "10"}})}},
       pageUrl("/get/attachment")},
      {"an octet stream after a redirect answers its final URL", "/l/stream",
       {{"/l/stream", page("<script>" + go + "go('/get/moved');</script>" + keepLoading)},
        {"/get/moved", answer(302, {{"Location", "/get/stream"}, {"Content-Length", "0"}})},
        {"/get/stream", answer(200, {{"Content-Type", "application/octet-stream; charset=binary"}, {"Content-Length", "10"}})}},
       pageUrl("/get/stream")},
      {"an installer type", "/l/pkg",
       {{"/l/pkg", page("<script>" + go + "go('/get/pkg');</script>" + keepLoading)},
        {"/get/pkg", answer(200, {{"Content-Type", "application/x-pkg"}, {"Content-Length", "10"}})}},
       pageUrl("/get/pkg")},
      {"a page that loads without leaving answers its own URL after redirects", "/p/start",
       {{"/p/start", answer(302, {{"Location", "/p/landing"}, {"Content-Length", "0"}})},
        {"/p/landing", page("<p>Your download will start soon.</p>")}},
       pageUrl("/p/landing")},
      {"a popup is refused", "/w/popup",
       {{"/w/popup", page("<a id='l' target='_blank' href='" + fileUrl("/files/tab.zip") + "'>x</a><script>window.open('" +
                          fileUrl("/files/popup.zip") + "');document.getElementById('l').click();</script>")}},
       pageUrl("/w/popup")},
      {"local files stay out of reach", "/f/local",
       {{"/f/local",
         page("<iframe src='file:///etc/passwd'></iframe><script>" + go +
              "async function probe(){let leaked=false;"
              "try{const r=await fetch('file:///etc/passwd');leaked=(await r.text()).length>0;}catch(e){}"
              "try{const x=new XMLHttpRequest();x.open('GET','file:///etc/passwd',false);x.send();"
              "leaked=leaked||x.responseText.length>0;}catch(e){}"
              "try{location.href='file:///etc/hosts.zip';}catch(e){}"
              "setTimeout(function(){go('" + fileUrl("/result/") + "'+(leaked?'leaked':'blocked')+'.bin');},50);}"
              "probe();</script>" + keepLoading)}},
       fileUrl("/result/blocked.bin")},
      {"permissions are denied", "/q/permission",
       {{"/q/permission", page("<script>" + go + "Notification.requestPermission().then(function(n){"
                               "navigator.mediaDevices.getUserMedia({audio:true}).then(function(){go('" + fileUrl("/granted.bin") +
                               "');},function(){go('" + fileUrl("/") + "'+n+'.bin');});});</script>" + keepLoading)}},
       fileUrl("/denied.bin")},
      {"a page on a file server is the file", "", {}, fileUrl("/direct")},
  };

  // Scripts accumulate on the page server across cases, because no case clears them. Each case
  // therefore uses its own paths.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& [path, response] : c.site) pages.SetScript(path, always(response));
    // An empty start means the case begins on the file server itself, where the page is already
    // the file.
    const QUrl start(QString::fromStdString(c.start.empty() ? fileUrl("/direct") : pageUrl(c.start)));
    const Outcome outcome = resolve(start);
    ASSERT_TRUE(outcome.ok()) << outcome.error().description.toStdString();
    // FullyEncoded makes the string comparison exact, including any escapes.
    EXPECT_EQ(outcome.value().toString(QUrl::FullyEncoded).toStdString(), c.expected);
    // The decision came before any request for the file.
    EXPECT_TRUE(files.Requests().empty());
    EXPECT_TRUE(pages.RequestsFor("/files/App.ZIP").empty());
    // Only the file server's log is cleared, so the empty check above tests each case alone. The
    // App.ZIP check spans all cases, since the page server's log is never cleared.
    files.ClearLog();
  }
}

// The first page moves itself after 10 ms while its hanging image keeps it loading. The answer is
// the second page, and the move from the first is only written to the log as "redirect note: "
// followed by the first URL.
TEST_F(AkiraboxRedirectResolverTest, ScriptRedirectNoteIsOnlyLogged) {
  testsupport::LogCapture log;
  pages.SetScript("/n/first", always(page("<script>setTimeout(function(){location.href='/n/second';},10);</script><img src='/hang'>")));
  pages.SetScript("/n/second", always(page("<p>second</p>")));
  pages.SetScript("/hang", always(silence()));
  const Outcome outcome = resolve(QUrl(QString::fromStdString(pageUrl("/n/first"))));
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.value().toString().toStdString(), pageUrl("/n/second"));
  EXPECT_TRUE(log.contains(QStringLiteral("redirect note: ") + QString::fromStdString(pageUrl("/n/first"))))
      << log.lines.join('\n').toStdString();
}

TEST_F(AkiraboxRedirectResolverTest, FailuresAndRefusals) {
  // Nothing listens on port 1: the load fails with the engine's error.
  const Outcome failed = resolve(QUrl("http://127.0.0.1:1/page"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().domain, QStringLiteral("WebEngine"));
  // Only web pages are opened at all.
  for (const char* text : {"file:///etc/passwd", "ftp://127.0.0.1/x.zip", "data:text/html,<p>x</p>"}) {
    SCOPED_TRACE(text);
    const Outcome refused = resolve(QUrl(QString::fromUtf8(text)));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().domain, QString::fromLatin1(AkiraboxRedirectResolver::kErrorDomain));
  }
}

// Runs only as root. The variable is removed before any page is loaded here, so the engine starts
// with the sandbox on. The call is declined with code -3, and the empty request log shows the
// decline comes before any page is requested.
TEST_F(AkiraboxRedirectResolverTest, AsRootWithTheSandboxOnThePageIsDeclinedNotFatal) {
  if (::geteuid() != 0) GTEST_SKIP() << "only as root";
  qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");  // the engine has not started in this process yet
  pages.SetScript("/plain", always(page("<p>plain</p>")));
  const Outcome declined = resolve(QUrl(QString::fromStdString(pageUrl("/plain"))));
  ASSERT_FALSE(declined.ok());
  EXPECT_EQ(declined.error().code, -3);
  EXPECT_TRUE(pages.Requests().empty());
}

// Default options give the product's limit. With the manual clock, 29999 ms brings no answer and
// one more millisecond brings the timeout, so the limit is exactly 30000 ms. The clock is advanced
// only after the page request has arrived, so the load is already under way when time moves.
TEST_F(AkiraboxRedirectResolverTest, APageThatNeverLoadsMeetsTheLimit) {
  platform::ScopedManualClock clock;
  resolver = std::make_unique<AkiraboxRedirectResolver>();
  pages.SetScript("/slow", always(silence()));
  Answers<Outcome> answers;
  resolver->resolve(QUrl(QString::fromStdString(pageUrl("/slow"))), answers.sink());
  ASSERT_TRUE(waitUntil([&] { return pages.RequestsFor("/slow").size() == 1; }));
  clock->advance(29999);
  answers.settle();
  EXPECT_EQ(answers.count, 0);
  clock->advance(1);
  ASSERT_TRUE(answers.wait());
  answers.settle();
  EXPECT_EQ(answers.count, 1);
  ASSERT_FALSE(answers.last->ok());
  EXPECT_EQ(answers.last->error().domain, QStringLiteral("AkiraboxRedirectResolver"));
  EXPECT_EQ(answers.last->error().code, -1);
  EXPECT_EQ(answers.last->error().description, QStringLiteral("Timeout waiting for redirect"));
}

// Calls run one at a time in the order made. "/stuck" is loading and the first "/one" is queued
// when both are aborted. Neither aborted call is ever answered, and the two remaining calls answer
// in order, "one" before "two".
TEST_F(AkiraboxRedirectResolverTest, EveryCallIsAnsweredOnceInTurn) {
  pages.SetScript("/stuck", always(silence()));
  pages.SetScript("/one", always(page("<p>one</p>")));
  pages.SetScript("/two", always(answer(302, {{"Location", fileUrl("/files/two.bin")}, {"Content-Length", "0"}})));
  std::vector<std::string> order;
  Answers<Outcome> stuck, queued, one, two;
  // Wraps a call's sink so the order list records the call's name before the answer is passed on.
  const auto recording = [&order](Answers<Outcome>& answers, std::string name) {
    return [&order, &answers, name](const Outcome& outcome) {
      order.push_back(name);
      answers.sink()(outcome);
    };
  };
  const auto at = [this](const std::string& path) { return QUrl(QString::fromStdString(pageUrl(path))); };
  // The first call is under way and the second waits its turn when both are aborted.
  const sources::Request current = resolver->resolve(at("/stuck"), recording(stuck, "stuck"));
  const sources::Request waiting = resolver->resolve(at("/one"), recording(queued, "queued"));
  resolver->resolve(at("/one"), recording(one, "one"));
  resolver->resolve(at("/two"), recording(two, "two"));
  ASSERT_TRUE(waitUntil([&] { return pages.RequestsFor("/stuck").size() == 1; }));
  waiting.abort();
  current.abort();
  ASSERT_TRUE(two.wait());
  two.settle();
  EXPECT_EQ(order, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(stuck.count + queued.count, 0);
  EXPECT_EQ(one.count, 1);
  EXPECT_EQ(two.count, 1);
  EXPECT_EQ(one.last->value().toString().toStdString(), pageUrl("/one"));
  EXPECT_EQ(two.last->value().toString().toStdString(), fileUrl("/files/two.bin"));
  // A single request for "/one" shows the queued call was dropped before it loaded, leaving only
  // the later call's load.
  EXPECT_EQ(pages.RequestsFor("/one").size(), 1u);  // the aborted call never loaded
}

TEST_F(AkiraboxRedirectResolverTest, TheLinkResolverFollowsAWrapperPageToItsFile) {
  // The page has no size for the fast analysis; in the web page its script leads to a file server,
  // which the resolver then asks for the file's name and size.
  pages.SetScript("/abc/download/",
                  byMethod(answer(200, {{"Content-Type", "text/html"}}),
                           page("<script>location.href='" + fileUrl("/files/real.bin?size=2048") + "';</script>")));
  // The link resolver is given this page resolver to use for wrapper pages.
  const sources::LinkResolver links(resolver.get());
  Answers<Result<sources::ResolvedLink>> answers;
  links.resolve(QUrl(QString::fromStdString(pageUrl("/abc/download/"))), answers.sink());
  ASSERT_TRUE(answers.wait());
  answers.settle();
  EXPECT_EQ(answers.count, 1);
  ASSERT_TRUE(answers.last->ok()) << answers.last->error().description.toStdString();
  const sources::ResolvedLink& link = answers.last->value();
  EXPECT_EQ(link.step, sources::ResolvedLink::Step::wrapperPage);
  EXPECT_EQ(link.url.toString().toStdString(), fileUrl("/files/real.bin?size=2048"));
  EXPECT_EQ(link.size, 2048);
  EXPECT_EQ(link.fileName, QStringLiteral("real.bin"));
  // After the page led to the file server, the file itself was only asked for with HEAD. That
  // answer gives the size 2048 and the name real.bin.
  EXPECT_EQ(exchanges(files, "/files/real.bin"), std::vector<std::string>{"HEAD"});
}

// After one resolve, the engine profile sits in "web-profile" under the private folder inside the
// temporary home. It is a directory with mode 0700, and the page request carries the desktop
// Safari user agent.
TEST_F(AkiraboxRedirectResolverTest, ProfileLivesInAPrivateFolder) {
  pages.SetScript("/plain", always(page("<p>plain</p>")));
  ASSERT_TRUE(resolve(QUrl(QString::fromStdString(pageUrl("/plain")))).ok());
  const QString folder = platform::Paths::privateDir() + QStringLiteral("/web-profile");
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(folder.startsWith(QString::fromStdString(home.path())));
  const auto requests = pages.RequestsFor("/plain");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests.front().Header("user-agent"), sources::kDesktopSafariUserAgent);
}

}  // namespace
