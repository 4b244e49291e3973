/*
 * Maps URL text and the user's choices to what the quick-download window and the add-download
 * sheet display and hand on: categories, symbols, file types, connection caps, suggested names,
 * link refusals and free-space text. Most functions first run the text through parsed and then
 * match the lower-cased path extension against fixed lists, in a set order where the first
 * matching list wins. The sheet uses its own shorter inline lists, so the two windows can classify
 * the same URL differently. The only state is function-local static lists built on first call.
 */
#include "sources/AddDownloadChoices.h"

#include "model/URLParts.h"
#include "platform/FileNames.h"
#include "platform/Paths.h"
#include "sources/AddDownloadFlow.h"
#include "sources/FileTypeDetection.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>

namespace sources {
namespace {

using FileType = model::DownloadItem::FileType;

// The URL of a text that parses as one.
std::optional<QUrl> parsed(const QString& text) {
  // No scheme is required here, so a bare relative path such as "report.pdf" can pass and still
  // yield an extension.
  const QUrl url(text, QUrl::StrictMode);
  if (text.isEmpty() || !url.isValid()) return std::nullopt;
  return url;
}

// The lower-case extension of the URL's path ("" without one).
QString extensionOf(const QUrl& url) { return QFileInfo(url.path()).suffix().toLower(); }

// Exact, case-sensitive linear scan; callers pass an extension that is already lower case.
bool in(const QString& extension, std::initializer_list<const char*> list) {
  for (const char* item : list) {
    if (extension == QLatin1String(item)) return true;
  }
  return false;
}

// The lists do not overlap, so the order of the checks below decides nothing except where a symbol
// is chosen before a list, as with "pdf".
const std::initializer_list<const char*> kVideo{"mp4", "mov", "avi", "mkv", "webm"};
const std::initializer_list<const char*> kMusic{"mp3", "wav", "aac", "flac", "m4a"};
const std::initializer_list<const char*> kDocument{"pdf", "doc", "docx", "txt", "rtf"};
const std::initializer_list<const char*> kArchive{"zip", "rar", "7z", "tar", "gz"};
const std::initializer_list<const char*> kApplication{"dmg", "exe", "apk", "app"};
const std::initializer_list<const char*> kImage{"jpg", "jpeg", "png", "gif", "bmp", "tiff"};

}  // namespace

const QList<FileCategory>& allFileCategories() {
  // autoDetect comes first so that "All" heads the menu.
  static const QList<FileCategory> all{FileCategory::autoDetect, FileCategory::video,       FileCategory::music,
                                       FileCategory::document,   FileCategory::archive,     FileCategory::application,
                                       FileCategory::image,      FileCategory::other};
  return all;
}

QString categoryText(FileCategory category) {
  switch (category) {
    case FileCategory::autoDetect: return QStringLiteral("All");
    case FileCategory::video: return QStringLiteral("Video");
    case FileCategory::music: return QStringLiteral("Music");
    case FileCategory::document: return QStringLiteral("Document");
    case FileCategory::archive: return QStringLiteral("Archive");
    case FileCategory::application: return QStringLiteral("Application");
    case FileCategory::image: return QStringLiteral("Image");
    case FileCategory::other: return QStringLiteral("Other");
  }
  // Reached only for a value outside the enum, for example one made by a cast.
  return QString();
}

QString categoryIcon(FileCategory category) {
  switch (category) {
    case FileCategory::autoDetect: return QStringLiteral("wand.and.stars");
    case FileCategory::video: return QStringLiteral("play.fill");
    case FileCategory::music: return QStringLiteral("music.note");
    case FileCategory::document: return QStringLiteral("doc.text");
    case FileCategory::archive: return QStringLiteral("archivebox");
    case FileCategory::application: return QStringLiteral("app");
    case FileCategory::image: return QStringLiteral("photo.fill");
    case FileCategory::other: return QStringLiteral("arrow.down.circle");
  }
  return QString();
}

// Example: a path ending in "clip.MKV" lowers to "mkv" and matches kVideo; "notes.xyz" matches no
// list and gives Other.
FileCategory detectCategory(const QString& urlText) {
  const auto url = parsed(urlText);
  if (!url) return FileCategory::document;
  const QString ext = extensionOf(*url);
  if (in(ext, kVideo)) return FileCategory::video;
  if (in(ext, kMusic)) return FileCategory::music;
  if (in(ext, kDocument)) return FileCategory::document;
  if (in(ext, kArchive)) return FileCategory::archive;
  if (in(ext, kApplication)) return FileCategory::application;
  if (in(ext, kImage)) return FileCategory::image;
  return FileCategory::other;
}

QString quickIconForURL(const QString& urlText) {
  const auto url = parsed(urlText);
  if (!url) return QStringLiteral("arrow.down.circle");
  const QString ext = extensionOf(*url);
  if (in(ext, kVideo)) return QStringLiteral("play.fill");
  if (in(ext, kMusic)) return QStringLiteral("music.note");
  // Tested before kDocument, which also holds "pdf", so PDFs get their own symbol.
  if (ext == QLatin1String("pdf")) return QStringLiteral("doc.richtext");
  if (in(ext, kDocument)) return QStringLiteral("doc.text");
  if (in(ext, kArchive)) return QStringLiteral("archivebox");
  if (in(ext, kApplication)) return QStringLiteral("app");
  if (in(ext, kImage)) return QStringLiteral("photo");
  return QStringLiteral("arrow.down.circle");
}

FileType fileTypeForCategory(FileCategory category, const QString& urlText) {
  // Any other category is looked up by its display text; when the model has no type by that name
  // the result is Other.
  if (category == FileCategory::autoDetect) return detectFileType(urlText);
  return model::DownloadItem::fileTypeFromText(categoryText(category)).value_or(FileType::other);
}

// Example: Executable with 16 chunks gives 8, Video with 32 gives 16, Image with 64 stays 64; a
// chunk count below the cap passes through unchanged.
int cappedConnections(FileType type, int chunks) {
  switch (type) {
    case FileType::video:
    case FileType::audio: return std::min(chunks, 16);
    case FileType::document:
    case FileType::compressed: return std::min(chunks, 32);
    case FileType::executable: return std::min(chunks, 8);
    case FileType::image:
    case FileType::torrent:
    case FileType::other: return chunks;
  }
  return chunks;
}

const QList<int>& quickThreadChoices() {
  static const QList<int> choices{1, 8, 16, 32};
  return choices;
}

const QList<QString>& sheetCategories() {
  // Holds exactly the names sheetCategoryFor can return; there is no Image or Other entry.
  static const QList<QString> all{QStringLiteral("All"),      QStringLiteral("Video"),   QStringLiteral("Music"),
                                  QStringLiteral("Document"), QStringLiteral("Archive"), QStringLiteral("Application")};
  return all;
}

QString sheetCategoryFor(const QString& urlText) {
  const auto url = parsed(urlText);
  if (!url) return QStringLiteral("Document");
  const QString ext = extensionOf(*url);
  // These lists are shorter than the quick window's: "mkv" falls through to Document here but is
  // Video in detectCategory.
  if (in(ext, {"mp4", "mov", "avi"})) return QStringLiteral("Video");
  if (in(ext, {"mp3", "wav", "aac"})) return QStringLiteral("Music");
  if (in(ext, {"pdf", "doc", "docx", "txt"})) return QStringLiteral("Document");
  if (in(ext, {"zip", "rar", "7z"})) return QStringLiteral("Archive");
  if (in(ext, {"dmg", "exe", "apk"})) return QStringLiteral("Application");
  // Unknown and missing extensions both land on Document, unlike detectCategory's Other.
  return QStringLiteral("Document");
}

QString sheetIconForURL(const QString& urlText) {
  const auto url = parsed(urlText);
  if (!url) return QStringLiteral("arrow.down.circle");
  const QString ext = extensionOf(*url);
  if (in(ext, {"mp4", "mov", "avi"})) return QStringLiteral("play.fill");
  if (in(ext, {"mp3", "wav", "aac"})) return QStringLiteral("music.note");
  // As in quickIconForURL, "pdf" is singled out before the other document extensions.
  if (ext == QLatin1String("pdf")) return QStringLiteral("doc.richtext");
  if (in(ext, {"doc", "docx", "txt"})) return QStringLiteral("doc.text");
  if (in(ext, {"zip", "rar", "7z"})) return QStringLiteral("archivebox");
  if (in(ext, {"dmg", "exe", "apk"})) return QStringLiteral("app");
  return QStringLiteral("arrow.down.circle");
}

const QList<int>& sheetThreadChoices() {
  static const QList<int> choices{8, 16, 32};
  return choices;
}

QString extensionBadge(const QString& urlText) {
  const auto url = parsed(urlText);
  // Not lower-cased first, and only the last suffix is kept: "a.tar.gz" gives "GZ".
  return url ? QFileInfo(url->path()).suffix().toUpper() : QString();
}

std::optional<QString> suggestedFileName(const QString& urlText) {
  const auto url = parsed(urlText);
  if (!url || !model::isWebURL(*url)) return std::nullopt;
  // The path stays percent-encoded while it is split, so an encoded "%2F" inside a name is not
  // taken for a separator.
  QString path = url->path(QUrl::FullyEncoded);
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  // Example: "/files/My%20Report.pdf/" loses its trailing slash, the part after the last '/' is
  // "My%20Report.pdf", and it decodes to "My Report.pdf" before sanitizing. A path of "/" ends up
  // empty and gives nothing.
  const QString component = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  if (component.isEmpty()) return std::nullopt;
  return platform::FileNames::sanitize(QUrl::fromPercentEncoding(component.toUtf8()));
}

std::optional<QString> clipboardURL(const QString& text) {
  const QString trimmed = text.trimmed();
  const auto url = parsed(trimmed);
  if (!url || !model::isWebURL(*url)) return std::nullopt;
  // The trimmed text itself is returned, not a re-serialized form of the parsed URL.
  return trimmed;
}

std::optional<QString> linkRefusal(const QString& text) {
  // Trimming first keeps a pasted trailing newline from counting as a second line.
  const QString link = text.trimmed();
  // The length is counted in UTF-16 code units of the trimmed text.
  if (link.size() > kMaxLinkLength) {
    return QCoreApplication::translate("AddDownload", "This link is too long (more than 1 MiB).");
  }
  if (link.contains(QLatin1Char('\n')) || link.contains(QLatin1Char('\r'))) {
    return QCoreApplication::translate("AddDownload", "Enter one link only, on one line.");
  }
  // Only after the length and line checks does the shared web-address and user-info test run.
  return AddDownloadFlow::refusal(link);
}

std::optional<qint64> availableBytes(const QString& folder) {
  const QString path = platform::Paths::expandTilde(folder);
  // The tilde is expanded first; an empty result or a path that is not an existing directory gives
  // nothing.
  if (path.isEmpty() || !QFileInfo(path).isDir()) return std::nullopt;
  const QStorageInfo storage(path);
  if (!storage.isValid() || !storage.isReady()) return std::nullopt;
  const qint64 bytes = storage.bytesAvailable();
  // A negative byte count is treated as unreadable rather than shown.
  if (bytes < 0) return std::nullopt;
  return bytes;
}

QString freeSpaceText(std::optional<qint64> bytes, int decimals) {
  if (!bytes) return QStringLiteral("Unknown");
  // Example: 1610612736 bytes with 1 decimal gives "1.5 GB".
  return QString::number(static_cast<double>(*bytes) / 1073741824.0, 'f', decimals) + QStringLiteral(" GB");
}

}  // namespace sources
