#include "engine/DravoLog.h"
#include "platform/Log.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

using platform::Log;

namespace {

struct CaptureLog {
  CaptureLog() {
    wasOn = Log::enabled();
    Log::setSink([this](const QString& line) { lines << line; });
  }
  ~CaptureLog() {
    Log::setSink({});
    Log::setEnabled(wasOn);
  }
  QStringList lines;
  bool wasOn;
};

// What the engine writes to stderr for `text` while no sink is installed.
std::string engineStderr(const std::string& text) {
  std::FILE* file = std::tmpfile();
  if (!file) return "no temporary file";
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(file), STDERR_FILENO);
  DRAVO_LOG(text);
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::rewind(file);
  char written[1024] = {};
  const size_t size = std::fread(written, 1, sizeof written - 1, file);
  std::fclose(file);
  return std::string(written, size);
}

}  // namespace

TEST(Log, OffUnlessSwitchedOnAndRoutesEngineLines) {
  CaptureLog capture;
  Log::setEnabled(false);
  platform::dlog("hidden");
  EXPECT_TRUE(capture.lines.isEmpty());

  ::setenv("DRAVOLIN_LOG", "1", 1);
  Log::applyEnvironment();
  ::unsetenv("DRAVOLIN_LOG");
  EXPECT_TRUE(Log::enabled());
  platform::dlog("shown");

  platform::connectEngineLog();
  DRAVO_LOG("[DravoSocket] Connecting to " << "host" << ":" << 443);
  Log::setEnabled(false);
  DRAVO_LOG("[DravoSocket] not while off");
  dravo::SetLogSink({});
  EXPECT_EQ(capture.lines, (QStringList{"shown", "[DravoSocket] Connecting to host:443"}));
}

