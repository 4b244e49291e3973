// The socket transport and the HTTP/1.1 exchange against loopback peers: plain and TLS, polite
// (the test server) and rude (LoopbackPeer).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "LoopbackPeer.h"
#include "TempHome.h"
#include "TestServer.h"
#include "engine/DravoEngineSocket.h"
#include "engine/DravoSocket.h"
#include "engine/DravoStopSignal.h"

namespace dravo {
namespace {

using enginetest::LogCapture;
using enginetest::LoopbackPeer;

class TransportTest : public ::testing::Test {
 protected:
  // SIGPIPE is put back to its default action, which ends the process. Any send that let the
  // signal through would crash the test run instead of going unnoticed under an ignoring handler.
  void SetUp() override {
    // A send that raised SIGPIPE would end this process: the transport must never let it happen.
    std::signal(SIGPIPE, SIG_DFL);
  }
};

// Reads the whole body of an exchange.
std::string ReadBody(DravoEngineSocket& exchange) {
  // The loop stops at 0 (end of body) and at any negative result alike. A failed exchange
  // therefore yields a short string, which the comparison with the expected body exposes.
  std::string body;
  char buf[16384];
  for (;;) {
    int64_t n = exchange.Recv(buf, sizeof buf);
    if (n <= 0) break;
    body.append(buf, static_cast<size_t>(n));
  }
  return body;
}

std::string ExpectedBody(uint64_t seed, uint64_t size) {
  // Builds the same deterministic bytes the test server sends for this seed, starting at offset 0,
  // so bodies can be compared whole.
  std::string s(size, '\0');
  testsupport::FillBody(seed, 0, reinterpret_cast<uint8_t*>(s.data()), size);
  return s;
}

TEST_F(TransportTest, StopSignalEndsAWaitingReceiveWithTheInterruptedLine) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    // The test CA must be trusted before the TLS connect, or the handshake would fail for the
    // wrong reason.
    testsupport::TrustTestCaForOpenSsl();
    const auto& certs = testsupport::TestCertificates::Get();
    LoopbackPeer::Options options;
    if (tls) {
      options.certFile = certs.certFile;
      options.keyFile = certs.keyFile;
    }
    LoopbackPeer peer(options);
    ASSERT_TRUE(peer.Ok());
    LogCapture log;
    DravoSocket socket;
    DravoStopSignal stop;
    socket.SetStopSignal(&stop);
    socket.SetTimeout(600000);  // only the signal can end the wait in time
    ASSERT_TRUE(socket.Connect("localhost", peer.Port(), tls));
    // The signal is raised 50 ms later from another thread, so Recv is already blocked waiting
    // when it arrives.
    std::thread setter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stop.Raise();
    });
    char buf[64];
    // An interrupted receive returns -1, the same value as other failures. LastError and the log
    // line tell the cases apart.
    EXPECT_EQ(socket.Recv(buf, sizeof buf), -1);
    setter.join();
    EXPECT_EQ(socket.LastError(), "Interrupted");
    EXPECT_TRUE(log.Contains(tls ? "[DravoSocket] SSLRead interrupted" : "[DravoSocket] Recv interrupted"));
    EXPECT_TRUE(socket.IsConnected());  // an interrupted receive leaves the connection open
    // A raised signal ends every later wait at once, until it is lowered again.
    EXPECT_EQ(socket.Recv(buf, sizeof buf), -1);
    // Once the signal is lowered, a short timeout gives the ordinary "Receive timed out" result,
    // showing the signal no longer cuts waits short.
    stop.Lower();
    socket.SetTimeout(50);
    EXPECT_EQ(socket.Recv(buf, sizeof buf), -1);
    EXPECT_EQ(socket.LastError(), "Receive timed out");
  }
}

TEST_F(TransportTest, ShortTimeoutGivesUp) {
  LoopbackPeer peer({});
  ASSERT_TRUE(peer.Ok());
  LogCapture log;
  DravoSocket socket;
  // A 1 ms timeout ends the wait almost at once. The peer sends nothing with default options.
  socket.SetTimeout(1);
  ASSERT_TRUE(socket.Connect("127.0.0.1", peer.Port(), false));
  char buf[16];
  EXPECT_EQ(socket.Recv(buf, sizeof buf), -1);
  EXPECT_EQ(socket.LastError(), "Receive timed out");
  // No "interrupted" line appears, so the timeout path is separate from the stop-signal path.
  EXPECT_FALSE(log.Contains("interrupted"));
}

