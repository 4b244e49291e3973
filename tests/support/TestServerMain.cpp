// dravolin-testserver: the tests' loopback HTTP/HTTPS server as a program for manual use.

#include "TestServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pthread.h>

namespace {

// Printed verbatim by --help; main does nothing else with it, so it must be updated whenever a
// mode or option changes.
const char kHelp[] = R"(Usage: dravolin-testserver [--tls] [--port N] [--rate B] [--resource PATH=SIZE:SEED]... [--quiet]

Serves deterministic test bodies on 127.0.0.1 until SIGINT or SIGTERM.
The first line on stdout is "PORT <n>"; with --tls a second line "CA <file>" names the
test CA (EC P-256, valid for localhost and 127.0.0.1) to trust, e.g. curl --cacert <file>.
The CA exists only while the server runs.

Options:
  --tls       serve HTTPS with a certificate made for this run
  --port N    listen on port N (0 or absent: a free port)
  --rate B    at most B body bytes per second for every answer whose query sets no rate
  --resource PATH=SIZE:SEED
              the body of PATH (query ignored) has SIZE bytes with SEED (e.g. the files
              of a torrent's web seed, whose paths carry no query)
  --quiet     do not print one line per request on stderr
  --help      this text

Modes, chosen by query parameters on any path (the last path component is only a name):
  size=N           body size in bytes (default 1048576); size=0 gives Content-Length: 0
  seed=S           content seed (default 1); byte i of the body depends only on (S, i)
  ranges=honour    default: Accept-Ranges: bytes; Range bytes=a-b, a- or -n answered 206 with
                   Content-Range; an unsatisfiable range gets 416 with Content-Range: bytes */size
  ranges=ignore    Accept-Ranges announced, but a Range gets 200 with the whole body
  ranges=none      no Accept-Ranges header, Range ignored (200 with the whole body)
  length=none      no Content-Length; the body ends when the connection closes
  length=twice     the Content-Length line twice, with the same value
  length=conflict  a second Content-Length line with half the value
  chunked=1        Transfer-Encoding: chunked with uneven chunk sizes, no Content-Length
  closeAfter=N     close the connection after N body bytes of the response
  closeTimes=K     cut only the first K responses for this path (default: every one)
  rate=B           at most B body bytes per second on the connection (20 ms slices)
  status=C         answer status C with a short text body
  delay=MS         wait MS milliseconds before the status line
  redirect=N       answer redirectCode with a Location for the same path with redirect=N-1
                   (every other parameter kept); redirect=0 serves the body
  kind=relative    Location "name?..." relative to the current folder (default)
  kind=absolute    Location http://127.0.0.1:<port>/... (https://localhost:<port>/... with --tls)
  kind=scheme      Location //127.0.0.1:<port>/... (//localhost:<port>/... with --tls)
  kind=port        Location absolute on port P, given as port=P (to chain two servers)
  redirectCode=C   redirect status, 300-399 (default 302)
  toPath=P         the path of every Location (an absolute path; default: the request's own)
  toScheme=http|https, toHost=H
                   scheme and host of absolute and port Locations (default: this server's;
                   https goes with localhost, http with 127.0.0.1)
  headers=endless  status line, then header lines for ever (about 1 KiB per 10 ms)
  headers=huge     a header block over 16 KiB (X-Pad-N lines), then the normal body
  headers=drip     status line, then one byte of a header line every 50 ms, for ever
  interim=N        N interim answers (100 Continue, 103 Early Hints by turns) before the answer
  location=L       answer redirectCode with exactly this Location (any scheme, dot segments)
  etag=strong      default: ETag "size-seed" (hex) and Last-Modified, both changing with the body
  etag=weak|none   a weak W/ ETag, or none; lastModified=none leaves out Last-Modified
  ifRange=ignore   serve a Range whatever If-Range says (default: only when it names this body,
                   by strong ETag or exact Last-Modified, else 200 with the whole body)
  changeAfter=N    after N requests for this path the body is another one: seed changeSeed=S
                   (default seed+1) and size changeSize=Z (default the same)
  setCookie=V      send Set-Cookie: V
  disposition=NAME send Content-Disposition: attachment; filename="NAME"
  type=MIME        Content-Type (default application/octet-stream)
  Values are percent-decoded. A bad value of a known parameter gets 400 naming it.

HTTP/1.1 keep-alive is honoured (Connection: close ends it); HEAD answers headers only.
A path with a "." or ".." segment is answered 400: a client resolves them before it asks.
)";

}  // namespace

// Parses the arguments into server options and per-path resources, blocks the stop signals, starts
// the server, reports its port, then sleeps until SIGINT or SIGTERM. Bad arguments exit with 2, a
// failed Start with 1, and a normal stop with 0.
int main(int argc, char** argv) {
  testsupport::TestServer::Options options;
  // Logging is on by default; only --quiet turns it off.
  options.logToStderr = true;
  struct Resource {
    std::string path;
    uint64_t size, seed;
  };
  std::vector<Resource> resources;
  // Arguments are handled left to right, so a later --port or --rate replaces an earlier one while
  // each --resource adds another entry. An option that needs a value but comes last fails its i +
  // 1 < argc test and falls through to the unknown-argument error.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Help exits before any server is made, whatever arguments came before it.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--tls") {
      options.tls = true;
    } else if (arg == "--quiet") {
      options.logToStderr = false;
    } else if (arg == "--rate" && i + 1 < argc) {
      char* end = nullptr;
      options.rate = std::strtoull(argv[++i], &end, 10);
      // strtoull leaves end on the first character it did not use, so trailing text such as "10k"
      // is rejected. An empty argument is rejected explicitly because it would otherwise parse as
      // 0.
      if (*argv[i] == '\0' || *end != '\0') {
        std::fprintf(stderr, "dravolin-testserver: bad rate %s\n", argv[i]);
        return 2;
      }
    } else if (arg == "--resource" && i + 1 < argc) {
      const std::string resource = argv[++i];
      // Both splits use the last occurrence, so the path itself may contain '=' or ':'. For
      // example, "/a=b/f=10:3" gives path "/a=b/f", size "10" and seed "3". A colon before the
      // last '=', as in "/x:1=5", fails the colon < equals test below.
      const size_t equals = resource.rfind('=');
      const size_t colon = resource.rfind(':');
      char* sizeEnd = nullptr;
      char* seedEnd = nullptr;
      if (equals == std::string::npos || colon == std::string::npos || colon < equals || resource[0] != '/') {
        std::fprintf(stderr, "dravolin-testserver: bad resource %s (PATH=SIZE:SEED)\n", resource.c_str());
        return 2;
      }
      // The size is the text strictly between the last '=' and the last ':'.
      const std::string size = resource.substr(equals + 1, colon - equals - 1);
      const std::string seed = resource.substr(colon + 1);
      const uint64_t sizeValue = std::strtoull(size.c_str(), &sizeEnd, 10);
      const uint64_t seedValue = std::strtoull(seed.c_str(), &seedEnd, 10);
      // The empty checks are needed because strtoull("") returns 0 with the end pointer on the
      // terminating '\0'. Without them, "/f=:3" would pass as size 0.
      if (size.empty() || seed.empty() || *sizeEnd != '\0' || *seedEnd != '\0') {
        std::fprintf(stderr, "dravolin-testserver: bad resource %s (PATH=SIZE:SEED)\n", resource.c_str());
        return 2;
      }
      // The path is everything before the last '='.
      resources.push_back({resource.substr(0, equals), sizeValue, seedValue});
    } else if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      // The value is checked against 65535 before it is narrowed, so a value such as 70000 is
      // reported instead of silently wrapping to another port. A port of 0 asks the server to pick
      // a free one.
      unsigned long port = std::strtoul(argv[++i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || port > 65535) {
        std::fprintf(stderr, "dravolin-testserver: bad port %s\n", argv[i]);
        return 2;
      }
      options.port = static_cast<uint16_t>(port);
    } else {
      // This branch is also reached by --rate, --resource or --port when no value follows.
      std::fprintf(stderr, "dravolin-testserver: unknown argument %s (see --help)\n", arg.c_str());
      return 2;
    }
  }

  // SIGINT and SIGTERM are taken by sigwait below; every server thread inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // The mask must be set before Start creates any thread. Otherwise a thread with the signals
  // unblocked could receive one and its default action would end the process without Stop running.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // With SIGPIPE ignored, writing to a connection the client has already closed returns an error
  // instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);

  testsupport::TestServer server(options);
  // The overrides are registered before Start, so even the first request for such a path gets the
  // given size and seed.
  for (const Resource& r : resources) server.SetResource(r.path, r.size, r.seed);
  if (!server.Start()) {
    std::fprintf(stderr, "dravolin-testserver: cannot listen on 127.0.0.1:%u%s\n", options.port,
                 options.tls ? " (or the test certificate could not be made)" : "");
    return 1;
  }
  // This is the first line on stdout. A caller that passed port 0 reads it to learn which port was
  // chosen.
  std::printf("PORT %u\n", server.Port());
  if (options.tls) std::printf("CA %s\n", testsupport::TestCertificates::Get().caFile.c_str());
  // When stdout is a pipe it is fully buffered, so without this flush a reader would not see the
  // PORT and CA lines until the process exits.
  std::fflush(stdout);

  int signal = 0;
  // This blocks until either stop signal arrives. The signal number it stores is not used
  // afterwards.
  sigwait(&stopSignals, &signal);
  // Stop closes the listener and every connection and joins the server threads before main
  // returns.
  server.Stop();
  return 0;  // the certificate folder goes with the normal exit
}
