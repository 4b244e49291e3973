/*
 * Guesses a download's file type from its text alone: the text is lower-cased once, then tested
 * against marker words and endings in a fixed order, and the first match decides; anything
 * unmatched is other.
 */
#include "sources/FileTypeDetection.h"

#include <QStringList>

namespace sources {
namespace {

bool endsWithAny(const QString& text, const QStringList& endings) {
  for (const QString& ending : endings) {
    if (text.endsWith(ending)) return true;
  }
  return false;
}

}  // namespace

model::DownloadItem::FileType detectFileType(const QString& text) {
  using FileType = model::DownloadItem::FileType;
  const QString lower = text.toLower();
  // Order matters: "show.torrent.mp4" is a torrent, because any "torrent" in the text wins before
  // the video endings are tried; an ending followed by a query, as in "a.mp4?x=1", matches
  // nothing.
  if (lower.endsWith(QLatin1String(".torrent")) || lower.contains(QLatin1String("torrent"))) return FileType::torrent;
  if (lower.contains(QLatin1String("youtube")) || endsWithAny(lower, {".mp4", ".mov", ".avi", ".mkv"})) {
    return FileType::video;
  }
  if (endsWithAny(lower, {".mp3", ".m4a", ".wav", ".flac"})) return FileType::audio;
  if (endsWithAny(lower, {".pdf", ".doc", ".docx", ".txt"})) return FileType::document;
  if (endsWithAny(lower, {".zip", ".rar", ".7z", ".dmg", ".tar"})) return FileType::compressed;
  if (endsWithAny(lower, {".exe", ".app", ".pkg", ".deb"})) return FileType::executable;
  if (endsWithAny(lower, {".jpg", ".png", ".gif", ".jpeg", ".webp"})) return FileType::image;
  return FileType::other;
}

}  // namespace sources
