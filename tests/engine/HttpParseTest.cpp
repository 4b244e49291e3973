// Table tests of the pure HTTP helpers: URL splitting, redirects, header and status lines, request.
#include <gtest/gtest.h>

#include <utility>

#include "engine/DravoHttp.h"
#include "engine/DravoLog.h"

namespace dravo {
namespace {

struct UrlCase {
  const char* url;
  bool valid;
  const char* host;
  int port;
  const char* path;
  bool secure;
  const char* hostHeader;
};

TEST(ParseURLTest, SplitsSchemeHostPortAndTarget) {
  const UrlCase cases[] = {
      {"https://example.com", true, "example.com", 443, "/", true, "example.com"},
      {"example.com/file.bin", true, "example.com", 80, "/file.bin", false, "example.com"},
      // An explicit port is split from the host and kept in the Host header.
      {"http://example.com:8080/f.zip", true, "example.com", 8080, "/f.zip", false, "example.com:8080"},
      {"https://example.com:8443/a", true, "example.com", 8443, "/a", true, "example.com:8443"},
      {"https://example.com:443/a", true, "example.com", 443, "/a", true, "example.com"},
      {"http://127.0.0.1:80/a?x=1&y=2", true, "127.0.0.1", 80, "/a?x=1&y=2", false, "127.0.0.1"},
      {"HTTPS://Example.com/A", true, "Example.com", 443, "/A", true, "Example.com"},
      // The authority ends at a query too, and the fragment is never sent.
      {"http://h?x=1", true, "h", 80, "/?x=1", false, "h"},
      {"http://h/dir/file.zip#part", true, "h", 80, "/dir/file.zip", false, "h"},
      // Spaces, controls and non-ASCII bytes are percent-encoded in the target.
      {"http://h/a b\r\n.zip", true, "h", 80, "/a%20b%0D%0A.zip", false, "h"},
      {"http://h/caf\xC3\xA9.zip", true, "h", 80, "/caf%C3%A9.zip", false, "h"},
      // Invalid: bad ports, empty host, user information, another scheme, junk in the host.
      {"http://h:0/", false, "", 80, "", false, ""},
      {"http://h:65536/", false, "", 80, "", false, ""},
      {"http://h:80x/", false, "", 80, "", false, ""},
      {"http://h:/", false, "", 80, "", false, ""},
      {"http:///file", false, "", 80, "", false, ""},
      {"http://user:pw@h/file", false, "", 80, "", false, ""},
      {"ftp://h/file", false, "", 80, "", false, ""},
      {"http://h\r\nX-Evil: 1/file", false, "", 80, "", false, ""},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.url);
    DravoURL u = ParseURL(c.url);
    ASSERT_EQ(u.valid, c.valid);
    EXPECT_EQ(u.userInfo, std::string(c.url).find('@') != std::string::npos);
    if (!c.valid) continue;
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.path, c.path);
    EXPECT_EQ(u.secure, c.secure);
    EXPECT_EQ(u.hostHeader, c.hostHeader);
  }
}

