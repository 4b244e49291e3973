#pragma once

#include "manager/ports/NeighbourServices.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// Safari's in-progress download bundle, as both Downloads-folder monitors read it: an entry
// "<file>.download" whose property list "Info.plist" names the download. These are the pure
// parts (the two readings of the list, the excluded inner extensions); the entry itself is
// checked by DownloadBundleEntry.
namespace browser {

// What the Downloads-folder monitor reads from one bundle.
struct DownloadsFolderDownloadInfo {
  QString url;               // never empty
  QString fileName;          // sanitized
  qint64 fileSize = 0;       // 0 when the list gives none
  QString contentType;       // empty when the list gives none
  QString originalFileName;  // the bundle's name without ".download" (sanitized)
};

// The suffix of every bundle's name.
inline constexpr char kBundleSuffix[] = ".download";

// The 44 inner extensions (lower case) whose bundles neither monitor takes over.
const QStringList& excludedInnerExtensions();
// The extension of a bundle's name without its last 9 characters, lower-cased:
// "photo.JPG.download" gives "jpg", "setup.download" gives "".
QString innerExtension(const QString& bundleName);
bool isExcludedBundleName(const QString& bundleName);

// The Downloads-folder monitor's reading of a list `dict`; `defaultName` is the bundle's name
// without ".download". Nothing when the list names no URL (or an empty one).
std::optional<DownloadsFolderDownloadInfo> extractDownloadInfo(const QVariantMap& dict, const QString& defaultName);

// The bundle monitor's reading of the list `dict` of the bundle at `bundlePath`. Nothing when
// "DownloadEntryURL" is not a non-empty string. `now` stands in for a missing date; a missing
// identifier becomes a fresh UUID.
std::optional<manager::DownloadInfo> parseInfoPlist(const QVariantMap& dict, const QString& bundlePath,
                                                    const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace browser
