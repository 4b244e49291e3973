#pragma once

#include <QByteArray>
#include <QString>

namespace model {

class DownloadItem;

// The cookie files that video downloads hand to the conversion path. They hold a browser's
// cookies, so they live in a private folder (0700) as 0600 files, and each goes away with the
// record that names it.
struct VideoCookieFiles {
  // The private folder of the cookie files (created 0700 when missing).
  static QString folder();
  // Writes `content` atomically to a new 0600 file "Dravolin_YouTube_Cookies_<UUID>.txt" in the
  // folder. Returns its path, or the empty text when it could not be written.
  static QString write(const QByteArray& content);
  // Deletes the file at `path` when it is one of ours: a cookie file directly inside the folder.
  // Anything else is left alone. True when a file was removed.
  static bool remove(const QString& path);
  // Deletes the record's cookie file, if it has one (called when the record is deleted).
  static void removeFor(const DownloadItem& item);
};

}  // namespace model
