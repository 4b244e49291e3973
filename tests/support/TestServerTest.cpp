/*
 * Tests the test server on three levels: the protocol functions called directly with tables of
 * cases, a running TestServer driven by curl processes and raw loopback sockets, and the
 * stand-alone server program run as a child process. Child processes get the test's environment
 * without proxy and CA variables, write stdout into a pipe, and are read to the end before they
 * are waited for. Expected bytes and digests come from FillBody and BodySha256Hex with the seed
 * and size the request names, so downloads are checked without a stored copy. Each fixture starts
 * its own server, so request-log checks see only that test's requests.
 */
#include "TestServer.h"
#include "TestServerProtocol.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared here so CleanEnvironment can walk the test process's own environment.
extern char** environ;

namespace testsupport {
namespace {

// ---- helpers --------------------------------------------------------------------------------------

std::vector<uint8_t> Expected(uint64_t seed, uint64_t first, uint64_t length) {
  // The body bytes for seed starting at offset first, as FillBody writes them; length 0 gives an
  // empty vector.
  std::vector<uint8_t> bytes(length);
  FillBody(seed, first, bytes.data(), bytes.size());
  return bytes;
}

// Whole file as bytes; a file that cannot be opened reads as empty, which the later comparison
// then reports.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Environment of child processes: no proxies and no CA overrides from the caller.
std::vector<std::string> CleanEnvironment(const std::vector<std::string>& extra = {}) {
  // Each entry is a "NAME=" prefix, so only variables of exactly that name are dropped;
  // "HTTP_PROXY_USER=x" is kept.
  static const std::array<const char*, 11> kDropped = {
      "SSL_CERT_FILE=", "SSL_CERT_DIR=", "CURL_CA_BUNDLE=", "http_proxy=", "https_proxy=", "HTTP_PROXY=",
      "HTTPS_PROXY=", "ALL_PROXY=", "all_proxy=", "NO_PROXY=", "no_proxy="};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool drop = std::any_of(kDropped.begin(), kDropped.end(),
                            [&](const char* prefix) { return entry.rfind(prefix, 0) == 0; });
    if (!drop) env.push_back(entry);
  }
  // Extra entries are added after filtering, so a caller can still set a dropped variable on
  // purpose.
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// A spawned process and the read end of the pipe carrying its stdout; pid stays -1 when spawning
// fails.
struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's stdout
};

Child Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  Child child;
  int fds[2];
  // Both pipe ends are close-on-exec so the child inherits neither; the dup2 onto descriptor 1
  // makes a copy without that flag, the only pipe end the child keeps.
  if (::pipe2(fds, O_CLOEXEC) != 0) return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // stderr goes to /dev/null so only the program's stdout reaches the pipe.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // posix_spawnp searches PATH for argv[0], so "curl" needs no full path.
  if (posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The parent's write end was closed just before, so reads on out see end of file once the child
  // and anything sharing its stdout have exited.
  child.out = fds[0];
  return child;
}

struct RunResult {
  int exitCode = -1;
  std::string out;
};

// Reads all output before waitpid, since a child blocked on a full pipe would never exit. exitCode
// stays -1 when spawning fails or the child ends by a signal.
RunResult RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = CleanEnvironment()) {
  RunResult result;
  Child child = Spawn(args, env);
  if (child.pid < 0) return result;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(child.out, buf, sizeof buf)) > 0) result.out.append(buf, static_cast<size_t>(n));
  ::close(child.out);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// curl without a config file or proxy, bounded in time; `args` come after the fixed ones.
RunResult Curl(std::vector<std::string> args, const std::vector<std::string>& env = CleanEnvironment()) {
  // "-q" must be the first option for curl to skip its config file, and "-s" keeps progress output
  // off stdout, which carries the -w results. A --max-time in args comes later and so takes
  // precedence.
  std::vector<std::string> all = {"curl", "-q", "-s", "--noproxy", "*", "--max-time", "60"};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(all, env);
}

// A raw HTTP exchange: sends `request`, reads until the server closes, the buffer reaches `maxBytes`
// or a read waits longer than `timeoutMs`.
std::string RawExchange(uint16_t port, const std::string& request, size_t maxBytes = 1 << 26,
                        int timeoutMs = 10000) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  // 10000 ms becomes 10 s and 0 µs; a recv that waits longer fails and ends the read loop.
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string reply;
  // One send of the whole request: a short write counts as failure and nothing is read.
  // MSG_NOSIGNAL makes a write to a closed socket an error instead of SIGPIPE.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[65536];
    // The size is checked before each recv, so the reply can pass maxBytes by up to one 64 KiB
    // buffer.
    while (reply.size() < maxBytes) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      // 0 is the server's close; -1 covers both errors and the receive time-out.
      if (n <= 0) break;
      reply.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return reply;
}

std::string Get(const std::string& target, const std::string& extraHeaders = "") {
  // Connection: close makes the server end the connection after its answer, which ends
  // RawExchange's read loop. Each extra header must carry its own CRLF.
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "Connection: close\r\n\r\n";
}

// The head keeps the CRLF of its last line so HasHeaderLine can match that line as well.
std::string HeadOf(const std::string& reply) { return reply.substr(0, reply.find("\r\n\r\n") + 2); }
std::string BodyOf(const std::string& reply) {
  size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? "" : reply.substr(end + 4);
}
// The leading CRLF keeps the status line from matching and the trailing one demands the whole
// line, so "Content-Length: 10" does not match "Content-Length: 100".
bool HasHeaderLine(const std::string& head, const std::string& line) {
  return head.find("\r\n" + line + "\r\n") != std::string::npos;
}
// Case-sensitive match of a header name at the start of a line.
bool HasHeaderName(const std::string& head, const std::string& name) {
  return head.find("\r\n" + name + ":") != std::string::npos;
}

// A failed Start stops each test in SetUp, before it sends anything.
class TestServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Start()); }
  TestServer server;
  TempDir dir;
};

// ---- pure pieces ----------------------------------------------------------------------------------

