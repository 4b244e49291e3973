#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace sources {

// The user agent, referer and cookie that came with a request, and the URL they came with. The
// link probes send them with every request they may go with (platform::headersMayGo: the origin's
// host only, never over plain http after https), so a server answers a probe as it will answer the
// download. An empty value is not sent.
struct RequestHeaders {
  QString userAgent;
  QString referer;
  QString cookie;
  QUrl origin;

  bool isEmpty() const { return userAgent.isEmpty() && referer.isEmpty() && cookie.isEmpty(); }
  // Whether they go with a request for `url`.
  bool mayGoTo(const QUrl& url) const;
};

// A header value as it goes on the wire: without CR, LF or NUL.
QByteArray headerBytes(const QString& value);

}  // namespace sources
