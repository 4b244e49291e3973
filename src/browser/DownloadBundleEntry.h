#pragma once

#include "browser/DownloadBundle.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace browser {

// A ".download" entry that passed the first part of the entry test: a real directory (not a
// symbolic link) whose name ends in ".download" exactly as written, with a property list that is
// a regular file within the size cap and parses to a dictionary. The list is the bundle's own
// "Info.plist", or, when that is missing, "Contents/Info.plist" (read by the Downloads-folder
// monitor only).
struct DownloadBundleEntry {
  QString path;
  QString name;            // the last component of `path`, with ".download"
  QVariantMap list;
  bool listAtTop = true;   // false when it came from "Contents/Info.plist"

  // The name without ".download".
  QString baseName() const;
  // The two monitors' readings of the list; an entry passes the whole entry test for a monitor
  // only when its reading names a URL.
  std::optional<DownloadsFolderDownloadInfo> folderMonitorReading() const;
  std::optional<manager::DownloadInfo> bundleMonitorReading(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
};

struct DownloadBundleCheck {
  std::optional<DownloadBundleEntry> entry;
  QString error;  // why the entry was refused (when `entry` is empty)
};

// The entry test both monitors run before they touch anything. Nothing here follows a link or
// blocks: the folder is opened without following a link and the list is read relative to it.
DownloadBundleCheck checkDownloadBundle(const QString& path);

}  // namespace browser