TEST(TestServerProtocolTest, RangesParseAndResolve) {
  struct Case {
    const char* header;
    uint64_t size;
    bool valid;
    int64_t start, end;
    bool satisfiable;
    uint64_t first, last;
  };
  // Each row is one header, a body size, the parse result and the resolved bytes; first and last
  // are compared only when the range is satisfiable.
  const Case cases[] = {
      {"bytes=0-99", 1000, true, 0, 99, true, 0, 99},
      {"bytes=100-", 1000, true, 100, -1, true, 100, 999},
      {"bytes=900-5000", 1000, true, 900, 5000, true, 900, 999},
      {"bytes=-10", 1000, true, -1, 10, true, 990, 999},
      {"bytes=-5000", 1000, true, -1, 5000, true, 0, 999},
      {"bytes=999-999", 1000, true, 999, 999, true, 999, 999},
      {"bytes=1000-", 1000, true, 1000, -1, false, 0, 0},
      {"bytes=0-", 0, true, 0, -1, false, 0, 0},
      {"BYTES = 5-6", 1000, false, -1, -1, false, 0, 0},  // no space allowed before '='
      {"bytes=5-4", 1000, false, -1, -1, false, 0, 0},
      {"bytes=0-1,5-6", 1000, false, -1, -1, false, 0, 0},
      {"items=0-1", 1000, false, -1, -1, false, 0, 0},
      {"bytes=a-b", 1000, false, -1, -1, false, 0, 0},
      {"bytes=-0", 1000, false, -1, -1, false, 0, 0},
      {"bytes=99999999999999999999-", 1000, false, -1, -1, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    RangeRequest range = ParseRangeHeader(c.header);
    EXPECT_EQ(range.valid, c.valid);
    // Invalid headers stop here; their start and end are not compared.
    if (!c.valid) continue;
    EXPECT_EQ(range.start, c.start);
    EXPECT_EQ(range.end, c.end);
    ResolvedRange resolved = ResolveRange(range, c.size);
    EXPECT_EQ(resolved.satisfiable, c.satisfiable);
    if (c.satisfiable) {
      EXPECT_EQ(resolved.first, c.first);
      EXPECT_EQ(resolved.last, c.last);
    }
  }
}

TEST(TestServerProtocolTest, RequestHeadsParseOrAreRefused) {
  RequestHead head;
  // The head has no blank line at its end, which the parser accepts since it also stops at the end
  // of input; the Cookie value shows that only outer spaces are trimmed.
  ASSERT_TRUE(ParseRequestHead(
      "GET /dir/f.bin?size=5&seed=2 HTTP/1.1\r\nHost: 127.0.0.1:80\r\nCookie:  a=b; c=d \r\n"
      "Connection: Keep-Alive, Upgrade",
      head));
  EXPECT_EQ(head.method, "GET");
  EXPECT_EQ(head.path, "/dir/f.bin");
  EXPECT_EQ(head.query, "size=5&seed=2");
  EXPECT_EQ(head.Header("cookie"), "a=b; c=d");
  EXPECT_EQ(head.Header("host"), "127.0.0.1:80");
  EXPECT_TRUE(head.HeaderHasToken("connection", "keep-alive"));

  // One fault per case: a version other than 1.x, a target without '/', a third space, a '(' in
  // the method, no colon, a folded line, a space in a name and a control byte in a value. The last
  // literal is split so "\x01" is not read together with "b" as one hex escape.
  for (const char* bad : {"GET /x HTTP/2.0", "GET x HTTP/1.1", "GET /x HTTP/1.1 extra", "G(T /x HTTP/1.1",
                          "GET /x HTTP/1.1\r\nNoColon", "GET /x HTTP/1.1\r\n folded: x",
                          "GET /x HTTP/1.1\r\nBad Name: x", "GET /x HTTP/1.1\r\nX: a\x01" "b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseRequestHead(bad, head));
  }
  std::string many = "GET / HTTP/1.1";
  // i runs from 0 to kMaxRequestHeaders inclusive, one header more than the limit.
  for (size_t i = 0; i <= kMaxRequestHeaders; ++i) many += "\r\nX-" + std::to_string(i) + ": v";
  EXPECT_FALSE(ParseRequestHead(many, head));
}

TEST(TestServerProtocolTest, RedirectLocationsKeepTheOtherParameters) {
  struct Case {
    const char* path;
    const char* query;
    bool tls;
    const char* expected;
  };
  const Case cases[] = {
      {"/d/f.bin", "size=5&redirect=3&kind=relative&x=%20y", false, "f.bin?size=5&redirect=2&kind=relative&x=%20y"},
      {"/d/", "redirect=1", false, "./?redirect=0"},
      {"/d/a:b", "redirect=1", false, "./a:b?redirect=0"},
      {"/f", "redirect=2&kind=absolute", false, "http://127.0.0.1:8080/f?redirect=1&kind=absolute"},
      {"/f", "redirect=2&kind=absolute", true, "https://localhost:8080/f?redirect=1&kind=absolute"},
      {"/f", "kind=scheme&redirect=1", false, "//127.0.0.1:8080/f?kind=scheme&redirect=0"},
      {"/f", "kind=scheme&redirect=1", true, "//localhost:8080/f?kind=scheme&redirect=0"},
      {"/f", "redirect=1&kind=port&port=9000", false, "http://127.0.0.1:9000/f?redirect=0&kind=port&port=9000"},
      {"/f", "redirect=1&kind=port&port=9000&toScheme=http", true,
       "http://127.0.0.1:9000/f?redirect=0&kind=port&port=9000&toScheme=http"},
      {"/f", "redirect=1&kind=absolute&toHost=localhost", false,
       "http://localhost:8080/f?redirect=0&kind=absolute&toHost=localhost"},
      {"/d/f", "redirect=2&toPath=/e/g%2520h", false, "/e/g%20h?redirect=1&toPath=/e/g%2520h"},
      {"/f", "redirect=1&kind=absolute&toPath=/g", false, "http://127.0.0.1:8080/g?redirect=0&kind=absolute&toPath=/g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + "?" + c.query);
    ServerModes modes;
    std::string error;
    // ParseModes must accept every row, and a failure there prints its message.
    ASSERT_TRUE(ParseModes(c.query, modes, error)) << error;
    EXPECT_EQ(RedirectLocation(c.path, c.query, modes, c.tls, 8080), c.expected);
  }
}

TEST(TestServerProtocolTest, BadModeValuesAreNamed) {
  ServerModes modes;
  std::string error;
  // Each query has one fault: a sign, trailing text, an unknown word, a number out of range,
  // kind=port without port, CR LF in a header value, '/' in a host, a path without a leading slash
  // or with a control byte or '?', or an empty location.
  for (const char* query : {"size=-1", "size=1x", "ranges=maybe", "status=99", "kind=sideways",
                            "redirect=1&kind=port", "setCookie=a%0D%0AX-Injected:%201", "toHost=a/b",
                            "toPath=g", "toPath=/a%0D%0AX:1", "toPath=/a?b", "etag=medium", "length=thrice",
                            "ifRange=maybe", "interim=101", "location=", "location=a%0Ab"}) {
    SCOPED_TRACE(query);
    // Cleared so each case must write its own message.
    error.clear();
    EXPECT_FALSE(ParseModes(query, modes, error));
    EXPECT_FALSE(error.empty());
  }
  // The unknown key is ignored, %2F decodes to '/' and '+' to a space.
  ASSERT_TRUE(ParseModes("unknown=1&size=7&type=text%2Fplain&disposition=a+b.txt", modes, error));
  EXPECT_EQ(modes.size, 7u);
  EXPECT_EQ(modes.type, "text/plain");
  EXPECT_EQ(modes.disposition, "a b.txt");
}

TEST(TestBodyTest, SlicesAgreeWithTheWholeBodyAndSeedsDiffer) {
  // 4099 bytes covers the largest slice, offset 4090 plus length 9, so every slice is compared
  // with the same whole body.
  std::vector<uint8_t> whole = Expected(7, 0, 4099);
  for (uint64_t first : {0, 1, 7, 8, 9, 1000, 4090}) {
    for (uint64_t length : {0, 1, 3, 8, 9}) {
      EXPECT_EQ(Expected(7, first, length), std::vector<uint8_t>(whole.begin() + first, whole.begin() + first + length))
          << first << "+" << length;
    }
  }
  // Another seed and another offset must each give other bytes.
  EXPECT_NE(Expected(8, 0, 64), Expected(7, 0, 64));
  EXPECT_NE(Expected(7, 64, 64), Expected(7, 0, 64));
}

TEST(TestBodyTest, ShaOfBodyMatchesShaOfItsFile) {
  TempDir dir;
  for (uint64_t size : {0ull, 5ull, 3ull * 1024 * 1024 + 3}) {
    // The file is written from FillBody's bytes, so its digest must equal the one computed from
    // seed and size alone.
    std::vector<uint8_t> bytes = Expected(3, 0, size);
    std::ofstream(dir.file("f"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    EXPECT_EQ(FileSha256Hex(dir.file("f")), BodySha256Hex(3, size)) << size;
  }
  // A zero-byte body must give this fixed digest.
  EXPECT_EQ(BodySha256Hex(1, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // A missing file and a directory both give an empty digest.
  EXPECT_EQ(FileSha256Hex(dir.file("missing")), "");
  EXPECT_EQ(FileSha256Hex(dir.path()), "");
}

// ---- modes, checked with curl ---------------------------------------------------------------------

TEST_F(TestServerTest, BodyModesServeTheRightBytesAndHeaders) {
  struct Case {
    const char* query;
    const char* range;  // curl -r, "" for none
    int status;
    uint64_t first, length;  // expected slice of the seed-5 body of 100000 bytes
    bool acceptRanges, contentLength, chunked;
  };
  // Rows cover closed, open and suffix ranges, both ways of refusing ranges, a missing length and
  // chunked bodies; "-7" on 100000 bytes is 99993 to 99999. ranges=ignore still advertises
  // Accept-Ranges, while ranges=none does not.
  const Case cases[] = {
      {"", "", 200, 0, 100000, true, true, false},
      {"", "1000-1999", 206, 1000, 1000, true, true, false},
      {"", "99990-", 206, 99990, 10, true, true, false},
      {"", "-7", 206, 99993, 7, true, true, false},
      {"ranges=ignore", "1000-1999", 200, 0, 100000, true, true, false},
      {"ranges=none", "1000-1999", 200, 0, 100000, false, true, false},
      {"length=none", "", 200, 0, 100000, true, false, false},
      {"length=none", "10-19", 206, 10, 10, true, false, false},
      {"chunked=1", "", 200, 0, 100000, true, false, true},
      {"chunked=1", "50000-", 206, 50000, 50000, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " range " + c.range);
    // An empty mode leaves a trailing '&', which ParseQuery skips.
    std::string url = server.Url("/m/file.bin?size=100000&seed=5&" + std::string(c.query));
    // -o and -D save body and headers to files, and -w prints just the status code on stdout.
    std::vector<std::string> args = {"-o", dir.file("body"), "-D", dir.file("head"), "-w", "%{http_code}", url};
    // Only rows with a range add -r, in front of the other arguments.
    if (*c.range) args.insert(args.begin(), {"-r", c.range});
    RunResult r = Curl(args);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::to_string(c.status));
    EXPECT_EQ(ReadFile(dir.file("body")), Expected(5, c.first, c.length));
    std::string head = ReadText(dir.file("head"));
    EXPECT_EQ(HasHeaderLine(head, "Accept-Ranges: bytes"), c.acceptRanges);
    EXPECT_EQ(HasHeaderName(head, "Content-Length"), c.contentLength);
    EXPECT_EQ(HasHeaderLine(head, "Transfer-Encoding: chunked"), c.chunked);
    if (c.status == 206) {
      // The Content-Range end is inclusive: first + length - 1, so 1000 bytes from 1000 give
      // 1000-1999.
      EXPECT_TRUE(HasHeaderLine(head, "Content-Range: bytes " + std::to_string(c.first) + "-" +
                                          std::to_string(c.first + c.length - 1) + "/100000"));
    }
  }
}

TEST_F(TestServerTest, EmptyBodyAndUnsatisfiableRanges) {
  // A zero-length body must still answer 200 with Content-Length: 0.
  RunResult r = Curl({"-o", dir.file("body"), "-D", dir.file("head"), "-w", "%{http_code}", server.Url("/e?size=0")});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "200");
  EXPECT_TRUE(HasHeaderLine(ReadText(dir.file("head")), "Content-Length: 0"));
  EXPECT_EQ(FileSha256Hex(dir.file("body")), BodySha256Hex(1, 0));

  for (const char* url : {"/e?size=0", "/e?size=100"}) {
    // bytes=100- is past the end of both bodies: size 0 resolves no range, and on 100 bytes the
    // start equals the size.
    std::string reply = RawExchange(server.Port(), Get(url, "Range: bytes=100-\r\n"));
    // Cuts the 8 characters of "/e?size=" off the URL, leaving the total for Content-Range: "0" or
    // "100".
    std::string size = std::string(url).substr(8);
    EXPECT_EQ(reply.rfind("HTTP/1.1 416 ", 0), 0u) << reply;
    EXPECT_TRUE(HasHeaderLine(HeadOf(reply), "Content-Range: bytes */" + size)) << reply;
  }
}

TEST_F(TestServerTest, LargeBodiesStreamCompletely) {
  // 64 MiB in one request; the byte total shows every body byte was counted.
  const uint64_t size = 64ull << 20;
  RunResult r = Curl({"-o", dir.file("big"), server.Url("/big.iso?size=" + std::to_string(size) + "&seed=9")});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(FileSha256Hex(dir.file("big")), BodySha256Hex(9, size));
  EXPECT_EQ(server.TotalBytesServed(), size);
}

TEST_F(TestServerTest, RateLimitedBodyStillHasTheRightBytes) {
  // 300000 bytes at 1000000 bytes per second takes about 0.3 s.
  RunResult r = Curl({"-o", dir.file("slow"), server.Url("/slow?size=300000&rate=1000000&seed=4")});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(FileSha256Hex(dir.file("slow")), BodySha256Hex(4, 300000));
}

TEST_F(TestServerTest, CloseAfterCutsTheFirstResponsesOnly) {
  std::string url = server.Url("/cut.bin?size=100000&closeAfter=12345&closeTimes=1&seed=3");
  // %{size_download} reports how many body bytes arrived before the cut.
  RunResult first = Curl({"-o", dir.file("first"), "-w", "%{size_download}", url});
  EXPECT_EQ(first.exitCode, 18);  // partial file
  EXPECT_EQ(first.out, "12345");
  EXPECT_EQ(ReadFile(dir.file("first")), Expected(3, 0, 12345));

  // closeTimes=1 cuts only the first response, so the same URL now completes.
  RunResult second = Curl({"-o", dir.file("second"), url});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(FileSha256Hex(dir.file("second")), BodySha256Hex(3, 100000));

  // Without closeTimes every response is cut, also inside a range and a chunked body.
  for (const char* extra : {"", "&chunked=1"}) {
    // Only the plain reply's body length is checked, since a chunked reply body also holds chunk
    // framing.
    std::string reply =
        RawExchange(server.Port(), Get("/every?size=5000&closeAfter=100" + std::string(extra), "Range: bytes=10-\r\n"));
    EXPECT_EQ(reply.rfind("HTTP/1.1 206 ", 0), 0u);
    if (*extra == '\0') {
      EXPECT_EQ(BodyOf(reply).size(), 100u);
    }
  }
  // Both requests of the loop are logged with exactly closeAfter bytes served, the chunked one
  // included.
  std::vector<LoggedRequest> cut = server.RequestsFor("/every");
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].bytesServed, 100u);
  EXPECT_EQ(cut[1].bytesServed, 100u);
}

TEST_F(TestServerTest, RedirectKindsLeadToTheBody) {
  for (const char* kind : {"relative", "absolute", "scheme"}) {
    SCOPED_TRACE(kind);
    // redirect=3 gives three 302 hops down to redirect=0, which serves the body.
    std::string url = server.Url("/r/a.bin?size=777&redirect=3&kind=" + std::string(kind));
    RunResult r = Curl({"-L", "-o", dir.file("body"), "-w", "%{num_redirects} %{url_effective}", url});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "3 " + server.Url("/r/a.bin?size=777&redirect=0&kind=" + std::string(kind)));
    EXPECT_EQ(FileSha256Hex(dir.file("body")), BodySha256Hex(1, 777));
  }
  std::vector<LoggedRequest> hops = server.RequestsFor("/r/a.bin");
  // Three kinds of four requests each, three redirects and one final answer; hops[3] is the
  // relative chain's body.
  ASSERT_EQ(hops.size(), 12u);
  EXPECT_EQ(hops[0].status, 302);
  EXPECT_EQ(hops[3].status, 200);

  // kind=port chains to a second server; redirectCode picks the status.
  TestServer other;
  ASSERT_TRUE(other.Start());
  // redirectCode=307 sets the hop's status, and port points at the second server, which serves the
  // body under its own port.
  std::string url =
      server.Url("/p.bin?size=10&redirect=1&kind=port&redirectCode=307&port=" + std::to_string(other.Port()));
  RunResult r = Curl({"-L", "-o", dir.file("body"), "-w", "%{num_redirects} %{url_effective}", url});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "1 " + other.Url("/p.bin?size=10&redirect=0&kind=port&redirectCode=307&port=" +
                                    std::to_string(other.Port())));
  EXPECT_EQ(server.RequestsFor("/p.bin").at(0).status, 307);
  EXPECT_EQ(other.RequestsFor("/p.bin").size(), 1u);
}

TEST_F(TestServerTest, ChosenStatusesAndHeaders) {
  for (int status : {204, 404, 416, 429, 500, 503}) {
    // delay=20 holds each answer 20 ms; curl still exits 0 on error statuses since no --fail is
    // given.
    RunResult r = Curl({"-o", dir.file("body"), "-w", "%{http_code}", server.Url("/s?delay=20&status=") +
                                                                          std::to_string(status)});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::to_string(status));
  }
  // A bad value is answered with 400 and a body that names the parameter.
  RunResult bad = Curl({"-o", dir.file("body"), "-w", "%{http_code}", server.Url("/s?size=lots")});
  EXPECT_EQ(bad.out, "400");
  EXPECT_NE(ReadText(dir.file("body")).find("size"), std::string::npos);

  // Header values are percent-decoded, so "sid%3D42%3B%20Path%3D%2F" becomes "sid=42; Path=/", and
  // disposition is sent as a quoted attachment file name.
  RunResult named = Curl({"-o", dir.file("body"), "-D", dir.file("head"),
                          server.Url("/n?size=3&setCookie=sid%3D42%3B%20Path%3D%2F&disposition=report%20v2.pdf"
                                     "&type=application%2Fpdf")});
  ASSERT_EQ(named.exitCode, 0);
  std::string head = ReadText(dir.file("head"));
  EXPECT_TRUE(HasHeaderLine(head, "Set-Cookie: sid=42; Path=/"));
  EXPECT_TRUE(HasHeaderLine(head, "Content-Disposition: attachment; filename=\"report v2.pdf\""));
  EXPECT_TRUE(HasHeaderLine(head, "Content-Type: application/pdf"));
}