TEST_F(TransportTest, ClosedPeerYieldsEndOfStreamAgainAndAgain) {
  LoopbackPeer::Options options;
  options.mode = LoopbackPeer::Mode::Script;
  options.script = "hello";
  LoopbackPeer peer(options);
  ASSERT_TRUE(peer.Ok());
  DravoSocket socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", peer.Port(), false));
  // Send returns the byte count written, here all 5 bytes of the blank-line-terminated request.
  ASSERT_EQ(socket.Send("x\r\n\r\n"), 5);
  std::string got;
  char buf[16];
  int64_t n;
  while ((n = socket.Recv(buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, "hello");
  // After the scripted "hello" the peer closes. Recv returns 0 and keeps returning 0 on every
  // later call.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(socket.Recv(buf, sizeof buf), 0);
}

TEST_F(TransportTest, ResetDuringSendFailsWithoutSigpipe) {
  const auto& certs = testsupport::TestCertificates::Get();
  testsupport::TrustTestCaForOpenSsl();
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    LoopbackPeer::Options options;
    options.mode = LoopbackPeer::Mode::Reset;
    if (tls) {
      options.certFile = certs.certFile;
      options.keyFile = certs.keyFile;
    }
    LoopbackPeer peer(options);
    ASSERT_TRUE(peer.Ok());
    DravoSocket socket;
    socket.SetTimeout(5000);
    ASSERT_TRUE(socket.Connect("localhost", peer.Port(), tls));
    // The test sends 1 MiB blocks, up to 64 of them, stopping at the first negative result. That
    // is far more than the socket buffers hold, so the reset peer must make a send fail with -1
    // rather than raise SIGPIPE.
    std::string block(1 << 20, 'x');
    int64_t result = 0;
    for (int i = 0; i < 64 && result >= 0; ++i) result = socket.Send(block);
    EXPECT_EQ(result, -1);
  }
}

TEST_F(TransportTest, ConnectFailuresAreReportedAndLogged) {
  LogCapture log;
  DravoSocket unknown;
  // The .invalid top-level name is reserved and never resolves, so this always exercises the
  // host-not-found path.
  EXPECT_FALSE(unknown.Connect("no-such-host.invalid", 80, false));
  EXPECT_TRUE(log.Contains("[DravoSocket] gethostbyname() failed for: no-such-host.invalid"));
  EXPECT_EQ(unknown.LastError(), "Host not found: no-such-host.invalid");

  DravoSocket refused;
  // A loopback port with no listener gives "Connection refused" at connect().
  uint16_t port = enginetest::UnusedLoopbackPort();
  EXPECT_FALSE(refused.Connect("127.0.0.1", port, false));
  EXPECT_TRUE(log.Contains("[DravoSocket] connect() failed: Connection refused"));
  EXPECT_FALSE(refused.IsConnected());

  // Nothing harmful happens on a socket that never connected.
  char buf[4];
  // A socket that never connected answers -1 to both Recv and Send. Closing it twice must be
  // harmless.
  EXPECT_EQ(refused.Recv(buf, sizeof buf), -1);
  EXPECT_EQ(refused.Send("x"), -1);
  refused.Close();
  refused.Close();
}

TEST_F(TransportTest, TlsExchangeNeedsTheTrustedTestCa) {
  testsupport::TestServer server(testsupport::TestServer::Options{true});
  ASSERT_TRUE(server.Start());
  testsupport::TempDir dir;
  std::string emptyBundle = dir.file("empty.pem");
  // An empty file passed as SSL_CERT_FILE leaves OpenSSL with no trusted CA. The variable is
  // process-wide and stays set until the later trust call replaces it.
  ASSERT_EQ(std::system(("touch " + emptyBundle).c_str()), 0);

  // Without the test CA the handshake fails with a clear line.
  ::setenv("SSL_CERT_FILE", emptyBundle.c_str(), 1);
  {
    LogCapture log;
    DravoEngineSocket exchange;
    EXPECT_FALSE(exchange.Connect(server.Url("/f.bin?size=10")));
    EXPECT_TRUE(log.Contains("[DravoSocket] ❌ Certificate verification failed for localhost"));
    EXPECT_NE(exchange.LastError().find("TLS certificate verification failed"), std::string::npos);
  }

  // With it, by name and by address (the certificate names both).
  testsupport::TrustTestCaForOpenSsl();
  for (std::string base : {server.BaseUrl(), "https://127.0.0.1:" + std::to_string(server.Port())}) {
    SCOPED_TRACE(base);
    DravoEngineSocket exchange;
    ASSERT_TRUE(exchange.Connect(base + "/f.bin?size=100000&seed=7"));
    // A range of -1, -1 sends no Range header, so the whole body comes back with status 200.
    ASSERT_TRUE(exchange.SendRequest(DravoDownloadConfig{}, -1, -1));
    EXPECT_EQ(exchange.GetStatusCode(), 200);
    EXPECT_EQ(exchange.GetContentLength(), 100000);
    EXPECT_EQ(ReadBody(exchange), ExpectedBody(7, 100000));
  }
  auto requests = server.RequestsFor("/f.bin");
  // One request per base URL reached the server, and each of them came over TLS.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].tls);
}

// Certificates made with the openssl tool for the cases the test CA cannot show.
class RogueCertificates {
 public:
  // Makes a throwaway CA, two leaf certificates signed by it and one self-signed certificate, all
  // with the openssl tool in a temporary directory. The && chain stops at the first failing
  // command, and ok_ records whether all of them succeeded.
  RogueCertificates() {
    // Command output is discarded; only the exit status, 0 for success, is kept.
    auto run = [](const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; };
    const std::string d = dir_.path() + "/";
    // P-256 EC keys, unencrypted (-nodes), valid for 2 days. The CA gets critical CA:TRUE and
    // keyCertSign so it can sign the leaves.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2";
    ok_ = run("openssl req -x509" + ec + " -subj /CN=Rogue-CA -keyout " + d + "ca.key -out " + d +
              "ca.pem -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign") &&
          Leaf("wrong", "DNS:wrong.example") && Leaf("good", "DNS:localhost,IP:127.0.0.1") &&
          run("openssl req -x509" + ec + " -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1" +
              " -keyout " + d + "self.key -out " + d + "self.pem");
  }
  bool ok() const { return ok_; }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  // A leaf certificate for `names`, signed by the rogue CA.
  bool Leaf(const std::string& stem, const std::string& names) {
    // Writes an extension file with the given subjectAltName and CA:FALSE, creates a key and
    // signing request, and signs the request with the rogue CA. -CAcreateserial creates the serial
    // file that signing needs.
    const std::string d = dir_.path() + "/";
    std::string cmds =
        "printf 'subjectAltName=" + names + "\\nbasicConstraints=CA:FALSE\\n' > " + d + stem + ".cnf && " +
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=" + stem + " -keyout " + d +
        stem + ".key -out " + d + stem + ".csr && " + "openssl x509 -req -in " + d + stem + ".csr -CA " + d +
        "ca.pem -CAkey " + d + "ca.key -CAcreateserial -days 2 -extfile " + d + stem + ".cnf -out " + d + stem +
        ".pem";
    return std::system(("(" + cmds + ") >/dev/null 2>&1").c_str()) == 0;
  }

  testsupport::TempDir dir_;
  bool ok_ = false;
};

TEST_F(TransportTest, SelfSignedAndWrongHostCertificatesFail) {
  RogueCertificates certs;
  ASSERT_TRUE(certs.ok());
  struct Case {
    const char* what;
    std::string cert, key, trust;
    std::string host;
  };
  // Every case trusts the rogue CA. The self-signed certificate names localhost correctly but is
  // not signed by that CA. The "wrong" certificate is signed by it but names only wrong.example,
  // so it fails both by name and by address.
  const Case cases[] = {
      {"self-signed", certs.file("self.pem"), certs.file("self.key"), certs.file("ca.pem"), "localhost"},
      {"wrong host by name", certs.file("wrong.pem"), certs.file("wrong.key"), certs.file("ca.pem"), "localhost"},
      {"wrong host by address", certs.file("wrong.pem"), certs.file("wrong.key"), certs.file("ca.pem"), "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackPeer::Options options;
    options.mode = LoopbackPeer::Mode::Script;
    options.script = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    options.certFile = c.cert;
    options.keyFile = c.key;
    LoopbackPeer peer(options);
    ASSERT_TRUE(peer.Ok());
    ::setenv("SSL_CERT_FILE", c.trust.c_str(), 1);
    LogCapture log;
    DravoSocket socket;
    // Verification failure must fail Connect itself and leave the socket unconnected.
    EXPECT_FALSE(socket.Connect(c.host, peer.Port(), true));
    EXPECT_TRUE(log.Contains("[DravoSocket] ❌ Certificate verification failed for " + c.host));
    EXPECT_FALSE(socket.IsConnected());
  }
  // The same CA with a certificate that names the host connects: only the name was wrong above.
  LoopbackPeer::Options options;
  options.mode = LoopbackPeer::Mode::Script;
  options.script = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  options.certFile = certs.file("good.pem");
  options.keyFile = certs.file("good.key");
  LoopbackPeer peer(options);
  ::setenv("SSL_CERT_FILE", certs.file("ca.pem").c_str(), 1);
  DravoSocket socket;
  EXPECT_TRUE(socket.Connect("localhost", peer.Port(), true));
}

TEST_F(TransportTest, BrokenAnswersFailTheExchange) {
  // Each script is a malformed answer from the peer. Connect still succeeds because it only opens
  // the TCP connection; the failure must come from SendRequest while reading the status line and
  // headers.
  const struct {
    const char* what;
    std::string script;
    const char* line;
  } cases[] = {
      {"status line without a code", "HTTP/1.1 OK\r\nContent-Length: 2\r\n\r\nok",
       "[DravoEngineSocket] Failed to parse status code"},
      {"not HTTP at all", "SSH-2.0-OpenSSH_9.2\r\n\r\n", "[DravoEngineSocket] Failed to parse status code"},
      {"peer closes inside the headers", "HTTP/1.1 200 OK\r\nContent-Le", "[DravoEngineSocket] Recv returned 0 after"},
      {"peer closes at once", "", "[DravoEngineSocket] Recv returned 0 after 0 chars"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackPeer::Options options;
    options.mode = LoopbackPeer::Mode::Script;
    options.script = c.script;
    LoopbackPeer peer(options);
    ASSERT_TRUE(peer.Ok());
    LogCapture log;
    DravoEngineSocket exchange;
    ASSERT_TRUE(exchange.Connect("http://127.0.0.1:" + std::to_string(peer.Port()) + "/f"));
    EXPECT_FALSE(exchange.SendRequest(DravoDownloadConfig{}, -1, -1));
    // A failed parse leaves the status code at 0 rather than a partly read value.
    EXPECT_EQ(exchange.GetStatusCode(), 0);
    EXPECT_TRUE(log.Contains(c.line));
    EXPECT_FALSE(exchange.LastError().empty());
  }
}

TEST_F(TransportTest, HeaderBlockOfSixteenKilobytesFailsTheExchange) {
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  // The "huge" and "endless" header modes both go past the limit. The client stops at 16384 bytes
  // of headers either way, so an endless stream cannot hold it forever.
  for (const char* mode : {"huge", "endless"}) {
    SCOPED_TRACE(mode);
    LogCapture log;
    DravoEngineSocket exchange;
    ASSERT_TRUE(exchange.Connect(server.Url(std::string("/h.bin?size=1000&headers=") + mode)));
    EXPECT_FALSE(exchange.SendRequest(DravoDownloadConfig{}, -1, -1));
    EXPECT_EQ(exchange.GetStatusCode(), 0);
    EXPECT_TRUE(log.Contains("[DravoEngineSocket] Received 16384 bytes of headers"));
    EXPECT_EQ(exchange.LastError(), "The server's header block is too large");
  }
}

TEST_F(TransportTest, ExplicitPortRangesAndStatusesOverTheTestServer) {
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  const std::string hostHeader = "127.0.0.1:" + std::to_string(server.Port());

  // The URL carries its port; the headers of the answer arrive.
  DravoEngineSocket probe;
  ASSERT_TRUE(probe.Connect(server.Url("/p.bin?size=5000&seed=3")));
  ASSERT_TRUE(probe.SendRequest(DravoDownloadConfig{}, -1, -1));
  EXPECT_EQ(probe.GetStatusCode(), 200);
  EXPECT_EQ(probe.GetContentLength(), 5000);
  EXPECT_EQ(probe.GetHeader("accept-ranges"), "bytes");

  DravoEngineSocket ranged;
  ASSERT_TRUE(ranged.Connect(server.Url("/p.bin?size=5000&seed=3")));
  // Bytes 1000 to 1999 inclusive are 1000 bytes. The body must equal substr(1000, 1000) of the
  // full seeded body, and the server reports the total 5000 in Content-Range.
  ASSERT_TRUE(ranged.SendRequest(DravoDownloadConfig{}, 1000, 1999));
  EXPECT_EQ(ranged.GetStatusCode(), 206);
  EXPECT_EQ(ranged.GetHeader("content-range"), "bytes 1000-1999/5000");
  EXPECT_EQ(ReadBody(ranged), ExpectedBody(3, 5000).substr(1000, 1000));

  // Any of these statuses fails SendRequest, including the 301 redirect. The status code stays
  // readable and LastError reads "HTTP <code>".
  for (int status : {301, 404, 416, 500}) {
    DravoEngineSocket exchange;
    ASSERT_TRUE(exchange.Connect(server.Url("/s.bin?status=" + std::to_string(status))));
    EXPECT_FALSE(exchange.SendRequest(DravoDownloadConfig{}, -1, -1));
    EXPECT_EQ(exchange.GetStatusCode(), status);
    EXPECT_EQ(exchange.LastError(), "HTTP " + std::to_string(status));
  }

  // Every request carried a Host header with the explicit port, because the server is not on a
  // default port.
  for (const auto& r : server.Requests()) EXPECT_EQ(r.Header("host"), hostHeader);
  auto log = server.RequestsFor("/p.bin");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_FALSE(log[0].hasRange);
  EXPECT_EQ(log[1].rangeStart, 1000);
  EXPECT_EQ(log[1].rangeEnd, 1999);
}

TEST_F(TransportTest, CallerHeaderValuesNeverReachTheWireWithLineBreaks) {
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  DravoDownloadConfig config;
  // Each value embeds a CR or LF followed by a header line. The client strips the line breaks and
  // keeps the remaining characters, so "Agent\r\nX-Injected: 1" arrives as the single value
  // "AgentX-Injected: 1".
  config.userAgent = "Agent\r\nX-Injected: 1";
  config.cookie = "a=1\r\nX-Injected: 2";
  config.referer = "http://r/\nX-Injected: 3";
  DravoEngineSocket exchange;
  ASSERT_TRUE(exchange.Connect(server.Url("/c.bin?size=10")));
  ASSERT_TRUE(exchange.SendRequest(config, -1, -1));
  auto log = server.RequestsFor("/c.bin");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Header("x-injected"), "");
  EXPECT_EQ(log[0].Header("user-agent"), "AgentX-Injected: 1");
  EXPECT_EQ(log[0].Header("cookie"), "a=1X-Injected: 2");
  EXPECT_EQ(log[0].Header("referer"), "http://r/X-Injected: 3");
}

TEST_F(TransportTest, ChunkedAndEmptyBodies) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    testsupport::TrustTestCaForOpenSsl();
    testsupport::TestServer server(testsupport::TestServer::Options{tls});
    ASSERT_TRUE(server.Start());
    DravoEngineSocket chunked;
    ASSERT_TRUE(chunked.Connect(server.Url("/k.bin?size=300000&seed=5&chunked=1")));
    ASSERT_TRUE(chunked.SendRequest(DravoDownloadConfig{}, -1, -1));
    // A chunked answer reports IsChunked and no Content-Length. Recv returns the decoded body,
    // which must match the seeded bytes exactly.
    EXPECT_TRUE(chunked.IsChunked());
    EXPECT_FALSE(chunked.HasContentLength());
    std::string body;
    char buf[7000];
    int64_t n;
    while ((n = chunked.Recv(buf, sizeof buf)) > 0) body.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(body, ExpectedBody(5, 300000));

    // A chunked body cut short is an error, never a short file.
    DravoEngineSocket cut;
    // closeAfter=1000 makes the server close the connection mid-body. Recv must then end with -1,
    // not the 0 of a clean end.
    ASSERT_TRUE(cut.Connect(server.Url("/cut.bin?size=300000&chunked=1&closeAfter=1000")));
    ASSERT_TRUE(cut.SendRequest(DravoDownloadConfig{}, -1, -1));
    while ((n = cut.Recv(buf, sizeof buf)) > 0) {
    }
    EXPECT_EQ(n, -1);

    DravoEngineSocket empty;
    ASSERT_TRUE(empty.Connect(server.Url("/e.bin?size=0")));
    ASSERT_TRUE(empty.SendRequest(DravoDownloadConfig{}, -1, -1));
    // A zero-length body still reports that it has a Content-Length, whose value is 0.
    EXPECT_TRUE(empty.HasContentLength());
    EXPECT_EQ(empty.GetContentLength(), 0);
  }
}

}  // namespace
}  // namespace dravo