TEST(Log, RedactsSecretsAndUrlQueries) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Cookie: session=abc; id=42", "Cookie: <redacted>"},
      {"Set-Cookie: a=b", "Set-Cookie: <redacted>"},
      {"Authorization: Bearer eyJhbGciOi.x.y", "Authorization: <redacted>"},
      {"token=abc123&next=1", "token=<redacted>&next=1"},
      {"{\"password\":\"hunter2\",\"email\":\"a@b.c\"}", "{\"password\":\"<redacted>\",\"email\":\"a@b.c\"}"},
      {"📥 New download: https://host.example/file.zip?sig=SECRET&exp=1 saved",
       "📥 New download: https://host.example/file.zip?<redacted> saved"},
      {"Probe status: 200 for URL: http://h/x.bin", "Probe status: 200 for URL: http://h/x.bin"},
      {"sent header Bearer abc.def", "sent header Bearer <redacted>"},
      {"[DravoEngineSocket] Cookie: a=b", "[DravoEngineSocket] Cookie: <redacted>"},
      // A link's whole user information goes: a user name alone can be a token.
      {"Starting http://user:hunter2@host.example:8080/f.bin now",
       "Starting http://<redacted>@host.example:8080/f.bin now"},
      {"ftp://anonymous@host/x and mail a@b.c", "ftp://<redacted>@host/x and mail a@b.c"},
      {"URL: https://LEAK@host/f", "URL: https://<redacted>@host/f"},
      {"Received URL event: http://LEAK:@host/f?x=1", "Received URL event: http://<redacted>@host/f?<redacted>"},
      {"mail a@b.c about https://LEAK@h/p@x?q=a@b", "mail a@b.c about https://<redacted>@h/p@x?<redacted>"},
      // A quoted value is masked whole, up to its closing quote (escaped quotes included).
      {"{\"password\":\"correct horse, battery\",\"email\":\"a@b.c\"}",
       "{\"password\":\"<redacted>\",\"email\":\"a@b.c\"}"},
      {"password: \"two \\\"quoted\\\" words\" end", "password: \"<redacted>\" end"},
      {"password=\"never closed and more", "password=\"<redacted>"},
      // The sign-in flow's secrets.
      {"grant_type=authorization_code&code=4/0AbC-d&code_verifier=xyz_123&client_secret=S3&redirect_uri=u",
       "grant_type=authorization_code&code=<redacted>&code_verifier=<redacted>&client_secret=<redacted>&redirect_uri=u"},
      {"{\"id_token\":\"eyJ.eyJ.sig\",\"code\": \"abc def\"}", "{\"id_token\":\"<redacted>\",\"code\": \"<redacted>\"}"},
      // Status codes and words that merely contain "code" stay.
      {"[DravoEngineSocket] Status code: 404 (statusCode=404, codec=h264)",
       "[DravoEngineSocket] Status code: 404 (statusCode=404, codec=h264)"},
      // A header-like secret runs to the end of the text: a line break in it could forge whatever follows.
      {"   Cookie: x\nLEAK_sid=abc...", "   Cookie: <redacted>"},
      {"Set-Cookie: a=b\r\nX-Next: LEAK\r\n", "Set-Cookie: <redacted>"},
      {"Proxy-Authorization: Basic Zm9v\nLEAK", "Proxy-Authorization: <redacted>"},
      // A quoted secret runs to its closing quote, whatever it holds.
      {"password=\"a\\\nLEAK \\\"q\\\" b\" end", "password=\"<redacted>\" end"},
      // A query runs to the URL's fragment or end; an apostrophe ends neither.
      {"dravolin://add?url=https%3A%2F%2Fh.test%2Ff.bin&cookie=x'LEAK", "dravolin://add?<redacted>"},
      {"https://h.test/it's/f.bin?sig=a'LEAK#part 'x'", "https://h.test/it's/f.bin?<redacted>#part 'x'"},
      {"<a href=\"https://h.test/f?sig=a'LEAK\">https://h.test/g?t='LEAK'</a>",
       "<a href=\"https://h.test/f?<redacted>\">https://h.test/g?<redacted></a>"},
      {"http://u:pa'ss@h.test/f", "http://<redacted>@h.test/f"},
      // A response's header block as the engine logs it, raw or already escaped.
      {"[DravoEngineSocket] First 500 chars: HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n"
       "WWW-Authenticate: Bearer realm=\"LEAK\", error=LEAK\r\nSet-Cookie: sid=LEAK\r\n\r\n",
       "[DravoEngineSocket] First 500 chars: HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n"
       "WWW-Authenticate: <redacted>"},
      {"First 500 chars: HTTP/1.1 200 OK\\r\\nProxy-Authenticate: Basic realm=LEAK\\r\\nSet-Cookie: s=LEAK",
       "First 500 chars: HTTP/1.1 200 OK\\r\\nProxy-Authenticate: <redacted>"},
      // A relative reference's query, in a redirect's header block.
      {"[DravoEngineSocket] First 500 chars: HTTP/1.1 302 Found\r\nLocation: /f/r.bin?X-Amz-Signature=LEAK&sig=LEAK\r\n"
       "Link: </next?sig=LEAK>; rel=next\r\nContent-Length: 0\r\n\r\n",
       "[DravoEngineSocket] First 500 chars: HTTP/1.1 302 Found\r\nLocation: /f/r.bin?<redacted>\r\n"
       "Link: </next?<redacted>>; rel=next\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Log::redact(c.in).toStdString(), c.out) << c.in;
    EXPECT_EQ(Log::redact(c.out).toStdString(), c.out) << "masked twice: " << c.out;
  }

  CaptureLog capture;
  Log::setEnabled(true);
  platform::dlog("auth_token=zzz");
  EXPECT_EQ(capture.lines, QStringList{"auth_token=<redacted>"});
}