TEST_F(TestServerTest, HugeHeaderBlockThenNormalBody) {
  RunResult r = Curl({"-o", dir.file("body"), "-D", dir.file("head"), server.Url("/h?headers=huge&size=5000")});
  ASSERT_EQ(r.exitCode, 0);
  std::string head = ReadText(dir.file("head"));
  // More than 16 KiB of headers, then the normal 5000-byte body.
  EXPECT_GT(head.size(), 16u * 1024);
  EXPECT_TRUE(HasHeaderName(head, "X-Pad-0"));
  EXPECT_EQ(FileSha256Hex(dir.file("body")), BodySha256Hex(1, 5000));
}

TEST_F(TestServerTest, EndlessHeadersNeverFinishTheBlock) {
  // maxBytes of 20 KiB ends the read, since the server neither closes nor finishes the header
  // block.
  std::string reply = RawExchange(server.Port(), Get("/endless?headers=endless"), 20 * 1024);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\nX-Endless-0: ", 0), 0u);
  EXPECT_GE(reply.size(), 20u * 1024);
  EXPECT_EQ(reply.find("\r\n\r\n"), std::string::npos);

  // curl gives up at its own limit or time-out; the server serves on.
  RunResult r = Curl({"--max-time", "1", "-o", dir.file("body"), server.Url("/endless?headers=endless")});
  EXPECT_NE(r.exitCode, 0);
  // A later request must still succeed, so the endless connection does not hold up the server.
  EXPECT_EQ(Curl({"-o", dir.file("body"), server.Url("/after?size=10")}).exitCode, 0);
}

