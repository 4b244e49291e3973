#pragma once

#include "TestServer.h"
#include "model/SiteDomains.h"
#include "sources/Result.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Readable QStrings and QUrls in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QUrl& url, std::ostream* out) { *out << url.toString().toStdString(); }

namespace sourcestest {

using testsupport::LoggedRequest;
using testsupport::TestServer;
using Scripted = TestServer::ScriptedResponse;

// Long enough for any loopback exchange, also on a busy machine; a test that reaches it has failed,
// it never measures time.
constexpr int kPatienceMs = 120000;

// Runs the event loop until `done` holds (checked every millisecond) or patience runs out. Unlike a
// wait that sleeps between rounds, the loop runs freely, which the web engine's many hops need.
template <typename Predicate>
bool waitUntil(Predicate done) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(kPatienceMs, &loop, &QEventLoop::quit);
  check.start(1);
  loop.exec();
  return done();
}

// Collects the answers of one operation, so a test can check there was exactly one.
template <typename T>
struct Answers {
  int count = 0;
  std::optional<T> last;
  auto sink() {
    return [this](const T& answer) {
      ++count;
      last = answer;
    };
  }
  bool wait() { return waitUntil([this] { return count > 0; }); }
  // Lets queued work run, so a second answer would have arrived by now.
  void settle() const {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
};

// An answer with these header lines. A GET gets a body as long as its Content-Length says (so the
// exchange is complete); without one, the body ends when the connection closes.
inline Scripted answer(int status, std::vector<std::pair<std::string, std::string>> headers = {}) {
  Scripted response;
  response.status = status;
  for (const auto& [name, value] : headers) {
    if (name == "Content-Length" && !value.empty() && value.find_first_not_of("0123456789") == std::string::npos &&
        value.size() < 6) {
      response.body.assign(std::stoul(value), 'x');
    }
  }
  response.headers = std::move(headers);
  return response;
}

// One answer for HEAD requests and another for GET requests.
inline TestServer::Script byMethod(Scripted head, Scripted get) {
  return [head, get](const LoggedRequest& request) { return request.method == "HEAD" ? head : get; };
}

// "HEAD", "GET bytes=0-0", ... for the requests to `path`, in order.
inline std::vector<std::string> exchanges(const TestServer& server, const std::string& path) {
  std::vector<std::string> seen;
  for (const LoggedRequest& request : server.RequestsFor(path)) {
    const std::string range = request.Header("range");
    seen.push_back(range.empty() ? request.method : request.method + " " + range);
  }
  return seen;
}

// Points the site names at loopback servers for one test.
class ScopedSites {
 public:
  explicit ScopedSites(const model::SiteDomains& sites) : saved_(model::SiteDomains::current()) {
    model::SiteDomains::setCurrent(sites);
  }
  ~ScopedSites() { model::SiteDomains::setCurrent(saved_); }

 private:
  model::SiteDomains saved_;
};

// Site names that match nothing on loopback, for tests that set only the ones they need.
inline model::SiteDomains elsewhere() {
  model::SiteDomains sites;
  sites.fileHostPrimary = "files.invalid";
  sites.fileHostSecondary = "cdn.invalid";
  sites.projectHost = "projects.invalid";
  sites.projectMirror = "mirror.invalid";
  return sites;
}

}  // namespace sourcestest
