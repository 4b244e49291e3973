#pragma once

#include "sources/RequestHeaders.h"
#include "sources/Result.h"
#include "sources/ResponseHead.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace sources {

// The facts read from one HTTP answer.
struct LinkInfo {
  std::optional<QUrl> finalURL;            // after every redirect
  std::optional<qint64> contentLength;     // the file's size, from the headers
  std::optional<QString> filename;         // from Content-Disposition, else the URL (made safe)
  std::optional<QString> contentType;      // as received
};

// What a fast analysis learned.
struct LinkAnalysisResult {
  enum class Kind { directDownload, needsSafariFallback, error };
  Kind kind = Kind::needsSafariFallback;
  QUrl url;                          // directDownload: where the file is served; otherwise the analysed URL
  qint64 size = 0;                   // directDownload: at least 1
  std::optional<QString> filename;   // directDownload
  QString reason;                    // needsSafariFallback
  SourceError error;                 // error (never produced by the analysis itself)
};

// Answers within a short limit whether a URL leads straight to a file of known size: a HEAD
// request, and only when that fails, a GET request for the first byte. Keeps no state; one
// instance serves every caller. Call from the main thread; answers come there too (see Request).
class FastLinkAnalyzer {
 public:
  using Completion = std::function<void(const LinkAnalysisResult&)>;
  using ProbeCompletion = Task<LinkInfo>::Completion;

  // Never fails: every outcome is a result. `timeout` (seconds) bounds each of the two requests,
  // which carry the request's own `headers` where they may go.
  Request analyze(const QUrl& url, double timeout, Completion completion) const;
  Request analyze(const QUrl& url, const RequestHeaders& headers, double timeout, Completion completion) const;
  Request headProbe(const QUrl& url, const RequestHeaders& headers, double timeout, ProbeCompletion completion) const;
  Request rangeProbe(const QUrl& url, const RequestHeaders& headers, double timeout, ProbeCompletion completion) const;

  static LinkInfo parseResponse(const ResponseHead& response);
  // The file name of a Content-Disposition value (extended, quoted, then bare form), made safe.
  static std::optional<QString> filenameFromContentDisposition(const QString& value);

  static constexpr char kErrorDomain[] = "FastLinkAnalyzer";
};

}  // namespace sources