TEST_F(TestServerTest, SetResourceChangesSizeAndContent) {
  std::string url = server.Url("/changing.bin?size=1000&seed=1");
  ASSERT_EQ(Curl({"-o", dir.file("v1"), url}).exitCode, 0);
  EXPECT_EQ(FileSha256Hex(dir.file("v1")), BodySha256Hex(1, 1000));

  // The query still says size=1000 and seed=1, yet downloads after SetResource get 500 bytes of
  // seed 2.
  server.SetResource("/changing.bin", 500, 2);
  ASSERT_EQ(Curl({"-o", dir.file("v2"), url}).exitCode, 0);
  EXPECT_EQ(FileSha256Hex(dir.file("v2")), BodySha256Hex(2, 500));
  // 600- starts past the new 500-byte size, so 416.
  RunResult beyond = Curl({"-r", "600-", "-o", dir.file("v3"), "-w", "%{http_code}", url});
  EXPECT_EQ(beyond.out, "416");
}

TEST_F(TestServerTest, ValidatorsIfRangeAndAFileThatChanges) {
  const std::string etag = BodyETag(1000, 7, false);
  const std::string date = BodyLastModified(1000, 7);
  // Tag and date both change with the seed, and the date also with the size.
  EXPECT_NE(etag, BodyETag(1000, 8, false));
  EXPECT_NE(date, BodyLastModified(1000, 8));
  EXPECT_NE(date, BodyLastModified(1001, 7));
  const struct {
    const char* what;
    std::string query;
    std::string ifRange;
    const char* status;
  } cases[] = {
      {"strong tag that matches", "etag=strong", etag, "206"},
      {"date that matches", "etag=strong", date, "206"},
      {"tag of another body", "etag=strong", BodyETag(1000, 8, false), "200"},
      {"weak tag never matches", "etag=weak", "W/" + etag, "200"},
      {"date without Last-Modified", "lastModified=none", date, "200"},
      {"If-Range ignored", "ifRange=ignore", "\"other\"", "206"},
  };
  // Each row sends bytes=10-19 with one If-Range value: 206 means the range was served, 200 that
  // the whole body was sent instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reply = RawExchange(server.Port(), Get("/v.bin?size=1000&seed=7&" + c.query,
                                                       "Range: bytes=10-19\r\nIf-Range: " + c.ifRange + "\r\n"));
    // Characters 9 to 11 of "HTTP/1.1 206 ..." are the status code.
    EXPECT_EQ(reply.substr(9, 3), c.status) << reply.substr(0, 200);
  }
  // etag=weak sends the weak form of the same tag, and Last-Modified stays on by default.
  std::string weak = RawExchange(server.Port(), Get("/v.bin?size=1000&seed=7&etag=weak"));
  EXPECT_TRUE(HasHeaderLine(weak, "ETag: W/" + etag));
  EXPECT_TRUE(HasHeaderLine(weak, "Last-Modified: " + date));

  // changeAfter: the first request gets the body as asked, every later one another body.
  const std::string changing = "/c.bin?size=1000&seed=7&changeAfter=1&changeSeed=9&changeSize=500";
  EXPECT_TRUE(HasHeaderLine(RawExchange(server.Port(), Get(changing)), "ETag: " + etag));
  // changeSeed and changeSize pick the later body, seed 9 and 500 bytes, so its tag and length
  // both differ.
  std::string later = RawExchange(server.Port(), Get(changing));
  EXPECT_TRUE(HasHeaderLine(later, "ETag: " + BodyETag(500, 9, false)));
  EXPECT_TRUE(HasHeaderLine(later, "Content-Length: 500"));

  // Interim answers first, repeated lengths, fixed Locations, unresolved dot segments.
  std::string interim = RawExchange(server.Port(), Get("/i.bin?size=3&interim=2"));
  // interim=2 sends 100 Continue and then 103 Early Hints, each a complete head, before the final
  // 200.
  EXPECT_EQ(interim.rfind("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n", 0), 0u);
  EXPECT_NE(interim.find("\r\n\r\nHTTP/1.1 200 OK\r\n"), std::string::npos);
  std::string twice = RawExchange(server.Port(), Get("/l.bin?size=10&length=twice"));
  EXPECT_NE(twice.find("Content-Length: 10\r\nContent-Length: 10\r\n"), std::string::npos);
  // The test expects the conflicting second Content-Length to be 5 for a size of 10.
  std::string conflict = RawExchange(server.Port(), Get("/l.bin?size=10&length=conflict"));
  EXPECT_NE(conflict.find("Content-Length: 10\r\nContent-Length: 5\r\n"), std::string::npos);
  // location is decoded and sent unchanged, foreign scheme and dot segments included, with the
  // status from redirectCode.
  std::string moved = RawExchange(server.Port(), Get("/m.bin?location=ftp%3A%2F%2Fh%2F..%2Fx&redirectCode=301"));
  EXPECT_EQ(moved.rfind("HTTP/1.1 301 ", 0), 0u);
  EXPECT_TRUE(HasHeaderLine(moved, "Location: ftp://h/../x"));
  // Request paths with "." or ".." segments get 400, while "..b" is an ordinary name.
  EXPECT_EQ(RawExchange(server.Port(), Get("/a/../m.bin?size=3")).rfind("HTTP/1.1 400 ", 0), 0u);
  EXPECT_EQ(RawExchange(server.Port(), Get("/a/./m.bin?size=3")).rfind("HTTP/1.1 400 ", 0), 0u);
  EXPECT_EQ(RawExchange(server.Port(), Get("/a/..b/m.bin?size=3")).rfind("HTTP/1.1 200 ", 0), 0u);
}

