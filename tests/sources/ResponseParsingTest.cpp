// The pure pieces of link analysis: header values, names and sizes, the mirror rewrite, site tests.
#include "SourcesTestSupport.h"
#include "model/SiteDomains.h"
#include "sources/FastLinkAnalyzer.h"
#include "sources/LinkResolver.h"
#include "sources/ResponseHead.h"
#include "sources/WebLinks.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using sources::FastLinkAnalyzer;
using sources::LinkResolver;
using sources::ResponseHead;

// An empty optional name, typed so it fits the QString fields of the case tables.
std::optional<QString> none() { return std::nullopt; }

// Builds a ResponseHead with no network; headers keep the order and spelling given, so case and
// duplicates reach the parser as written.
ResponseHead response(int status, const char* url, QList<QPair<QByteArray, QByteArray>> headers) {
  ResponseHead head;
  head.status = status;
  head.url = QUrl(QString::fromUtf8(url));
  head.headers = std::move(headers);
  return head;
}

// Only an optional single sign followed by ASCII digits parses: spaces, exponents, a bare sign or
// an empty string give no value, and one past INT64_MAX (…808) overflows to no value while
// INT64_MAX itself parses.
TEST(ResponseParsing, IntegersAreWholeDecimalNumbers) {
  const struct {
    const char* text;
    std::optional<qint64> value;
  } cases[] = {
      {"12345", 12345},  {"+7", 7},           {"-5", -5},          {"0", 0},
      {"", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt}, {"5a", std::nullopt},
      {"+-5", std::nullopt}, {"-", std::nullopt}, {"1e3", std::nullopt},
      {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sources::parseInteger(QString::fromUtf8(c.text)), c.value) << c.text;
}

// filename* wins over filename when its character set is known (first.zip), and an unknown set
// falls back to the plain form (KOI8-R gives plain.txt); bad or non-UTF-8 escapes keep the text as
// sent.
TEST(ResponseParsing, ContentDispositionNamesAreDecodedThenMadeSafe) {
  const struct {
    const char* value;
    std::optional<QString> name;
  } cases[] = {
      {"attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf", QString::fromUtf8("résumé.pdf")},
      {"attachment; filename=\"my file.zip\"", QStringLiteral("my file.zip")},
      {"attachment; filename=report.csv; size=10", QStringLiteral("report.csv")},
      // Parameter names and the character set in any case.
      {"attachment; FILENAME=\"upper.zip\"", QStringLiteral("upper.zip")},
      {"attachment; FileName*=utf-8''r%C3%A9sum%C3%A9%20final.pdf", QString::fromUtf8("résumé final.pdf")},
      {"attachment; filename*=iso-8859-1'en'caf%E9.txt", QString::fromUtf8("café.txt")},
      {"attachment; filename*=KOI8-R''x.txt; filename=plain.txt", QStringLiteral("plain.txt")},  // unknown set
      {"attachment; filename=\"semi;colon.zip\"; size=3", QStringLiteral("semi;colon.zip")},
      {"attachment; filename=\"es\\\"caped.zip\"", QStringLiteral("escaped.zip")},
      {"attachment; xfilename=\"no.zip\"", none()},
      {"attachment; filename=\"unclosed.zip", QStringLiteral("unclosed.zip")},  // bare form, quote removed
      {"attachment; filename*=UTF-8''first.zip; filename=\"second.zip\"", QStringLiteral("first.zip")},
      {"attachment; filename*=UTF-8''bad%zz.zip", QStringLiteral("bad%zz.zip")},  // undecodable: as sent
      {"attachment; filename*=UTF-8''%FF.bin", QStringLiteral("%FF.bin")},        // not UTF-8: as sent
      {"attachment; filename*=UTF-8''%22%20%22", none()},   // nothing left after quotes and spaces
      {"attachment; filename=\" \t padded.txt \t\"", QStringLiteral("padded.txt")},
      {"attachment; filename=\"../../etc/passwd\"", QStringLiteral("passwd")},
      {"attachment; filename=\"../\"", QStringLiteral("download")},
      {"attachment; filename=\"/\"", QStringLiteral("download")},
      {"attachment; filename=\"dir/inner.zip\"", QStringLiteral("inner.zip")},
      {"attachment; filename*=UTF-8''..%2F..%2Fevil.sh", QStringLiteral("evil.sh")},
      {"attachment; filename*=UTF-8''x%E2%80%A8y%E2%80%A9z.bin", QStringLiteral("xyz.bin")},  // line breaks
      {"attachment; filename*=UTF-8''%E2%80%8B.hidden", QStringLiteral("hidden")},  // zero-width space, then a dot
      {"inline", none()},
  };
  // Safety runs after decoding: only the last path part is kept (..%2F..%2Fevil.sh gives evil.sh),
  // line and paragraph separators and zero-width spaces are dropped, leading dots go (.hidden
  // gives hidden), and a name with nothing left becomes download, or no name when only quotes and
  // spaces remain.
  for (const auto& c : cases) {
    EXPECT_EQ(FastLinkAnalyzer::filenameFromContentDisposition(QString::fromUtf8(c.value)), c.name) << c.value;
  }
}

// A Content-Range total replaces Content-Length; on 206 the length alone is never a size, so an
// unknown total (*) or a missing range gives none. Without a usable disposition the name is the
// last decoded path segment, query and fragment dropped, a trailing slash ignored; root and empty
// paths give no name.
TEST(ResponseParsing, AnAnswerGivesSizeNameAndType) {
  const struct {
    const char* label;
    ResponseHead head;
    std::optional<qint64> length;
    std::optional<QString> name;
  } cases[] = {
      {"length", response(200, "http://h/a/file.iso", {{"Content-Length", "5000"}}), 5000, QStringLiteral("file.iso")},
      {"header names in any case", response(200, "http://h/f", {{"content-LENGTH", "42"}}), 42, QStringLiteral("f")},
      {"range total replaces the length", response(200, "http://h/f", {{"Content-Length", "1"}, {"Content-Range", "bytes 0-0/700"}}),
       700, QStringLiteral("f")},
      {"206 total", response(206, "http://h/f", {{"Content-Length", "1"}, {"Content-Range", "bytes 0-0/1048576"}}),
       1048576, QStringLiteral("f")},
      {"206 unknown total is no size", response(206, "http://h/f", {{"Content-Length", "1"}, {"Content-Range", "bytes 0-0/*"}}),
       std::nullopt, QStringLiteral("f")},
      {"206 without a range", response(206, "http://h/f", {{"Content-Length", "1"}}), std::nullopt, QStringLiteral("f")},
      {"negative length parses", response(200, "http://h/f", {{"Content-Length", "-5"}}), -5, QStringLiteral("f")},
      {"spaced length", response(200, "http://h/f", {{"Content-Length", "5 "}}), std::nullopt, QStringLiteral("f")},
      {"name from the disposition", response(200, "http://h/f.bin", {{"Content-Disposition", "attachment; filename=\"real.zip\""}}),
       std::nullopt, QStringLiteral("real.zip")},
      {"parameter name in any case",
       response(200, "http://h/f.bin", {{"Content-Disposition", "attachment; FILENAME=x"}}), std::nullopt, QStringLiteral("x")},
      {"unusable disposition: name from the URL",
       response(200, "http://h/f.bin", {{"Content-Disposition", "attachment; name=x"}}), std::nullopt, QStringLiteral("f.bin")},
      {"decoded URL name without query", response(200, "http://h/a%20b.zip?x=1#y", {}), std::nullopt, QStringLiteral("a b.zip")},
      {"trailing slash", response(200, "http://h/files/dir/", {}), std::nullopt, QStringLiteral("dir")},
      {"root path", response(200, "http://h/", {}), std::nullopt, none()},
      {"empty path", response(200, "http://h", {}), std::nullopt, none()},
  };
  // In each case finalURL is the head's own url, since parsing follows no redirects.
  for (const auto& c : cases) {
    const sources::LinkInfo info = FastLinkAnalyzer::parseResponse(c.head);
    EXPECT_EQ(info.finalURL, c.head.url) << c.label;
    // Content-Length -5 comes through here as -5, unlike the resolver below, which treats it as no
    // size.
    EXPECT_EQ(info.contentLength, c.length) << c.label;
    EXPECT_EQ(info.filename, c.name) << c.label;
  }
  // Content-Type is kept verbatim, case and parameters included; without the header there is no
  // type.
  const auto typed = FastLinkAnalyzer::parseResponse(response(200, "http://h/f", {{"Content-Type", "Application/X-Pkg; q=1"}}));
  EXPECT_EQ(typed.contentType, QStringLiteral("Application/X-Pkg; q=1"));
  EXPECT_EQ(FastLinkAnalyzer::parseResponse(response(200, "http://h/f", {})).contentType, none());
}

// The resolver splits the two sizes: contentLengthFromResponse reports the header even on 206 (1),
// while sizeFromRangeResponse takes the range total on 206 and the length otherwise; negatives
// give neither. A lone quote names nothing, so the name falls back to the URL.
TEST(ResponseParsing, ResolverReadsNamesAndSizes) {
  const struct {
    const char* label;
    ResponseHead head;
    std::optional<QString> name;
    std::optional<qint64> length;  // contentLengthFromResponse
    std::optional<qint64> size;    // sizeFromRangeResponse
  } cases[] = {
      {"any case of the parameter, quotes removed",
       response(200, "http://h/f", {{"Content-Disposition", "attachment; FileName=\"my file.zip\""}, {"Content-Length", "10"}}),
       QStringLiteral("my file.zip"), 10, 10},
      {"a lone quote names nothing: name from the URL",
       response(200, "http://h/f", {{"Content-Disposition", "attachment; filename=\""}}), QStringLiteral("f"), std::nullopt,
       std::nullopt},
      {"extended form", response(200, "http://h/url.zip", {{"Content-Disposition", "attachment; filename*=UTF-8''x.zip"}}),
       QStringLiteral("x.zip"), std::nullopt, std::nullopt},
      {"path in the name", response(200, "http://h/f", {{"Content-Disposition", "attachment;filename=../up.sh;"}}),
       QStringLiteral("up.sh"), std::nullopt, std::nullopt},
      {"206 total", response(206, "http://h/f", {{"Content-Length", "1"}, {"Content-Range", "bytes 0-0/2048"}}),
       QStringLiteral("f"), 1, 2048},
      {"206 unknown total", response(206, "http://h/f", {{"Content-Length", "1"}, {"Content-Range", "bytes 0-0/*"}}),
       QStringLiteral("f"), 1, std::nullopt},
      {"range ignored", response(200, "http://h/f", {{"Content-Length", "5000"}}), QStringLiteral("f"), 5000, 5000},
      {"negative is no size", response(200, "http://h/f", {{"Content-Length", "-5"}}), QStringLiteral("f"), std::nullopt,
       std::nullopt},
      {"root path, no name", response(404, "http://h/", {}), none(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LinkResolver::filenameFromResponse(c.head), c.name) << c.label;
    EXPECT_EQ(LinkResolver::contentLengthFromResponse(c.head), c.length) << c.label;
    EXPECT_EQ(LinkResolver::sizeFromRangeResponse(c.head), c.size) << c.label;
  }
}

// /projects/<name>/files/<path>/download maps to /project/<name>/<path> on the downloads host,
// dropping the trailing download; files/latest/download keeps it and the query, and a bare project
// page maps to /project/<name>/. Other paths such as /p/app/wiki give nothing.
TEST(ResponseParsing, ProjectPagesAreRewrittenToTheMirror) {
  const struct {
    const char* page;
    const char* mirror;  // "" : nothing to rewrite
  } cases[] = {
      {"https://sourceforge.net/projects/app/files/app.dmg/download", "https://downloads.sourceforge.net/project/app/app.dmg"},
      {"https://sourceforge.net/projects/app/files/latest/download?use_mirror=auto",
       "https://downloads.sourceforge.net/project/app/latest/download?use_mirror=auto"},
      {"https://sourceforge.net/projects/tool/files/2.0/tool-2.0.zip/download",
       "https://downloads.sourceforge.net/project/tool/2.0/tool-2.0.zip"},
      {"https://sourceforge.net/projects/app/", "https://downloads.sourceforge.net/project/app/"},
      {"https://sourceforge.net/p/app/wiki", ""},
  };
  for (const auto& c : cases) {
    const auto rewritten = LinkResolver::sourceForgeMirrorUrl(QUrl(QString::fromUtf8(c.page)));
    // An empty mirror string marks a case where no rewrite is expected.
    if (*c.mirror == '\0') {
      EXPECT_FALSE(rewritten) << c.page;
    } else {
      ASSERT_TRUE(rewritten) << c.page;
      // Compared in the fully encoded form so escapes match character for character.
      EXPECT_EQ(rewritten->toString(QUrl::FullyEncoded), QString::fromUtf8(c.mirror)) << c.page;
    }
  }
}

TEST(ResponseParsing, SitesAreRecognisedByTheirParsedHost) {
  const model::SiteDomains sites;  // the program's own names
  const struct {
    const char* url;
    bool project, fileHost, fileServer;
  } cases[] = {
      {"https://sourceforge.net/projects/x", true, false, false},
      {"https://downloads.SourceForge.net/project/x", true, false, false},
      {"https://notsourceforge.net/projects/x", false, false, false},
      {"https://sourceforge.net.evil.example/projects/x", false, false, false},
      {"https://evil.example/?u=sourceforge.net", false, false, false},
      {"https://akirabox.com/abc/download/", false, true, false},
      {"https://www.akirabox.com/abc", false, true, false},
      {"https://akirabox.to/abc", false, true, true},  // the second name passes the file-server test
      {"https://s3.akirabox.to/file.zip", false, true, true},
      {"https://akirabox.to.evil.example/file.zip", false, false, false},
      {"https://xakirabox.to/file.zip", false, false, false},
      {"file:///akirabox.to/x", false, false, false},
  };
  for (const auto& c : cases) {
    const QUrl url(QString::fromUtf8(c.url));
    EXPECT_EQ(sites.isProjectHost(url), c.project) << c.url;
    EXPECT_EQ(sites.isFileHost(url), c.fileHost) << c.url;
    EXPECT_EQ(sites.isFileServer(url), c.fileServer) << c.url;
  }
  // Matched by host, not by the name appearing in the path.
  EXPECT_TRUE(LinkResolver::isAkiraboxURL(QUrl("https://akirabox.com/x")));
  EXPECT_FALSE(LinkResolver::isAkiraboxURL(QUrl("https://example.com/akirabox.com/x")));
}

}  // namespace
