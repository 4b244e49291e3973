/*
 * Resolves a web link to its final URL, file name and size, trying strategies in turn. The fast
 * analysis runs first within fastAnalysisMs; a direct download answers at once, otherwise the host
 * picks the next step: a project host is rewritten to its mirror, a file host goes through the
 * wrapper page resolver, anything else gets a HEAD probe with GET fallbacks. Each step makes its
 * own Task, ties its sub-requests to it with follow, and forwards the final result outward;
 * callbacks capture a copy of the resolver rather than the resolver itself. Every ResolvedLink
 * names the Step credited with it.
 */
#include "sources/LinkResolver.h"

#include "model/SiteDomains.h"
#include "model/URLParts.h"
#include "platform/Log.h"
#include "sources/HeaderProbe.h"
#include "sources/WebLinks.h"
#include "sources/WrapperPageResolver.h"

namespace sources {
namespace {

using Step = ResolvedLink::Step;

// A size is never negative.
std::optional<qint64> asSize(std::optional<qint64> value) {
  // Parsed values below zero, such as "-1", become unknown.
  if (value && *value < 0) return std::nullopt;
  return value;
}

// What one answer tells of the link (the requested URL when the answer names none).
ResolvedLink linkFrom(const QUrl& requested, const ResponseHead& answer, const char* method,
                      std::optional<qint64> size) {
  platform::dlog(QStringLiteral("✅ ") + QLatin1String(method) + QLatin1Char(' ') + QString::number(answer.status) +
                 QStringLiteral(": size ") + QString::number(size.value_or(-1)));
  // The answer's URL is where the last redirect led; the step is generic here and relabelled by
  // creditedTo where another strategy ran.
  return ResolvedLink{answer.url.isEmpty() ? requested : answer.url, LinkResolver::filenameFromResponse(answer), size,
                      Step::generic};
}

// The same answer, credited to another strategy.
LinkResolver::Completion creditedTo(Step step, LinkResolver::Completion completion) {
  // Errors pass through as they are; only successful links get the step.
  return [step, completion = std::move(completion)](const Result<ResolvedLink>& result) {
    if (!result.ok()) {
      completion(result);
      return;
    }
    ResolvedLink link = result.value();
    link.step = step;
    completion(link);
  };
}

SourceError resolverError(const QString& description) {
  return {QString::fromLatin1(LinkResolver::kErrorDomain), -1, description};
}

}  // namespace

LinkResolver::LinkResolver(WrapperPageResolver* wrapper) : LinkResolver(wrapper, Limits{}) {}

LinkResolver::LinkResolver(WrapperPageResolver* wrapper, Limits limits) : wrapper_(wrapper), limits_(limits) {}

Request LinkResolver::resolve(const QUrl& url, Completion completion) const {
  return resolve(url, RequestHeaders{}, std::move(completion));
}

Request LinkResolver::resolve(const QUrl& url, const RequestHeaders& headers, Completion completion) const {
  auto* task = new Task<ResolvedLink>(std::move(completion));
  platform::dlog(QStringLiteral("🔗 Resolving: ") + url.toString(QUrl::FullyEncoded));
  // Other schemes get an error without any network request.
  if (!model::isWebURL(url)) {
    platform::dlog(QStringLiteral("🚫 Not an http or https link: ") + url.toString(QUrl::FullyEncoded));
    task->answerSoon(resolverError(QStringLiteral("Only http and https links are supported")));
    return task->handle();
  }
  const LinkResolver self = *this;
  // Milliseconds to seconds: 5000 becomes 5.0, which bounds each of the analyzer's two requests
  // separately.
  const double fastLimit = static_cast<double>(limits_.fastAnalysisMs) / 1000.0;
  // The analysis never fails, so its error kind only adds its description to the log before the
  // fallback strategies run.
  task->follow(analyzer_.analyze(url, headers, fastLimit, [task, self, url, headers](const LinkAnalysisResult& analysis) {
    if (analysis.kind == LinkAnalysisResult::Kind::directDownload) {
      platform::dlog(QStringLiteral("✅ Fast analysis answered: ") + QString::number(analysis.size) + " bytes");
      task->answer(ResolvedLink{analysis.url, analysis.filename, analysis.size, Step::fastAnalysis});
      return;
    }
    platform::dlog(QStringLiteral("⚠️ Fast analysis gave no size: ") +
                   (analysis.kind == LinkAnalysisResult::Kind::error ? analysis.error.description : analysis.reason));
    const auto forward = [task](const Result<ResolvedLink>& result) { task->answer(result); };
    // Project hosts are checked before file hosts; a URL matching both takes the mirror route.
    if (model::SiteDomains::current().isProjectHost(url)) {
      platform::dlog(QStringLiteral("🔀 Strategy: project mirror"));
      task->follow(self.resolveSourceForge(url, headers, forward));
    } else if (isAkiraboxURL(url)) {
      platform::dlog(QStringLiteral("🔀 Strategy: wrapper page"));
      task->follow(self.resolveAkirabox(url, headers, forward));
    } else {
      platform::dlog(QStringLiteral("🔀 Strategy: generic"));
      task->follow(self.resolveWithHead(url, kDesktopSafariUserAgent, headers, forward));
    }
  }));
  return task->handle();
}

Request LinkResolver::resolveSourceForge(const QUrl& url, const RequestHeaders& headers, Completion completion) const {
  Completion credited = creditedTo(Step::projectMirror, std::move(completion));
  // A URL without "/projects/" is probed as it stands, yet still credited to the project mirror.
  const std::optional<QUrl> mirror = sourceForgeMirrorUrl(url);
  if (!mirror) {
    platform::dlog(QStringLiteral("⚠️ No project path to rewrite, resolving as it stands"));
    return resolveWithHead(url, kDesktopSafariUserAgent, headers, std::move(credited));
  }
  platform::dlog(QStringLiteral("🔁 Project mirror: ") + mirror->toString(QUrl::FullyEncoded));
  return resolveWithHead(*mirror, kMirrorUserAgent, headers, std::move(credited));
}

Request LinkResolver::resolveAkirabox(const QUrl& url, const RequestHeaders& headers, Completion completion) const {
  auto* task = new Task<ResolvedLink>(std::move(completion));
  // The resolver passed at construction is preferred, else WrapperPageResolver::installed(); with
  // neither, the link fails.
  WrapperPageResolver* wrapper = wrapper_ ? wrapper_ : WrapperPageResolver::installed();
  if (!wrapper) {
    task->answerSoon(SourceError{QStringLiteral("WrapperPageResolver"), -1,
                                 QStringLiteral("Page resolution is not available")});
    return task->handle();
  }
  const LinkResolver self = *this;
  task->follow(wrapper->resolve(url, [task, self, headers](const Result<QUrl>& page) {
    if (!page.ok()) {
      platform::dlog(QStringLiteral("❌ Wrapper page not resolved: ") + page.error().description);
      task->answer(page.error());
      return;
    }
    const QUrl finalUrl = page.value();
    // Once the page has named a final URL the strategy succeeds: if that URL cannot be probed, it
    // is still answered, with no name and no size.
    task->follow(self.resolveWithHead(finalUrl, kDesktopSafariUserAgent, headers,
                                      [task, finalUrl](const Result<ResolvedLink>& result) {
      if (result.ok()) {
        ResolvedLink link = result.value();
        link.step = Step::wrapperPage;
        task->answer(link);
      } else {
        platform::dlog(QStringLiteral("⚠️ Final URL not reachable, using it as it stands: ") +
                       result.error().description);
        task->answer(ResolvedLink{finalUrl, std::nullopt, std::nullopt, Step::wrapperPage});
      }
    }));
  }));
  return task->handle();
}

Request LinkResolver::resolveWithHead(const QUrl& url, const QByteArray& userAgent, const RequestHeaders& headers,
                                      Completion completion) const {
  auto* task = new Task<ResolvedLink>(std::move(completion));
  const LinkResolver self = *this;
  const auto forward = [task](const Result<ResolvedLink>& result) { task->answer(result); };
  // requestMs limits the whole exchange, redirects included, for this HEAD and separately for each
  // GET it may lead to.
  const HeaderProbe head{url, HeaderProbe::Method::head, userAgent, limits_.requestMs, headers};
  task->follow(head.send([task, self, url, userAgent, headers, forward](const Result<ResponseHead>& response) {
    // A HEAD that fails outright (network error, time limit, refused redirect) gets one GET.
    if (!response.ok()) {
      platform::dlog(QStringLiteral("⚠️ HEAD failed (") + response.error().description + QStringLiteral("), trying GET"));
      task->follow(self.resolveWithRangeRequest(url, userAgent, headers, forward));
      return;
    }
    const ResponseHead& answer = response.value();
    // Only 403 and 405 switch to GET; any other status, even 404 or 500, is answered as a link,
    // with that answer's Content-Length as the size.
    if (answer.status == 403 || answer.status == 405) {
      platform::dlog(QStringLiteral("⚠️ HEAD answered ") + QString::number(answer.status) + QStringLiteral(", trying GET"));
      // A failed GET gets one more try; only its error is reported.
      task->follow(self.resolveWithRangeRequest(url, userAgent, headers, [task, self, url, userAgent, headers, forward](
                                                                             const Result<ResolvedLink>& first) {
        if (first.ok()) {
          task->answer(first);
        } else {
          task->follow(self.resolveWithRangeRequest(url, userAgent, headers, forward));
        }
      }));
      return;
    }
    task->answer(linkFrom(url, answer, "HEAD", contentLengthFromResponse(answer)));
  }));
  return task->handle();
}

Request LinkResolver::resolveWithRangeRequest(const QUrl& url, const QByteArray& userAgent,
                                              const RequestHeaders& headers, Completion completion) const {
  auto* task = new Task<ResolvedLink>(std::move(completion));
  const HeaderProbe get{url, HeaderProbe::Method::firstByte, userAgent, limits_.requestMs, headers};
  // No retry here: a failed GET is reported as the strategy's error.
  task->follow(get.send([task, url](const Result<ResponseHead>& response) {
    if (!response.ok()) {
      platform::dlog(QStringLiteral("❌ GET failed: ") + response.error().description);
      task->answer(response.error());
      return;
    }
    const ResponseHead& answer = response.value();
    task->answer(linkFrom(url, answer, "GET", sizeFromRangeResponse(answer)));
  }));
  return task->handle();
}

std::optional<QString> LinkResolver::filenameFromResponse(const ResponseHead& response) {
  // Shares the fast analysis's parsing, so both name files the same way.
  return FastLinkAnalyzer::parseResponse(response).filename;
}

// Only a name that differs from the one the URL's own path gives counts as the server's; with no
// name at all, false.
bool ResolvedLink::namedByServer() const { return fileName && fileName != fileNameFromUrlPath(url); }

std::optional<qint64> LinkResolver::contentLengthFromResponse(const ResponseHead& response) {
  const auto length = response.header("Content-Length");
  // A missing, unparsable or negative Content-Length gives no size.
  return length ? asSize(parseInteger(*length)) : std::nullopt;
}

std::optional<qint64> LinkResolver::sizeFromRangeResponse(const ResponseHead& response) {
  const auto range = response.header("Content-Range");
  const std::optional<qint64> total = range ? asSize(contentRangeTotal(*range)) : std::nullopt;
  // A part's Content-Length is the part's size, so a 206 tells the file's size only in its range.
  if (response.status == 206 || total) return total;
  return contentLengthFromResponse(response);
}

bool LinkResolver::isAkiraboxURL(const QUrl& url) { return model::SiteDomains::current().isFileHost(url); }

std::optional<QUrl> LinkResolver::sourceForgeMirrorUrl(const QUrl& url) {
  const QString text = url.toString(QUrl::FullyEncoded);
  static const QString marker = QStringLiteral("/projects/");
  const qsizetype at = text.indexOf(marker);
  if (at < 0) return std::nullopt;
  QStringList pieces = text.mid(at + marker.size()).split(QLatin1Char('/'));
  pieces.removeOne(QStringLiteral("files"));
  const qsizetype last = pieces.lastIndexOf(QStringLiteral("download"));
  if (last >= 0) pieces.removeAt(last);
  // Parsed strictly; a result that isWebURL rejects gives nothing.
  const QUrl mirror(QStringLiteral("https://") + model::SiteDomains::current().projectMirror +
                        QStringLiteral("/project/") + pieces.join(QLatin1Char('/')),
                    QUrl::StrictMode);
  if (!model::isWebURL(mirror)) return std::nullopt;
  return mirror;
}

QString LinkResolver::stepName(Step step) {
  switch (step) {
    case Step::fastAnalysis: return QStringLiteral("fast analysis");
    case Step::projectMirror: return QStringLiteral("project mirror");
    case Step::wrapperPage: return QStringLiteral("wrapper page");
    case Step::generic: return QStringLiteral("generic");
  }
  // Reached only for a value outside the four named steps.
  return QString();
}

}  // namespace sources