TEST_F(TestServerTest, LogRecordsRangesHeadersAndBytes) {
  // curl sends the port in Host, so the logged header must include it.
  std::string host = "127.0.0.1:" + std::to_string(server.Port());
  ASSERT_EQ(Curl({"-r", "10-19", "-H", "Cookie: a=b", "-o", dir.file("b"), server.Url("/log.bin?size=100")}).exitCode, 0);
  ASSERT_EQ(Curl({"-r", "90-", "-o", dir.file("b"), server.Url("/log.bin?size=100")}).exitCode, 0);
  // -I sends HEAD, which is logged with no body bytes.
  ASSERT_EQ(Curl({"-I", "-o", dir.file("b"), server.Url("/head.bin?size=100")}).exitCode, 0);

  std::vector<LoggedRequest> log = server.RequestsFor("/log.bin");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target, "/log.bin?size=100");
  EXPECT_EQ(log[0].query, "size=100");
  EXPECT_EQ(log[0].Header("cookie"), "a=b");
  EXPECT_EQ(log[0].Header("host"), host);
  EXPECT_TRUE(log[0].hasRange);
  EXPECT_EQ(log[0].rangeStart, 10);
  EXPECT_EQ(log[0].rangeEnd, 19);
  EXPECT_EQ(log[0].status, 206);
  EXPECT_EQ(log[0].bytesServed, 10u);
  EXPECT_FALSE(log[0].tls);
  EXPECT_EQ(log[1].Header("cookie"), "");
  EXPECT_EQ(log[1].rangeStart, 90);
  // An open range logs its end as -1.
  EXPECT_EQ(log[1].rangeEnd, -1);
  EXPECT_EQ(log[1].bytesServed, 10u);

  std::vector<LoggedRequest> head = server.RequestsFor("/head.bin");
  ASSERT_EQ(head.size(), 1u);
  EXPECT_EQ(head[0].method, "HEAD");
  EXPECT_FALSE(head[0].hasRange);
  EXPECT_EQ(head[0].bytesServed, 0u);
  EXPECT_EQ(server.Requests().size(), 3u);
  // Only the two ranged GETs served body bytes: 10 + 10.
  EXPECT_EQ(server.TotalBytesServed(), 20u);

  // ClearLog empties the request list and resets the byte total.
  server.ClearLog();
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(server.TotalBytesServed(), 0u);
}

