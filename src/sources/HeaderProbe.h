#pragma once

#include "sources/RequestHeaders.h"
#include "sources/Result.h"
#include "sources/ResponseHead.h"

#include <QByteArray>
#include <QUrl>

#include <cstdint>

namespace sources {

// One small HTTP request whose answer is only its head: a HEAD request, or a GET request for the
// first byte. Redirects are followed (to http and https only); the connection is dropped as soon
// as the final answer's headers are in, so a server that sends a whole body anyway costs little.
// Each request, the first and every redirect's, carries the request's own headers where they may go.
struct HeaderProbe {
  enum class Method { head, firstByte };
  QUrl url;
  Method method = Method::head;
  QByteArray userAgent;         // unless the request's own user agent goes
  int64_t timeLimitMs = 60000;  // for the whole exchange, redirects included
  RequestHeaders given;

  // Errors: a URL that is not http or https (no request is made), a network failure, the time
  // limit ("The request timed out."). Every HTTP status is an answer, not an error.
  Request send(Task<ResponseHead>::Completion completion) const;
};

// The errors that the probes report themselves.
inline constexpr char kNetworkErrorDomain[] = "Network";
SourceError unsupportedSchemeError(const QUrl& url);
SourceError timedOutError();

}  // namespace sources
