/*
 * Names and deletes one download's torrent-tool leftovers. toolFileNames lists the per-download
 * suffixes on `fileName`, then the shared names unchanged, then the torrent suffixes only when
 * asked; deleteToolFiles runs that list through deleteIn in the tool folder and then, for names
 * containing "_", in the sub-folder of that name.
 */
#include "torrent/TorrentToolFiles.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>

namespace torrent {

QStringList toolFileNames(const QString& fileName, bool includeTorrentFiles) {
  static const char* const kOwn[] = {".Dravolin",        ".Dravolin.session",  ".Dravolin.state",   ".Dravolin.control",
                                     ".Dravolin.meta",   ".Dravolin.fastresume", ".Dravolin.lock", ".Dravolin.torrent",
                                     ".Dravolin.pieces", ".Dravolin.bitfield"};
  static const char* const kShared[] = {".Dravolin", ".dravolin", "Dravolin.dat", "Dravolin.session", "Dravolin.lock"};
  static const char* const kTorrent[] = {".torrent.Dravolin", ".torrent.session", ".fastresume"};
  QStringList names;
  // For fileName "a": "a.Dravolin", "a.Dravolin.session" and so on, then ".Dravolin",
  // "Dravolin.dat" and the other shared names as they are.
  for (const char* suffix : kOwn) names << fileName + QLatin1String(suffix);
  for (const char* name : kShared) names << QString::fromLatin1(name);
  if (includeTorrentFiles) {
    for (const char* suffix : kTorrent) names << fileName + QLatin1String(suffix);
  }
  return names;
}

namespace {

void deleteIn(const QString& folder, const QStringList& names, const QString& deleted, const QString& failed) {
  for (const QString& name : names) {
    const auto path = platform::Paths::joinInside(folder, name);
    // A name for which joinInside gives no path is skipped.
    if (!path) continue;
    const QFileInfo info(*path);
    // Only files: a folder or a link of that name is not the tool's file.
    if (!info.exists() || info.isSymLink() || !info.isFile()) continue;
    QFile file(*path);
    // A failed removal is logged with the file's error text and the loop goes on to the next name.
    if (file.remove()) {
      platform::dlog(deleted + name);
    } else {
      platform::dlog(failed + name + QStringLiteral(" - ") + file.errorString());
    }
  }
}

}  // namespace

void deleteToolFiles(const QString& toolFolder, const QString& fileName, bool includeTorrentFiles) {
  const QStringList names = toolFileNames(fileName, includeTorrentFiles);
  deleteIn(toolFolder, names, QStringLiteral("🗑️ Deleted immediately: "), QStringLiteral("❌ Failed to delete immediately: "));
  if (!fileName.contains(QLatin1Char('_'))) return;
  const auto sub = platform::Paths::joinInside(toolFolder, fileName);
  // The sub-folder is searched only when it is a real directory, not a link to one.
  if (!sub || QFileInfo(*sub).isSymLink() || !QFileInfo(*sub).isDir()) return;
  deleteIn(*sub, names, QStringLiteral("🗑️ Deleted from subdir immediately: "),
           QStringLiteral("❌ Failed to delete from subdir immediately: "));
}

}  // namespace torrent