TEST_F(TestServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  // Two URLs in one curl run reuse one connection; the next curl run opens a new one.
  ASSERT_EQ(Curl({"-o", dir.file("a"), server.Url("/ka?size=10"), "-o", dir.file("b"), server.Url("/ka?size=20")}).exitCode, 0);
  ASSERT_EQ(Curl({"-o", dir.file("c"), server.Url("/ka?size=30")}).exitCode, 0);
  std::vector<LoggedRequest> log = server.RequestsFor("/ka");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].connectionId, log[1].connectionId);
  EXPECT_NE(log[1].connectionId, log[2].connectionId);
  EXPECT_EQ(ReadFile(dir.file("b")), Expected(1, 0, 20));

  // HTTP/1.0 without keep-alive and "Connection: close" both end the connection after one answer.
  std::string reply = RawExchange(server.Port(), "GET /one?size=4 HTTP/1.0\r\n\r\nGET /two?size=4 HTTP/1.0\r\n\r\n");
  EXPECT_EQ(BodyOf(reply).size(), 4u);
  EXPECT_TRUE(server.RequestsFor("/two").empty());
}

TEST_F(TestServerTest, BadRequestsAreAnsweredAndLogged) {
  EXPECT_EQ(RawExchange(server.Port(), "NONSENSE\r\n\r\n").rfind("HTTP/1.1 400 ", 0), 0u);
  // Longer than kMaxRequestHead, which is answered with 431.
  std::string huge = "GET /big-head HTTP/1.1\r\nX: " + std::string(kMaxRequestHead + 10, 'x') + "\r\n\r\n";
  EXPECT_EQ(RawExchange(server.Port(), huge).rfind("HTTP/1.1 431 ", 0), 0u);
  // Only the malformed request line is logged, with status 400; the oversized head is not in the
  // log.
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].status, 400);

  // A header value with a line break is refused, and none of it reaches the answer.
  std::string reply = RawExchange(server.Port(), Get("/inj?setCookie=a%0D%0AX-Injected:%201"));
  EXPECT_EQ(reply.rfind("HTTP/1.1 400 ", 0), 0u);
  EXPECT_FALSE(HasHeaderName(HeadOf(reply), "X-Injected"));
  EXPECT_FALSE(HasHeaderName(HeadOf(reply), "Set-Cookie"));
}

