#pragma once

// A loopback HTTP/1.1 server (plain or TLS) that misbehaves on request, for the engine's and the
// download manager's tests. Behaviour is chosen by query parameters on any path (see
// `dravolin-testserver --help` for the list); bodies are deterministic bytes (TestBody.h), so tests
// compute the expected sha256 instead of keeping files.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LoggedRequest.h"
#include "TestBody.h"
#include "TestCertificates.h"

namespace testsupport {

class TestServer {
 public:
  struct Options {
    bool tls = false;
    uint16_t port = 0;          // 0: pick a free port
    std::string host = "127.0.0.1";  // loopback address to bind (e.g. 127.0.0.2 for a second name)
    bool logToStderr = false;   // one line per finished response (for manual use)
    uint64_t rate = 0;          // body bytes per second of answers whose query sets no rate (0: unlimited)
  };

  TestServer();  // plain
  explicit TestServer(Options options);
  ~TestServer();  // stops
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  bool Start();  // binds the host (127.0.0.1), serves on its own threads; false when it cannot
  void Stop();   // closes the listener and every open connection, joins all threads
  uint16_t Port() const;
  std::string BaseUrl() const;  // "http://<host>:<port>", or "https://localhost:<port>" with TLS
  std::string Url(const std::string& pathAndQuery) const;  // BaseUrl() + pathAndQuery

  std::vector<LoggedRequest> Requests() const;  // snapshot, in arrival order
  std::vector<LoggedRequest> RequestsFor(const std::string& path) const;
  void ClearLog();                     // also resets TotalBytesServed
  uint64_t TotalBytesServed() const;   // body bytes written since Start or the last ClearLog

  // Overrides size and seed for one path (takes precedence over the query), so the resource
  // "changes" for later requests.
  void SetResource(const std::string& path, uint64_t size, uint64_t seed);

  // A hand-written answer for one path, for what the query modes cannot say: exact header lines,
  // HTML pages, one answer for HEAD and another for GET, the fake services that tests stand up. The script runs on a server thread for
  // every request to the path (query ignored) and takes precedence over the modes. Nothing is
  // added to its headers but "Connection: close"; the connection closes after the answer.
  struct ScriptedResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;           // not sent to HEAD
    uint64_t bodySize = 0;      // > 0: a generated body of this many bytes in place of `body`
    bool hang = false;          // never answer (until the server stops)
    uint64_t delayMs = 0;       // wait this long before answering (cut short when the server stops)
  };
  using Script = std::function<ScriptedResponse(const LoggedRequest& request)>;
  void SetScript(const std::string& path, Script script);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
