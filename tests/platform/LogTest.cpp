#include "engine/DravoLog.h"
#include "platform/Log.h"

#include <QStringList>

#include <gtest/gtest.h>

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
      {"Starting http://user:hunter2@host.example:8080/f.bin now",
       "Starting http://user:***@host.example:8080/f.bin now"},
      {"ftp://anonymous@host/x and mail a@b.c", "ftp://anonymous@host/x and mail a@b.c"},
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
  };
  for (const auto& c : cases) EXPECT_EQ(Log::redact(c.in).toStdString(), c.out) << c.in;

  CaptureLog capture;
  Log::setEnabled(true);
  platform::dlog("auth_token=zzz");
  EXPECT_EQ(capture.lines, QStringList{"auth_token=<redacted>"});
}
