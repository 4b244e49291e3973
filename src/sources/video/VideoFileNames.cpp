/*
 * Builds unique ".mp4" names for video downloads. The title has unsafe characters replaced and is
 * cut to a UTF-8 byte budget, then the quality label is appended. Counters are then tried from
 * none upwards until no file in the folder and no listed record saved there uses the name.
 * cleanFilename only runs the program's sanitizer on a non-empty name.
 */
#include "sources/video/VideoFileNames.h"

#include "platform/FileNames.h"
#include "platform/Paths.h"
#include "sources/video/VideoQualityTexts.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <sys/stat.h>

namespace sources {
namespace {

constexpr qsizetype kMaxNameBytes = 255;
const QString kExtension = QStringLiteral(".mp4");
// "_" and the largest counter a name may carry.
constexpr qsizetype kCounterBytes = 1 + 20;

QString replaceUnsafeCharacters(QString text) {
  static const QString unsafe = QStringLiteral(":/\\?%*|\"<>");
  for (QChar& c : text) {
    if (unsafe.contains(c)) c = QLatin1Char('_');
  }
  return text;
}

// The longest start of `text` whose UTF-8 form fits in `limit` bytes, never splitting a character.
QString cutToUtf8Bytes(const QString& text, qsizetype limit) {
  qsizetype bytes = 0;
  qsizetype i = 0;
  while (i < text.size()) {
    const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
    const char32_t code = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
    // A lone surrogate is counted as a 3-byte character, like any other unit below 0x10000.
    const qsizetype width = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    if (bytes + width > limit) break;
    bytes += width;
    i += pair ? 2 : 1;
  }
  // Text is cut only after whole characters, so a pair is never split. A limit of 0 yields the
  // empty text.
  return text.left(i);
}

// Something is at the path (a dangling link counts).
bool occupied(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

QString generateUniqueFilename(const QString& title, const QString& quality, const model::DownloadList& downloads,
                               const QString& folder) {
  // The folder and each record's save path are expanded and cleaned the same way, so
  // "~/Downloads/" and its expanded form compare equal.
  const QString dir = QDir::cleanPath(folder.isEmpty() ? platform::Paths::expandTilde(QStringLiteral("~/Downloads")) : folder);
  const QString label = QStringLiteral("_ [") + replaceUnsafeCharacters(qualityLabel(quality)) + QLatin1Char(']');
  // A long title is shortened so that every candidate, counter included, stays a valid name.
  const qsizetype room =
      std::max<qsizetype>(0, kMaxNameBytes - label.toUtf8().size() - kExtension.size() - kCounterBytes);
  const QString base = cutToUtf8Bytes(replaceUnsafeCharacters(title), room) + label;

  auto candidate = [&](qint64 n) {
    const QString counter = n == 0 ? QString() : QLatin1Char('_') + QString::number(n);
    return platform::FileNames::sanitize(base + counter + kExtension);
  };
  auto taken = [&](const QString& name) {
    // Both the disk and the list are checked, because listed records may not have created their
    // files yet.
    if (occupied(dir + QLatin1Char('/') + name)) return true;
    return std::any_of(downloads.begin(), downloads.end(), [&](const model::DownloadItemPtr& item) {
      return item && item->fileName() == name &&
             QDir::cleanPath(platform::Paths::expandTilde(item->savePath())) == dir;
    });
  };
  // The loop has no bound: it ends only at the first name that is free on disk and in the list.
  for (qint64 n = 0;; ++n) {
    const QString name = candidate(n);
    if (!taken(name)) return name;
  }
}

QString cleanFilename(const QString& name) {
  if (name.isEmpty()) return name;
  return platform::FileNames::sanitize(name);
}

}  // namespace sources
