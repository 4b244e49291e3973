#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace sources {

// Follows a file host's download page through its redirects to the URL of the file itself.
//
// Each hop is a GET whose answer is read only up to its headers: a redirect leads to the next hop,
// anything else ends the chain with the URL that gave it, and the connection is dropped before the
// body (which may be the whole file) is read. Redirects are followed here, hop by hop, over http
// and https only, with a cookie jar of the resolution's own. The cookie, referer and user agent
// that came with the request go only to the host they came with. The whole chain is bounded in
// hops and in time.
class WrapperURLResolver : public QObject {
  Q_OBJECT
 public:
  struct Request {
    QUrl url;
    std::optional<QString> cookie;
    std::optional<QString> referer;
    std::optional<QString> userAgent;  // absent: the default below; present but empty: sent empty
  };
  // The final URL, or none and the reason.
  using Completion = std::function<void(std::optional<QUrl> finalUrl, const QString& error)>;

  static constexpr int kMaxRedirects = 16;
  static constexpr int64_t kTimeoutMs = 60000;
  static const char* const kDefaultUserAgent;

  // Starts a resolution. `completion` runs exactly once, on the main thread, unless `owner` goes
  // away first: the resolution then ends with it and reports nothing.
  static void resolve(const Request& request, QObject* owner, Completion completion);

 private:
  WrapperURLResolver(const Request& request, QObject* owner, Completion completion);
  void fetch(const QUrl& url);
  void headersReceived(QNetworkReply* reply);
  void finished(QNetworkReply* reply);
  void finish(std::optional<QUrl> finalUrl, const QString& error);
  void dropReply();

  Request request_;
  Completion completion_;
  QNetworkAccessManager* network_;
  QNetworkReply* reply_ = nullptr;
  platform::Timer deadline_;
  int redirects_ = 0;
};

}  // namespace sources
