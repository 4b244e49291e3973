/*
 * Learns a link's size, final URL and file name from response headers alone. analyze() first sends
 * a HEAD probe; if HEAD fails, it tries the ranged GET probe. Either success becomes a
 * direct-download result only when the length is positive; otherwise the result asks for the
 * fallback path and gives a reason. Each probe is a Task following its request, and the outer
 * analyze task follows both probes, so the returned Request stands for the whole chain.
 * parseResponse() and filenameFromContentDisposition() turn a response head into a LinkInfo: the
 * size comes from Content-Length or Content-Range, the name from Content-Disposition or else the
 * URL path.
 */
#include "sources/FastLinkAnalyzer.h"

#include "platform/FileNames.h"
#include "platform/Log.h"
#include "sources/HeaderProbe.h"
#include "sources/WebLinks.h"

#include <cmath>

namespace sources {
namespace {

int64_t limitMs(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  return static_cast<int64_t>(std::llround(seconds * 1000.0));
}

// A probe: one request; the statuses it accepts become a LinkInfo, the others an error.
Request probe(const QUrl& url, const RequestHeaders& headers, double timeout, HeaderProbe::Method method,
              FastLinkAnalyzer::ProbeCompletion completion) {
  auto* task = new Task<LinkInfo>(std::move(completion));
  const HeaderProbe request{url, method, QByteArray(kDesktopSafariUserAgent), limitMs(timeout), headers};
  task->follow(request.send([task, method](const Result<ResponseHead>& response) {
    if (!response.ok()) {
      task->answer(response.error());
      return;
    }
    const int status = response.value().status;
    // HEAD takes any 2xx. The ranged GET takes only 200 (the range was ignored) or 206 (a part).
    // For example, 204 passes HEAD but fails GET.
    const bool accepted = method == HeaderProbe::Method::head ? (status >= 200 && status <= 299)
                                                              : (status == 200 || status == 206);
    if (!accepted) {
      // A rejected status becomes an error in this domain with the status as its code; for
      // example, 404 reads "HTTP 404".
      task->answer(SourceError{QString::fromLatin1(FastLinkAnalyzer::kErrorDomain), status,
                               QStringLiteral("HTTP ") + QString::number(status)});
      return;
    }
    task->answer(FastLinkAnalyzer::parseResponse(response.value()));
  }));
  return task->handle();
}

// contentLength is dereferenced, so callers pass only infos that passed hasUsableSize. The
// result's URL is the response's final URL when one is known.
LinkAnalysisResult direct(const QUrl& analysed, const LinkInfo& info) {
  LinkAnalysisResult result;
  result.kind = LinkAnalysisResult::Kind::directDownload;
  result.url = info.finalURL.value_or(analysed);
  result.size = *info.contentLength;
  result.filename = info.filename;
  return result;
}

// The fallback always carries the analysed URL, not any redirect target.
LinkAnalysisResult fallback(const QUrl& analysed, const QString& reason) {
  LinkAnalysisResult result;
  result.kind = LinkAnalysisResult::Kind::needsSafariFallback;
  result.url = analysed;
  result.reason = reason;
  return result;
}

// A length of 0 counts as unusable, so a zero-byte answer leads to the fallback.
bool hasUsableSize(const LinkInfo& info) { return info.contentLength && *info.contentLength >= 1; }

}  // namespace

Request FastLinkAnalyzer::analyze(const QUrl& url, double timeout, Completion completion) const {
  return analyze(url, RequestHeaders{}, timeout, std::move(completion));
}

Request FastLinkAnalyzer::analyze(const QUrl& url, const RequestHeaders& headers, double timeout,
                                  Completion completion) const {
  // Every answer this function gives is a result value, including network failures, so the
  // completion reads r.value() for each of them.
  auto* task = new Task<LinkAnalysisResult>([completion = std::move(completion)](const Result<LinkAnalysisResult>& r) {
    if (completion) completion(r.value());
  });
  platform::dlog(QStringLiteral("⚡ Fast analysis: ") + url.toString(QUrl::FullyEncoded));
  // A successful HEAD without a usable size goes straight to the fallback. Only a failed HEAD (a
  // network error or a non-2xx status) moves on to the ranged GET.
  task->follow(probe(url, headers, timeout, HeaderProbe::Method::head, [task, url, headers, timeout](const Result<LinkInfo>& head) {
    if (head.ok()) {
      if (!hasUsableSize(head.value())) {
        platform::dlog(QStringLiteral("⚠️ HEAD gave no usable Content-Length"));
        task->answer(fallback(url, QStringLiteral("No Content-Length header found")));
      } else {
        platform::dlog(QStringLiteral("✅ HEAD: ") + QString::number(*head.value().contentLength) + " bytes");
        task->answer(direct(url, head.value()));
      }
      return;
    }
    platform::dlog(QStringLiteral("⚠️ HEAD failed (") + head.error().description + QStringLiteral("), trying GET Range"));
    // The outer task follows this second request as well, so its handle covers the GET too.
    task->follow(probe(url, headers, timeout, HeaderProbe::Method::firstByte, [task, url](const Result<LinkInfo>& range) {
      if (!range.ok()) {
        platform::dlog(QStringLiteral("❌ GET Range failed: ") + range.error().description);
        // The fallback reason tells a network failure apart from a missing size.
        task->answer(fallback(url, QStringLiteral("Network error: ") + range.error().description));
      } else if (!hasUsableSize(range.value())) {
        platform::dlog(QStringLiteral("⚠️ GET Range gave no usable size"));
        task->answer(fallback(url, QStringLiteral("No Content-Length in HEAD or GET Range")));
      } else {
        platform::dlog(QStringLiteral("✅ GET Range: ") + QString::number(*range.value().contentLength) + " bytes");
        task->answer(direct(url, range.value()));
      }
    }));
  }));
  return task->handle();
}

// These single probes skip analyze's fallback chain and report errors as they come.
Request FastLinkAnalyzer::headProbe(const QUrl& url, const RequestHeaders& headers, double timeout,
                                    ProbeCompletion completion) const {
  return probe(url, headers, timeout, HeaderProbe::Method::head, std::move(completion));
}

Request FastLinkAnalyzer::rangeProbe(const QUrl& url, const RequestHeaders& headers, double timeout,
                                     ProbeCompletion completion) const {
  return probe(url, headers, timeout, HeaderProbe::Method::firstByte, std::move(completion));
}

LinkInfo FastLinkAnalyzer::parseResponse(const ResponseHead& response) {
  LinkInfo info;
  info.finalURL = response.url;
  if (const auto length = response.header("Content-Length")) info.contentLength = parseInteger(*length);
  const auto range = response.header("Content-Range");
  // For a status other than 206, a readable Content-Range total overrides Content-Length, and an
  // unreadable one leaves Content-Length in place.
  if (response.status == 206) {
    // A part's Content-Length is the part's; the file's size is only in Content-Range ("*": unknown).
    info.contentLength = range ? contentRangeTotal(*range) : std::nullopt;
  } else if (range) {
    if (const auto total = contentRangeTotal(*range)) info.contentLength = total;
  }
  if (const auto disposition = response.header("Content-Disposition")) {
    info.filename = filenameFromContentDisposition(*disposition);
  }
  // With no usable Content-Disposition name, the last part of the final URL's path is used.
  if (!info.filename) info.filename = fileNameFromUrlPath(response.url);
  info.contentType = response.header("Content-Type");
  return info;
}

std::optional<QString> FastLinkAnalyzer::filenameFromContentDisposition(const QString& value) {
  // The parameters after the disposition type, split at the semicolons outside quoted strings.
  QStringList parameters;
  QString piece;
  bool quoted = false;
  // A semicolon inside quotes does not split. A backslash inside quotes copies itself and the next
  // character, so an escaped quote does not end the quoted text. For example, attachment;
  // filename="a;b.txt" yields one parameter.
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c == QLatin1Char('"')) quoted = !quoted;
    if (c == QLatin1Char('\\') && quoted && i + 1 < value.size()) {
      piece += c;
      piece += value[++i];
      continue;
    }
    if (c == QLatin1Char(';') && !quoted) {
      parameters << piece;
      piece.clear();
      continue;
    }
    piece += c;
  }
  parameters << piece;
  // This drops the disposition type; a value without semicolons leaves no parameters and so gives
  // no name.
  parameters.removeFirst();

  // Parameter names and the character set are matched without regard to case; the extended form
  // ("filename*", percent-encoded in its character set) goes before the plain one.
  std::optional<QString> extended, plain;
  for (const QString& parameter : parameters) {
    const qsizetype equals = parameter.indexOf(QLatin1Char('='));
    if (equals < 0) continue;
    const QString name = parameter.left(equals).trimmed();
    QString text = parameter.mid(equals + 1).trimmed();
    // Only the first filename* with a readable charset is taken. For example,
    // UTF-8''report%20final.pdf has its charset end at 5 and its language end at 6, and decodes to
    // "report final.pdf".
    if (!extended && name.compare(QLatin1String("filename*"), Qt::CaseInsensitive) == 0) {
      const qsizetype charsetEnd = text.indexOf(QLatin1Char('\''));
      const qsizetype languageEnd = charsetEnd < 0 ? -1 : text.indexOf(QLatin1Char('\''), charsetEnd + 1);
      // Without both apostrophes the parameter is skipped. A charset other than the two below
      // leaves extended unset, so a later filename* can still set it.
      if (languageEnd < 0) continue;
      const QString charset = text.left(charsetEnd);
      const QString encoded = text.mid(languageEnd + 1);
      if (charset.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0) {
        extended = percentDecoded(encoded).value_or(encoded);  // undecodable: as sent
      } else if (charset.compare(QLatin1String("ISO-8859-1"), Qt::CaseInsensitive) == 0) {
        extended = QString::fromLatin1(QByteArray::fromPercentEncoding(encoded.toLatin1()));
      }
    } else if (!plain && name.compare(QLatin1String("filename"), Qt::CaseInsensitive) == 0) {
      // The loop starts after the opening quote, and the closing quote is chopped, so "a\"b.txt"
      // becomes a"b.txt before the quote removal below.
      if (text.startsWith(QLatin1Char('"'))) {
        // A quoted string: its backslashes stand before the character they quote.
        QString unquoted;
        for (qsizetype i = 1; i < text.size(); ++i) {
          if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) ++i;
          unquoted += text[i];
        }
        if (unquoted.endsWith(QLatin1Char('"'))) unquoted.chop(1);
        text = unquoted;
      }
      plain = text;
    }
  }
  // The extended name wins. A candidate that turns out empty after cleaning falls through to the
  // plain one; for example, UTF-8''%20 decodes to a blank and lets filename="a.txt" win.
  for (const std::optional<QString>& candidate : {extended, plain}) {
    if (!candidate) continue;
    QString name = *candidate;
    // Every double quote is removed, not only the outer ones, and then only spaces and tabs are
    // trimmed from each end.
    name.remove(QLatin1Char('"'));
    while (!name.isEmpty() && (name.front() == ' ' || name.front() == '\t')) name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == ' ' || name.back() == '\t')) name.chop(1);
    if (!name.isEmpty()) return platform::FileNames::sanitize(name);
  }
  return std::nullopt;
}

}  // namespace sources
