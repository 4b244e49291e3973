#include "sources/FastLinkAnalyzer.h"

#include "platform/FileNames.h"
#include "platform/Log.h"
#include "sources/HeaderProbe.h"
#include "sources/WebLinks.h"

#include <QRegularExpression>

#include <cmath>

namespace sources {
namespace {

int64_t limitMs(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  return static_cast<int64_t>(std::llround(seconds * 1000.0));
}

// A probe: one request; the statuses it accepts become a LinkInfo, the others an error.
Request probe(const QUrl& url, double timeout, HeaderProbe::Method method,
              FastLinkAnalyzer::ProbeCompletion completion) {
  auto* task = new Task<LinkInfo>(std::move(completion));
  const HeaderProbe request{url, method, QByteArray(kDesktopSafariUserAgent), limitMs(timeout)};
  task->follow(request.send([task, method](const Result<ResponseHead>& response) {
    if (!response.ok()) {
      task->answer(response.error());
      return;
    }
    const int status = response.value().status;
    const bool accepted = method == HeaderProbe::Method::head ? (status >= 200 && status <= 299)
                                                              : (status == 200 || status == 206);
    if (!accepted) {
      task->answer(SourceError{QString::fromLatin1(FastLinkAnalyzer::kErrorDomain), status,
                               QStringLiteral("HTTP ") + QString::number(status)});
      return;
    }
    task->answer(FastLinkAnalyzer::parseResponse(response.value()));
  }));
  return task->handle();
}

LinkAnalysisResult direct(const QUrl& analysed, const LinkInfo& info) {
  LinkAnalysisResult result;
  result.kind = LinkAnalysisResult::Kind::directDownload;
  result.url = info.finalURL.value_or(analysed);
  result.size = *info.contentLength;
  result.filename = info.filename;
  return result;
}

LinkAnalysisResult fallback(const QUrl& analysed, const QString& reason) {
  LinkAnalysisResult result;
  result.kind = LinkAnalysisResult::Kind::needsSafariFallback;
  result.url = analysed;
  result.reason = reason;
  return result;
}

bool hasUsableSize(const LinkInfo& info) { return info.contentLength && *info.contentLength >= 1; }

}  // namespace

Request FastLinkAnalyzer::analyze(const QUrl& url, double timeout, Completion completion) const {
  auto* task = new Task<LinkAnalysisResult>([completion = std::move(completion)](const Result<LinkAnalysisResult>& r) {
    if (completion) completion(r.value());
  });
  platform::dlog(QStringLiteral("⚡ Fast analysis: ") + url.toString());
  task->follow(probe(url, timeout, HeaderProbe::Method::head, [task, url, timeout](const Result<LinkInfo>& head) {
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
    task->follow(probe(url, timeout, HeaderProbe::Method::firstByte, [task, url](const Result<LinkInfo>& range) {
      if (!range.ok()) {
        platform::dlog(QStringLiteral("❌ GET Range failed: ") + range.error().description);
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

Request FastLinkAnalyzer::headProbe(const QUrl& url, double timeout, ProbeCompletion completion) const {
  return probe(url, timeout, HeaderProbe::Method::head, std::move(completion));
}

Request FastLinkAnalyzer::rangeProbe(const QUrl& url, double timeout, ProbeCompletion completion) const {
  return probe(url, timeout, HeaderProbe::Method::firstByte, std::move(completion));
}

LinkInfo FastLinkAnalyzer::parseResponse(const ResponseHead& response) {
  LinkInfo info;
  info.finalURL = response.url;
  if (const auto length = response.header("Content-Length")) info.contentLength = parseInteger(*length);
  const auto range = response.header("Content-Range");
  if (response.status == 206) {
    // A part's Content-Length is the part's; the file's size is only in Content-Range ("*": unknown).
    info.contentLength = range ? contentRangeTotal(*range) : std::nullopt;
  } else if (range) {
    if (const auto total = contentRangeTotal(*range)) info.contentLength = total;
  }
  if (const auto disposition = response.header("Content-Disposition")) {
    info.filename = filenameFromContentDisposition(*disposition);
  }
  if (!info.filename) info.filename = fileNameFromUrlPath(response.url);
  info.contentType = response.header("Content-Type");
  return info;
}

std::optional<QString> FastLinkAnalyzer::filenameFromContentDisposition(const QString& value) {
  static const QRegularExpression patterns[] = {
      QRegularExpression(QStringLiteral("filename\\*=UTF-8''([^;\\n]+)")),
      QRegularExpression(QStringLiteral("filename=\"([^\"]+)\"")),
      QRegularExpression(QStringLiteral("filename=([^;\\n]+)")),
  };
  for (const QRegularExpression& pattern : patterns) {
    const QRegularExpressionMatch match = pattern.match(value);
    if (!match.hasMatch()) continue;
    const QString captured = match.captured(1);
    QString name = percentDecoded(captured).value_or(captured);
    name.remove(QLatin1Char('"'));
    while (!name.isEmpty() && (name.front() == ' ' || name.front() == '\t')) name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == ' ' || name.back() == '\t')) name.chop(1);
    if (!name.isEmpty()) return platform::FileNames::sanitize(name);
  }
  return std::nullopt;
}

}  // namespace sources
