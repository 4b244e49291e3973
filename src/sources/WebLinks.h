#pragma once

#include "model/SiteDomains.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace sources {

// The user agent of the link probes and the hidden web page: a desktop Safari.
inline constexpr char kDesktopSafariUserAgent[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.2 Safari/605.1.15";

// Links are fetched over http and https only, and need a host.
bool isWebUrl(const QUrl& url);

// The host is the domain itself or one of its subdomains ("files.example.com" is under
// "example.com"; "badexample.com" is not). Case does not matter.
bool hostIsOrIsUnder(const QString& host, const QString& domain);

// The site tests, on the URL's parsed host.
bool isProjectHostUrl(const QUrl& url, const model::SiteDomains& sites);
// A page of the file host under either of its names.
bool isFileHostUrl(const QUrl& url, const model::SiteDomains& sites);
// One of the file host's file servers: under its second name, not under its first.
bool isFileServerUrl(const QUrl& url, const model::SiteDomains& sites);

}  // namespace sources