TEST_F(TestServerTest, ParallelClientsAndClientsThatLeaveEarly) {
  constexpr int kClients = 16;
  std::vector<std::string> replies(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    // i is copied into each thread; replies is shared, but each thread writes only its own slot.
    clients.emplace_back([&, i] {
      // Client i asks for the i-th 64 KiB slice; 16 slices cover the 1 MiB body exactly, the last
      // ending at byte 1048575.
      std::string range = "Range: bytes=" + std::to_string(i * 65536) + "-" + std::to_string(i * 65536 + 65535) + "\r\n";
      replies[i] = RawExchange(server.Port(), Get("/par?size=1048576&rate=2000000", range));
    });
  }
  // Clients that hang up in the middle of large bodies, plain and chunked.
  for (const char* extra : {"", "&chunked=1"}) {
    clients.emplace_back([&, extra] {
      // These read 256 KiB of a 1 GiB body and close while the server is still sending.
      RawExchange(server.Port(), Get("/gone?size=1073741824" + std::string(extra)), 256 * 1024);
    });
  }
  for (auto& t : clients) t.join();
  for (int i = 0; i < kClients; ++i) {
    std::string body = BodyOf(replies[i]);
    EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.end()), Expected(1, i * 65536, 65536)) << i;
  }
  // The server still answers after the early hang-ups.
  EXPECT_EQ(Curl({"-o", dir.file("after"), server.Url("/after?size=10")}).exitCode, 0);
}

TEST_F(TestServerTest, StopEndsOpenConnections) {
  // Three connections that would each last long: an endless header block, 100000000 bytes at 1000
  // per second, and a one-hour delay. Each waits at most 60 s per read.
  std::thread endless([&] { RawExchange(server.Port(), Get("/e?headers=endless"), 1 << 30, 60000); });
  std::thread slow([&] { RawExchange(server.Port(), Get("/s?size=100000000&rate=1000"), 1 << 30, 60000); });
  std::thread waiting([&] { RawExchange(server.Port(), Get("/w?delay=3600000"), 1 << 30, 60000); });
  while (server.Requests().size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server.Stop();  // must not wait for any of them
  // Each join ends when its RawExchange sees the connection closed, or at worst at its 60 s
  // time-out.
  endless.join();
  slow.join();
  waiting.join();
  // A stopped server reports port 0.
  EXPECT_EQ(server.Port(), 0);
}

// ---- TLS ------------------------------------------------------------------------------------------

class TlsTestServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test CA must exist before a TLS server starts.
    ASSERT_FALSE(TestCertificates::Get().caFile.empty());
    ASSERT_TRUE(server.Start());
  }
  // Designated initializer: every other option keeps its default.
  TestServer server{TestServer::Options{.tls = true}};
  TempDir dir;
};

TEST_F(TlsTestServerTest, CurlTrustsTheTestCaAndNothingElse) {
  // A TLS server's base URL uses the name localhost.
  EXPECT_EQ(server.BaseUrl(), "https://localhost:" + std::to_string(server.Port()));
  std::string url = server.Url("/secure.bin?size=200000&seed=11");
  RunResult trusted = Curl({"--cacert", TestCertificates::Get().caFile, "-o", dir.file("body"), url});
  ASSERT_EQ(trusted.exitCode, 0);
  EXPECT_EQ(FileSha256Hex(dir.file("body")), BodySha256Hex(11, 200000));
  std::string byAddress = "https://127.0.0.1:" + std::to_string(server.Port()) + "/secure.bin?size=10";
  EXPECT_EQ(Curl({"--cacert", TestCertificates::Get().caFile, "-o", dir.file("b"), byAddress}).exitCode, 0);

  // CleanEnvironment removed SSL_CERT_FILE and similar variables, so without --cacert curl has no
  // way to trust the test CA and exits with 60.
  EXPECT_EQ(Curl({"-o", dir.file("body"), url}).exitCode, 60);  // peer certificate cannot be verified
  ASSERT_FALSE(server.Requests().empty());
  // The first logged request, the trusted download, is marked as TLS.
  EXPECT_TRUE(server.Requests()[0].tls);
}

TEST_F(TlsTestServerTest, RedirectsAndCutsKeepTheirTlsForm) {
  std::string ca = TestCertificates::Get().caFile;
  // An absolute hop on a TLS server keeps https and localhost, so it returns to the same server.
  RunResult r = Curl({"--cacert", ca, "-L", "-o", dir.file("body"), "-w", "%{url_effective}",
                      server.Url("/t?size=5&redirect=1&kind=absolute")});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, server.Url("/t?size=5&redirect=0&kind=absolute"));

  TestServer plain;
  ASSERT_TRUE(plain.Start());
  // kind=port with toScheme=http sends the client from the TLS server to the plain one.
  r = Curl({"--cacert", ca, "-L", "-o", dir.file("body"), "-w", "%{url_effective}",
            server.Url("/t?size=5&redirect=1&kind=port&toScheme=http&port=" + std::to_string(plain.Port()))});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind(plain.BaseUrl() + "/t?", 0), 0u);

  // closeAfter also cuts a TLS body, at 5000 bytes, and curl reports the failure.
  RunResult cut = Curl({"--cacert", ca, "-o", dir.file("body"), "-w", "%{size_download}",
                        server.Url("/c?size=100000&closeAfter=5000")});
  EXPECT_NE(cut.exitCode, 0);
  EXPECT_EQ(cut.out, "5000");
}

