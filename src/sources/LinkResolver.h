#pragma once

#include "sources/FastLinkAnalyzer.h"
#include "sources/RequestHeaders.h"
#include "sources/Result.h"
#include "sources/ResponseHead.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace sources {

class WrapperPageResolver;

// What a resolution found: where to download from, and the name and size when the server said.
struct ResolvedLink {
  enum class Step { fastAnalysis, projectMirror, wrapperPage, generic };
  QUrl url;
  std::optional<QString> fileName;  // made safe
  std::optional<qint64> size;
  Step step = Step::generic;        // the strategy that answered

  // Whether the server named the file (Content-Disposition), rather than the URL's last component.
  bool namedByServer() const;
};

// Turns a handed-over URL into the URL the engine should fetch. In order: a fast analysis, the
// project-hosting site's mirror rewrite, the file host's wrapper pages (through the installed
// WrapperPageResolver), a HEAD request with a one-byte GET as its fall-back. Site names come from
// model::SiteDomains. One instance serves every caller; many resolutions may run at once. Call from
// the main thread; answers come there too (see Request).
class LinkResolver {
 public:
  struct Limits {
    int64_t fastAnalysisMs = 2500;  // per request of the fast analysis
    int64_t requestMs = 60000;      // per request of the slower strategies
  };
  using Completion = Task<ResolvedLink>::Completion;

  // `wrapper` null: the installed one at the time of each resolution.
  explicit LinkResolver(WrapperPageResolver* wrapper = nullptr);
  LinkResolver(WrapperPageResolver* wrapper, Limits limits);

  // An error means no strategy produced a URL (and a URL that is not http or https is refused
  // without a request); a result always carries a usable URL. Every request of every strategy
  // carries the request's own `headers` where they may go; a strategy's user agent stands in for
  // the request's own elsewhere.
  Request resolve(const QUrl& url, Completion completion) const;
  Request resolve(const QUrl& url, const RequestHeaders& headers, Completion completion) const;
  Request resolveSourceForge(const QUrl& url, const RequestHeaders& headers, Completion completion) const;
  Request resolveAkirabox(const QUrl& url, const RequestHeaders& headers, Completion completion) const;
  Request resolveWithHead(const QUrl& url, const QByteArray& userAgent, const RequestHeaders& headers,
                          Completion completion) const;
  Request resolveWithRangeRequest(const QUrl& url, const QByteArray& userAgent, const RequestHeaders& headers,
                                  Completion completion) const;

  static std::optional<QString> filenameFromResponse(const ResponseHead& response);
  static std::optional<qint64> contentLengthFromResponse(const ResponseHead& response);
  static std::optional<qint64> sizeFromRangeResponse(const ResponseHead& response);
  static bool isAkiraboxURL(const QUrl& url);
  // The project mirror's URL for a project page ("/projects/app/files/a.dmg/download" becomes
  // "https://<mirror>/project/app/a.dmg"); nothing when the page has no "/projects/".
  static std::optional<QUrl> sourceForgeMirrorUrl(const QUrl& url);

  static QString stepName(ResolvedLink::Step step);

  static constexpr char kErrorDomain[] = "LinkResolver";
  static constexpr char kMirrorUserAgent[] = "Wget/1.20.3";

 private:
  WrapperPageResolver* wrapper_;
  Limits limits_;
  FastLinkAnalyzer analyzer_;
};

}  // namespace sources