TEST(ResolveRedirectURLTest, ResolvesAgainstTheAnsweringURL) {
  const struct {
    const char* base;
    const char* location;
    const char* expected;
  } cases[] = {
      {"http://h/dir/f.zip", "", "http://h/dir/f.zip"},
      {"http://h/dir/f.zip", "g.zip", "http://h/dir/g.zip"},
      {"http://h/dir/f.zip", "/x/g.zip", "http://h/x/g.zip"},
      {"http://h/dir/f.zip", "//other.org/g.zip", "http://other.org/g.zip"},
      {"https://h/dir/f.zip", "//other.org/g.zip", "https://other.org/g.zip"},
      {"http://h", "g.zip", "http://h/g.zip"},
      {"http://h:8080/dir/f.zip", "g.zip", "http://h:8080/dir/g.zip"},
      {"http://h:8080/dir/f.zip", "/g.zip", "http://h:8080/g.zip"},
      {"http://h/dir/f.zip", "https://cdn.example/f.zip", "https://cdn.example/f.zip"},
      {"http://h/dir/f.zip", "HTTP://cdn.example/f.zip", "HTTP://cdn.example/f.zip"},
      // The base's query and fragment take no part in finding its folder.
      {"http://h/dir/f.zip?next=/a/b", "g.zip?s=1", "http://h/dir/g.zip?s=1"},
      {"http://h/dir/f.zip?a=1", "?b=2", "http://h/dir/f.zip?b=2"},
      {"http://h/dir/f.zip#frag", "g.zip", "http://h/dir/g.zip"},
      // Without a scheme in the base there is nothing to resolve against.
      {"h/dir/f.zip", "g.zip", "g.zip"},
      {"h/dir/f.zip", "//x/g", "https://x/g"},
      // Dot segments are resolved away, never sent; the query keeps its dots and slashes.
      {"http://h/a/b/c/f.bin", "../../ok/f.bin", "http://h/a/ok/f.bin"},
      {"http://h/a/b/f.bin", "./g.bin?x=../y", "http://h/a/b/g.bin?x=../y"},
      {"http://h/a/f.bin", "../../../../g.bin", "http://h/g.bin"},
      {"http://h/a/f.bin", "/x/./y/../g.bin", "http://h/x/g.bin"},
      {"http://h/a/f.bin", "..", "http://h/"},
      {"http://h/a/f.bin", "http://o/p/../q", "http://o/q"},
      {"https://h/a/f.bin", "//o/./p/q/..", "https://o/p/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.location);
    EXPECT_EQ(ResolveRedirectURL(c.base, c.location), c.expected);
  }
}

TEST(UnsupportedSchemeTest, OnlyHttpAndHttpsAreFollowed) {
  const struct {
    const char* location;
    const char* scheme;  // nullptr: none to refuse
  } cases[] = {
      {"ftp://h/f", "ftp"},
      {"file:///etc/passwd", "file"},
      {"data:text/plain,hello", "data"},
      {"JavaScript:alert(1)", "javascript"},
      {"mailto:a@b", "mailto"},
      {"http://h/f", nullptr},
      {"HTTPS://h/f", nullptr},
      {"//h/f", nullptr},
      {"../f:g", nullptr},  // a colon after the first slash is part of a path
      {"f.bin?u=ftp://x", nullptr},
      {"./a:b", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    auto scheme = UnsupportedScheme(c.location);
    ASSERT_EQ(scheme.has_value(), c.scheme != nullptr);
    if (c.scheme) {
      EXPECT_EQ(*scheme, c.scheme);
    }
  }
}

// A user name can be a token as well as a password can: the whole user information goes.
TEST(RedactURLTest, UserInformationIsMaskedWhole) {
  EXPECT_EQ(RedactURL("http://user:secret@h/f"), "http://<redacted>@h/f");
  EXPECT_EQ(RedactURL("user:secret@h/f"), "<redacted>@h/f");
  EXPECT_EQ(RedactURL("https://u:p@ss@h:8443/f?x=@"), "https://<redacted>@h:8443/f?x=@");
  EXPECT_EQ(RedactURL("https://TOKEN@h/f"), "https://<redacted>@h/f");
  EXPECT_EQ(RedactURL("http://TOKEN:@h/f"), "http://<redacted>@h/f");
  EXPECT_EQ(RedactURL("http://h/f?a=b:c@d"), "http://h/f?a=b:c@d");
  EXPECT_EQ(RedactURLUserInfo("to http://a:pw@h/x and https://TOKEN@k, done"),
            "to http://<redacted>@h/x and https://<redacted>@k, done");
  EXPECT_EQ(RedactURLUserInfo("mail me@home: ok"), "mail me@home: ok");
  EXPECT_EQ(RedactURLUserInfo("to 'http://a:it's@h/x'"), "to 'http://<redacted>@h/x'");  // an apostrophe ends nothing
}

TEST(RedactQueryTest, QueriesNeverReachALogLine) {
  EXPECT_EQ(RedactQuery("/f?token=abc"), "/f?<redacted>");
  EXPECT_EQ(RedactQuery("/f?sig=1#part"), "/f?<redacted>#part");
  EXPECT_EQ(RedactQuery("/plain/file.zip"), "/plain/file.zip");
  const std::pair<const char*, const char*> cases[] = {
      {"Final URL: https://h/f?X-Amz-Signature=s3cr3t", "Final URL: https://h/f?<redacted>"},
      {"from http://a/x?k=1 to https://b/y?k=2#frag, done", "from http://a/x?<redacted> to https://b/y?<redacted>#frag, done"},
      {"\"http://h/a?t=1\" and a question? no", "\"http://h/a?<redacted>\" and a question? no"},
      {"http://h/a b?c", "http://h/a b?c"},  // the query mark is not part of the URL
      {"no url here?", "no url here?"},
      // An apostrophe ends neither the URL nor its query; a query already masked stays as it is.
      {"Received URL: dravolin://add?url=https%3A%2F%2Fh%2Ff&cookie=x'LEAK", "Received URL: dravolin://add?<redacted>"},
      {"'https://h/f?a=1'#top' ok", "'https://h/f?<redacted>#top' ok"},
      {"<https://h/f?<redacted>> and http://h/g?", "<https://h/f?<redacted>> and http://h/g?"},
      // A URL without an authority has its query too (the program's own scheme among them).
      {"Received URL event: dravolin:?url=https%3A%2F%2Fh%2Ff%3Faccess_token%3DSECRET",
       "Received URL event: dravolin:?<redacted>"},
      {"mailto:a@b.c?subject=SECRET and 12:30? no, status: ok?", "mailto:a@b.c?<redacted> and 12:30? no, status: ok?"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(RedactURLQueries(in), out) << in;
}

// The log's rules as a whole: a link's user information (a user name alone included) and the query
// of a relative reference in a logged header block never reach a line; masking twice changes nothing.
TEST(RedactLogLineTest, UserInformationAndReferenceQueriesNeverReachALine) {
  const std::pair<const char*, const char*> cases[] = {
      {"URL: https://LEAK@host/f", "URL: https://<redacted>@host/f"},
      {"refused http://LEAK:@host/f, ftp://anonymous@h/x", "refused http://<redacted>@host/f, ftp://<redacted>@h/x"},
      {"at https://u:p@ss@h:8443/f?x=@#@ now", "at https://<redacted>@h:8443/f?<redacted>#@ now"},
      {"Location: //LEAK@h.test/f", "Location: //<redacted>@h.test/f"},
      {"\"https://LEAK@h/f\" <http://LEAK@h/g>", "\"https://<redacted>@h/f\" <http://<redacted>@h/g>"},
      // Only an authority has user information: not an e-mail address, a URL without "//", a "//"
      // inside a path, nor an "@" after the authority's end (its first "/", "?" or "#").
      {"mail a@b.c, mailto:a@b.c, news:x@y, dir a//b@c, https://h/p/@x#@y and https://LEAK@h?u=1@x/f",
       "mail a@b.c, mailto:a@b.c, news:x@y, dir a//b@c, https://h/p/@x#@y and https://<redacted>@h?<redacted>"},
      // A redirect's header block: relative references have their queries masked too, whatever the
      // case of the header's name; the rest of the block reads as it was.
      {"[DravoEngineSocket] First 500 chars: HTTP/1.1 302 Found\r\n"
       "Location: /f/r.bin?X-Amz-Signature=LEAK&sig=LEAK\r\n"
       "LINK: </next?sig=LEAK>; rel=next, <../prev?sig=LEAK#p>; rel=\"prev\"; title=\"why?\"\r\n"
       "content-location: r.bin?sig=LEAK\r\nX-Note: what?\r\nContent-Length: 0\r\n\r\n",
       "[DravoEngineSocket] First 500 chars: HTTP/1.1 302 Found\r\n"
       "Location: /f/r.bin?<redacted>\r\n"
       "LINK: </next?<redacted>>; rel=next, <../prev?<redacted>#p>; rel=\"prev\"; title=\"why?\"\r\n"
       "content-location: r.bin?<redacted>\r\nX-Note: what?\r\nContent-Length: 0\r\n\r\n"},
      {"Location: https://LEAK@h/f?sig=LEAK", "Location: https://<redacted>@h/f?<redacted>"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(RedactLogLine(in), out) << in;
    EXPECT_EQ(RedactLogLine(out), out) << "masked twice: " << out;
  }
}

TEST(ValidatorTest, OnlyAQuotedStrongTagIsUsable) {
  EXPECT_EQ(StrongETag("\"5f-1\""), "\"5f-1\"");
  EXPECT_EQ(StrongETag("  \"x\" "), "\"x\"");
  EXPECT_EQ(StrongETag("W/\"5f-1\""), "");
  EXPECT_EQ(StrongETag("5f-1"), "");
  EXPECT_EQ(StrongETag(""), "");
}

TEST(HeadersMayFollowTest, OnlySameHostAndNeverDownToPlainHttp) {
  EXPECT_TRUE(HeadersMayFollow("http://h/a", "http://h/b"));
  EXPECT_TRUE(HeadersMayFollow("http://H:80/a", "https://h:8443/b"));
  EXPECT_FALSE(HeadersMayFollow("http://h/a", "http://other/b"));
  EXPECT_FALSE(HeadersMayFollow("https://h/a", "http://h/b"));
  EXPECT_FALSE(HeadersMayFollow("http://h/a", "ftp://h/b"));
}

TEST(ParseHeaderLineTest, LowerCasesNamesAndTrimsValues) {
  const struct {
    const char* line;
    bool ok;
    const char* name;
    const char* value;
  } cases[] = {
      {"Content-Type:text/html  \r", true, "content-type", "text/html"},
      {"Content-Length: 42\r", true, "content-length", "42"},
      {"X-Name : v\r", true, "x-name ", "v"},           // a space before the colon stays in the name
      {"X-Tab:\tv \r", true, "x-tab", "\tv"},           // leading tabs stay
      {"Location: http://h/a:b\r", true, "location", "http://h/a:b"},  // the first colon splits
      {"X-Empty:\r", true, "x-empty", ""},
      {"no colon here\r", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string name, value;
    ASSERT_EQ(ParseHeaderLine(c.line, name, value), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(value, c.value);
  }
}

TEST(ParseStatusLineTest, ReadsTheThreeDigitCode) {
  const struct {
    const char* line;
    int code;
  } cases[] = {
      {"HTTP/1.1 200 OK\r", 200},
      {"HTTP/1.1 206 Partial Content\r", 206},
      {"HTTP/1.0 404 Not Found", 404},
      {"HTTP/1.1 200\r", 200},  // no reason phrase: tolerated
      {"HTTP/1.1 200 \r", 200},
      {"HTTP/1.1 OK\r", 0},      // no code
      {"HTTP/1.1 abc OK\r", 0},
      {"HTTP/1.1 20 OK\r", 0},
      {"HTTP/1.1 2000 OK\r", 0},
      {"HTTP/1.1\r", 0},
      {"SSH-2.0-OpenSSH_9.2 200 x", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ParseStatusLine(c.line), c.code);
  }
}

TEST(ParseBodyFramingTest, ContentLengthContentRangeAndChunkSizes) {
  EXPECT_EQ(ParseContentLength("1048576"), 1048576);
  EXPECT_EQ(ParseContentLength("0"), 0);
  EXPECT_EQ(ParseContentLength("12abc"), 12);
  EXPECT_EQ(ParseContentLength("abc"), std::nullopt);
  EXPECT_EQ(ParseContentLength("-5"), std::nullopt);
  EXPECT_EQ(ParseContentLength("99999999999999999999"), std::nullopt);

  // Repeated Content-Length lines (or list members) must agree, or the body's end is unknown.
  const struct {
    std::vector<std::string> values;
    bool agree;
    std::optional<int64_t> length;
  } repeats[] = {
      {{}, true, std::nullopt},
      {{"42"}, true, 42},
      {{"abc"}, true, std::nullopt},  // a single value that is no number counts as missing
      {{"42", "42"}, true, 42},
      {{"42, 42"}, true, 42},
      {{"42", "21"}, false, std::nullopt},
      {{"42, 21"}, false, std::nullopt},
      {{"42", "abc"}, false, std::nullopt},
  };
  for (const auto& r : repeats) {
    std::optional<int64_t> length;
    EXPECT_EQ(CombineContentLengths(r.values, length), r.agree) << r.values.size();
    EXPECT_EQ(length, r.length);
  }

  auto r = ParseContentRange("bytes 100-199/1000");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->start, 100);
  EXPECT_EQ(r->end, 199);
  EXPECT_EQ(r->total, 1000);
  auto star = ParseContentRange("bytes 0-0/*");
  ASSERT_TRUE(star);
  EXPECT_EQ(star->total, -1);
  for (const char* bad : {"bytes */1000", "bytes 5-4/10", "bytes 0-10/10", "items 0-1/2", "bytes 0-1", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseContentRange(bad));
  }

  EXPECT_EQ(ParseChunkSizeLine("1a3f"), 0x1a3fu);
  EXPECT_EQ(ParseChunkSizeLine("FF;name=value"), 255u);
  EXPECT_EQ(ParseChunkSizeLine("0\r"), 0u);
  EXPECT_EQ(ParseChunkSizeLine(""), std::nullopt);
  EXPECT_EQ(ParseChunkSizeLine("xyz"), std::nullopt);
  EXPECT_EQ(ParseChunkSizeLine("1234567890abcdef0"), std::nullopt);
}

TEST(BuildRequestTest, WritesTheRequestByteForByte) {
  DravoDownloadConfig config;
  DravoURL url = ParseURL("http://h:8080/dir/f.zip?x=1");
  EXPECT_EQ(BuildRequest(url, config, -1, -1),
            "GET /dir/f.zip?x=1 HTTP/1.1\r\n"
            "Host: h:8080\r\n"
            "User-Agent: Dravolin/1.0\r\n"
            "Accept: */*\r\n"
            "Connection: keep-alive\r\n"
            "\r\n");

  config.userAgent = "UA";
  config.cookie = "a=1";
  config.referer = "http://r/";
  std::string ranged = BuildRequest(url, config, 100, 199);
  EXPECT_NE(ranged.find("Range: bytes=100-199\r\nCookie: a=1\r\nReferer: http://r/\r\n"), std::string::npos);
  EXPECT_NE(ranged.find("User-Agent: UA\r\n"), std::string::npos);
  // A range end of 0 (or less) asks for everything from the start.
  EXPECT_NE(BuildRequest(url, config, 0, 0).find("Range: bytes=0-\r\n"), std::string::npos);
  EXPECT_NE(BuildRequest(url, config, 5, -1).find("Range: bytes=5-\r\n"), std::string::npos);

  // If-Range goes with a range only, right after it.
  EXPECT_NE(BuildRequest(url, config, 100, 199, "\"e1\"").find("Range: bytes=100-199\r\nIf-Range: \"e1\"\r\n"),
            std::string::npos);
  EXPECT_EQ(BuildRequest(url, config, -1, -1, "\"e1\"").find("If-Range"), std::string::npos);
}

TEST(BuildRequestTest, HeaderValuesNeverBreakTheirLine) {
  DravoDownloadConfig config;
  config.userAgent = "UA\r\nX-Injected: 1";
  static const char kCookie[] = "a=1\r\n\r\nGET /evil HTTP/1.1\0x";
  config.cookie = std::string(kCookie, sizeof kCookie - 1);
  config.referer = "http://r/\nX-Other: 2";
  std::string request = BuildRequest(ParseURL("http://h/f"), config, -1, -1);
  // Exactly the lines we wrote, each ending in CR LF, and one blank line at the end.
  size_t lines = 0;
  for (size_t pos = 0; (pos = request.find("\r\n", pos)) != std::string::npos; pos += 2) ++lines;
  EXPECT_EQ(lines, 8u);  // request line, six headers, blank line
  EXPECT_EQ(request.find('\n'), request.find("\r\n") + 1);
  EXPECT_EQ(request.find(std::string(1, '\0')), std::string::npos);
  EXPECT_NE(request.find("User-Agent: UAX-Injected: 1\r\n"), std::string::npos);
  EXPECT_EQ(request.substr(request.size() - 4), "\r\n\r\n");
  EXPECT_EQ(request.find("\r\n\r\n"), request.size() - 4);
}

TEST(RequestPreviewForLogTest, MasksCookieAndQuery) {
  DravoDownloadConfig config;
  config.cookie = "session=secret";
  std::string preview = RequestPreviewForLog(BuildRequest(ParseURL("http://h/f?token=abc"), config, -1, -1), 500);
  EXPECT_EQ(preview.find("secret"), std::string::npos);
  EXPECT_EQ(preview.find("token=abc"), std::string::npos);
  EXPECT_NE(preview.find("GET /f?<redacted> HTTP/1.1\\r\\n"), std::string::npos);
  EXPECT_EQ(preview.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace dravo
