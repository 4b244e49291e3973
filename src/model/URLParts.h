#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace model {

// A URL split as it was written. QUrl lower-cases scheme and host; the program's own scheme and
// its hosts are told apart by their exact letters, so they are read from the text.
struct RawURL {
  QString scheme;               // empty when the text has none
  std::optional<QString> host;  // absent without an authority ("//"); userinfo and port removed
  std::optional<QString> query; // absent without a "?"; the fragment is not part of it
  bool hasUserInfo = false;     // the authority names a user (and maybe a password) before an "@"
  qsizetype userInfoStart = 0;  // where the user information and its "@" stand in the text
  qsizetype userInfoLength = 0;

  static RawURL split(const QString& text);
};

// The query parameters of a URL, item by item in order: an item with a value sets its name (a
// later one replaces an earlier one), an item without a value ("name" without "=") removes it.
// Names and values are percent-decoded; names are case-sensitive.
QMap<QString, QString> queryParameters(const QString& query);

// The file name a URL suggests: its last path component, decoded and sanitized; "download" for an
// empty or unparsable text and for a URL without a path or with the path "/".
QString fileNameFromURL(const QString& text);

// The name a resolved URL gives a download: its last path component when that has more than three
// characters (decoded and sanitized), else `requested`.
QString fileNameFromResolvedURL(const QUrl& finalUrl, const QString& requested);

// The text without the user information of its URL's authority ("http://u:p@h/f" gives "http://h/f"),
// as written otherwise. A referer goes without it, as browsers send it: it is never kept in a
// record nor sent.
QString withoutUserInfo(const QString& text);

// Whether a download may be fetched from this URL: http or https, with a host.
bool isWebURL(const QString& text);
bool isWebURL(const QUrl& url);

// The host is the domain itself or one of its subdomains ("files.example.com" is under
// "example.com"; "badexample.com" is not). Case and trailing dots do not matter; an empty host or
// domain is under nothing.
bool hostIsOrIsUnder(const QString& host, const QString& domain);

}  // namespace model