// The engine's way: OpenSSL's default verify paths, peer verification and the host check on.
bool OpenSslClientFetches(uint16_t port, const char* host, std::string& body) {
  // A new context per call, so SSL_CTX_set_default_verify_paths reads SSL_CERT_FILE as it is at
  // that moment.
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_default_verify_paths(ctx);
  SSL* ssl = SSL_new(ctx);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  // A host starting with a digit is checked as an IP address; a name gets the host check and is
  // also sent as SNI.
  if (std::isdigit(static_cast<unsigned char>(host[0]))) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host);
  } else {
    SSL_set1_host(ssl, host);
    SSL_set_tlsext_host_name(ssl, host);
  }
  // Short-circuits: a failed connect skips the handshake, and a failed handshake or host check
  // leaves ok false.
  ok = ok && SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1;
  if (ok) {
    std::string request = Get("/ossl?size=1000&seed=6");
    ok = SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0;
    char buf[4096];
    int n;
    std::string reply;
    while (ok && (n = SSL_read(ssl, buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
    body = BodyOf(reply);
  }
  // Empties OpenSSL's per-thread error queue so a refused handshake leaves nothing behind for
  // later calls.
  ERR_clear_error();
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ::close(fd);
  return ok;
}

TEST_F(TlsTestServerTest, OpenSslDefaultPathsTrustTheTestCaThroughTheEnvironment) {
  const char* old = std::getenv("SSL_CERT_FILE");
  // Saved to restore the caller's SSL_CERT_FILE, or its absence, at the end.
  std::string saved = old ? old : "";
  TrustTestCaForOpenSsl();
  EXPECT_EQ(std::string(std::getenv("SSL_CERT_FILE")), TestCertificates::Get().caFile);
  std::string body;
  EXPECT_TRUE(OpenSslClientFetches(server.Port(), "localhost", body));
  EXPECT_EQ(body, std::string(reinterpret_cast<const char*>(Expected(6, 0, 1000).data()), 1000));
  EXPECT_TRUE(OpenSslClientFetches(server.Port(), "127.0.0.1", body));
  // A name the test certificate is expected not to cover must fail the host check.
  EXPECT_FALSE(OpenSslClientFetches(server.Port(), "example.com", body));
  if (old) {
    ::setenv("SSL_CERT_FILE", saved.c_str(), 1);
  } else {
    ::unsetenv("SSL_CERT_FILE");
  }
  // With the variable restored, the default paths no longer include the test CA.
  EXPECT_FALSE(OpenSslClientFetches(server.Port(), "localhost", body));
}

// ---- the program ----------------------------------------------------------------------------------

TEST(TestServerProgramTest, HelpListsTheModes) {
  RunResult r = RunProgram({DRAVOLIN_TESTSERVER_PROGRAM, "--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* mode : {"--tls", "--port", "size=", "seed=", "ranges=ignore", "ranges=none", "length=none",
                           "chunked=1", "closeAfter=", "closeTimes=", "rate=", "status=", "delay=", "redirect=",
                           "kind=relative", "kind=absolute", "kind=scheme", "kind=port", "headers=endless",
                           "headers=huge", "setCookie=", "disposition=", "type=", "length=twice",
                           "length=conflict", "headers=drip", "interim=", "location=", "etag=weak", "ifRange=ignore",
                           "changeAfter=", "changeSeed=", "changeSize="}) {
    EXPECT_NE(r.out.find(mode), std::string::npos) << mode;
  }
  // An unknown option exits with code 2.
  EXPECT_EQ(RunProgram({DRAVOLIN_TESTSERVER_PROGRAM, "--bogus"}).exitCode, 2);
}

TEST(TestServerProgramTest, ServesUntilTerminated) {
  TempDir dir;
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "tls" : "plain");
    // Port 0 lets the system choose; the program reports the port on its first stdout line, and
    // with --tls the CA file on the next.
    std::vector<std::string> args = {DRAVOLIN_TESTSERVER_PROGRAM, "--port", "0", "--quiet"};
    if (tls) args.push_back("--tls");
    Child child = Spawn(args, CleanEnvironment());
    ASSERT_GT(child.pid, 0);
    std::string lines;
    char ch;
    // One byte at a time, so reading stops right at the last needed newline: one line for plain,
    // two for TLS.
    while (std::count(lines.begin(), lines.end(), '\n') < (tls ? 2 : 1) && ::read(child.out, &ch, 1) == 1) {
      lines.push_back(ch);
    }
    ASSERT_EQ(lines.rfind("PORT ", 0), 0u) << lines;
    // For "PORT 4321\n" this is substr(5, 9 - 5), giving "4321".
    std::string port = lines.substr(5, lines.find('\n') - 5);
    std::vector<std::string> curl = {"-o", dir.file("body"),
                                     (tls ? "https://localhost:" : "http://127.0.0.1:") + port + "/x?size=1234"};
    std::string ca;
    if (tls) {
      size_t at = lines.find("\nCA ");
      ASSERT_NE(at, std::string::npos) << lines;
      // Skips "\nCA " and drops the final newline: for "PORT 4321\nCA /tmp/x\n", at is 9 and the
      // path is 20 - 9 - 5 = 6 characters from index 13, "/tmp/x".
      ca = lines.substr(at + 4, lines.size() - at - 5);
      curl.insert(curl.begin(), {"--cacert", ca});
    }
    EXPECT_EQ(Curl(curl).exitCode, 0);
    EXPECT_EQ(FileSha256Hex(dir.file("body")), BodySha256Hex(1, 1234));

    ::kill(child.pid, SIGTERM);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.out);
    // SIGTERM must end the program normally with exit code 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (tls) {
      EXPECT_FALSE(std::filesystem::exists(ca));  // the run's CA goes with the server
    }
  }
}

}  // namespace
}  // namespace testsupport
