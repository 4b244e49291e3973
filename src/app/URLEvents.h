#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace model {
struct SiteDomains;
}

namespace app {

// The program's own URL scheme, compared exactly as written.
inline constexpr const char* kURLScheme = "dravolin";

// A URL split as it was written. QUrl lower-cases scheme and host; the scheme's hosts and the
// scheme itself are told apart by their exact letters, so they are read from the text.
struct RawURL {
  QString scheme;               // empty when the text has none
  std::optional<QString> host;  // absent without an authority ("//"); userinfo and port removed
  std::optional<QString> query; // absent without a "?"; the fragment is not part of it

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

// Whether a download request may carry `text` as its URL: an http or https URL with a host.
bool isWebURL(const QString& text);
bool isWebURL(const QUrl& url);

// A file host's download page that is followed to the real file: http or https, a host equal to
// or below one of the file host's configured domains, and a path in its "/download/" folder.
bool isWrapperPage(const QUrl& url, const model::SiteDomains& sites);

}  // namespace app