// Text from outside never starts a line of its own: every event is one written line, with its
// line breaks and other controls escaped after the secrets in it are masked.
TEST(Log, WritesEachEventAsOneLineWithControlsEscaped) {
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {"Refused link: http://h/x\r\nX-Forged-Line: yes", "Refused link: http://h/x\\r\\nX-Forged-Line: yes"},
      {"name a\nb\rc\td", "name a\\nb\\rc\\td"},
      {QStringLiteral("nul a") + QChar(0) + "b esc " + QChar(0x1B) + "[31m del " + QChar(0x7F) + " bell " + QChar(0x07),
       "nul a\\x00b esc \\x1b[31m del \\x7f bell \\x07"},
      {QStringLiteral("next line ") + QChar(0x85) + " sep " + QChar(0x2028) + QChar(0x2029) + " rlo " + QChar(0x202E) +
           "gpj.exe",
       "next line \\u{0085} sep \\u{2028}\\u{2029} rlo \\u{202E}gpj.exe"},
      // Secrets are masked before the escaping: a header put on a line of its own is still one.
      {"bundle x\nCookie: sid=abc\nAuthorization: Basic Zm9v", "bundle x\\nCookie: <redacted>"},
      {"GET https://h/f?token=abc\r\nHost: h", "GET https://h/f?<redacted>\\r\\nHost: h"},
      {"password=hunter2\n", "password=<redacted>"},
      // A text's own line end is the line's; only breaks before it are escaped.
      {"tracker line\r\n", "tracker line"},
      {"two ends\n\n", "two ends\\n"},
      // Exit and status codes are not secrets; a code of the sign-in flow is.
      {"🏁 Torrent process completed with exit code: 1", "🏁 Torrent process completed with exit code: 1"},
      {"Exit code=3, status code: 404", "Exit code=3, status code: 404"},
      {"callback code: 4/0AbC", "callback code: <redacted>"},
      // Everything else stays as it was.
      {"📥 C:\\dir\\ünïcode ✅ \"q\"", "📥 C:\\dir\\ünïcode ✅ \"q\""},
  };
  CaptureLog capture;
  Log::setEnabled(true);
  QStringList expected;
  for (const auto& c : cases) {
    platform::dlog(c.in);
    expected << c.out;
  }
  EXPECT_EQ(capture.lines, expected);

  // The engine's lines come through the same logger; without one, its own stderr line is escaped too.
  capture.lines.clear();
  platform::connectEngineLog();
  DRAVO_LOG("[DravoEngineSocket] Location: http://h/a\r\nX-Forged-Line: yes");
  EXPECT_EQ(capture.lines, QStringList{"[DravoEngineSocket] Location: http://h/a\\r\\nX-Forged-Line: yes"});
  dravo::SetLogSink({});
  EXPECT_EQ(engineStderr("[DravoSocket] a\nb\x1b" + std::string("\xff\xe2\x80\xa8", 4) + "c"),
            "[DravoSocket] a\\nb\\x1b\\xff\\u{2028}c\n");
}

// One set of rules masks a line wherever it is written: the program's logger, the engine's lines
// routed through it, and the engine's own stderr agree on a response's header block.
TEST(Log, TheEngineAndTheProgramMaskAResponseAlike) {
  const std::string line =
      "[DravoEngineSocket] First 500 chars: HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n"
      "Set-Cookie: sid=LEAK; Path=/\r\nWWW-Authenticate: Basic realm=\"LEAK\"\r\n\r\n";
  const std::string masked =
      "[DravoEngineSocket] First 500 chars: HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nSet-Cookie: <redacted>";
  const std::string written =
      "[DravoEngineSocket] First 500 chars: HTTP/1.1 401 Unauthorized\\r\\nContent-Length: 0\\r\\nSet-Cookie: <redacted>";
  EXPECT_EQ(Log::redact(QString::fromStdString(line)).toStdString(), masked);

  CaptureLog capture;
  Log::setEnabled(true);
  platform::dlog(QString::fromStdString(line));
  platform::connectEngineLog();
  DRAVO_LOG(line);
  dravo::SetLogSink({});
  EXPECT_EQ(capture.lines.join('\n').toStdString(), written + "\n" + written);
  EXPECT_EQ(engineStderr(line), written + "\n");
}
