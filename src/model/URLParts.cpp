/*
 * Splits URL text by hand to keep the exact letters of scheme and host, and derives from URLs what
 * downloads need: query parameters, file names, whether a URL is a web URL, and whether a host
 * lies under a domain. RawURL::split walks the text once, taking the scheme, then dropping the
 * fragment, then the authority, then the query; it records where the user information stands so
 * withoutUserInfo can cut it from the unchanged text. The file-name helpers use QUrl and the
 * platform's file-name functions.
 */
#include "model/URLParts.h"

#include "platform/FileNames.h"

namespace model {
namespace {

const QString kFallbackName = QStringLiteral("download");

bool isSchemeStart(QChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeChar(QChar c) {
  return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The last component of the URL's path, still percent-encoded: "" without a path, "/" for a path
// of slashes only; a trailing slash does not end the path ("/a/b/" gives "b").
QString lastPathComponent(const QUrl& url) {
  QString path = url.path(QUrl::FullyEncoded);
  if (path.isEmpty()) return {};
  while (path.endsWith('/')) path.chop(1);
  if (path.isEmpty()) return QStringLiteral("/");
  return path.mid(path.lastIndexOf('/') + 1);
}

QString normalizedHost(QString host) {
  host = host.toLower();
  while (host.endsWith('.')) host.chop(1);
  return host;
}

}  // namespace

RawURL RawURL::split(const QString& text) {
  RawURL parts;
  QStringView rest(text);
  qsizetype colon = 0;
  while (colon < rest.size() && (colon == 0 ? isSchemeStart(rest[colon]) : isSchemeChar(rest[colon]))) ++colon;
  if (colon > 0 && colon < rest.size() && rest[colon] == ':') {
    parts.scheme = rest.left(colon).toString();
    rest = rest.mid(colon + 1);
  }
  const qsizetype hash = rest.indexOf('#');
  // The fragment is cut first, so a "?" inside it never starts a query: "x?a=1#f?g" gives the
  // query "a=1".
  if (hash >= 0) rest = rest.left(hash);
  if (rest.startsWith(QLatin1String("//"))) {
    rest = rest.mid(2);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != '/' && rest[end] != '?') ++end;
    QStringView authority = rest.left(end);
    rest = rest.mid(end);
    const qsizetype at = authority.lastIndexOf('@');
    if (at >= 0) {
      parts.hasUserInfo = true;
      parts.userInfoStart = authority.data() - text.data();
      parts.userInfoLength = at + 1;
      authority = authority.mid(at + 1);
    }
    // A bracketed IPv6 literal keeps its brackets and loses the port after "]"; without a "]" the
    // authority stays whole.
    if (authority.startsWith('[')) {
      const qsizetype close = authority.indexOf(']');
      if (close >= 0) authority = authority.left(close + 1);
    } else if (const qsizetype port = authority.indexOf(':'); port >= 0) {
      authority = authority.left(port);
    }
    parts.host = authority.toString();
  }
  const qsizetype question = rest.indexOf('?');
  if (question >= 0) parts.query = rest.mid(question + 1).toString();
  return parts;
}

QString withoutUserInfo(const QString& text) {
  if (!text.contains(u'@')) return text;
  const RawURL parts = RawURL::split(text);
  if (!parts.hasUserInfo) return text;
  return QString(text).remove(parts.userInfoStart, parts.userInfoLength);
}

QMap<QString, QString> queryParameters(const QString& query) {
  QMap<QString, QString> parameters;
  // Empty items are skipped ("a=1&&b=2"). Without "=", `left(-1)` returns the whole item as the
  // name, so "a=1&a&b=2" gives only b=2. A "+" is not decoded to a space.
  for (const QString& item : query.split('&', Qt::SkipEmptyParts)) {
    const qsizetype equals = item.indexOf('=');
    const QString name = QUrl::fromPercentEncoding(item.left(equals).toUtf8());
    if (equals < 0) {
      parameters.remove(name);
    } else {
      parameters.insert(name, QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8()));
    }
  }
  return parameters;
}

QString fileNameFromURL(const QString& text) {
  if (text.isEmpty() || !QUrl(text, QUrl::StrictMode).isValid()) return kFallbackName;
  return platform::FileNames::fromUrl(text);
}

QString fileNameFromResolvedURL(const QUrl& finalUrl, const QString& requested) {
  const QString component = finalUrl.isValid() ? lastPathComponent(finalUrl) : QString();
  if (component.isEmpty() || component == QLatin1String("/") || component.size() <= 3) return requested;
  return platform::FileNames::sanitize(QUrl::fromPercentEncoding(component.toUtf8()));
}

bool isWebURL(const QString& text) { return isWebURL(QUrl(text, QUrl::StrictMode)); }

bool isWebURL(const QUrl& url) {
  // The scheme is compared lower-cased, and the URL must also be valid and have a non-empty host.
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

bool hostIsOrIsUnder(const QString& host, const QString& domain) {
  const QString h = normalizedHost(host);
  const QString d = normalizedHost(domain);
  if (h.isEmpty() || d.isEmpty()) return false;
  return h == d || h.endsWith(QLatin1Char('.') + d);
}

}  // namespace model
