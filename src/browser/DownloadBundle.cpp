/*
 * Reads a bundle's property list and its name without touching the disk. The typed lookups accept
 * a value only when it has exactly the expected variant type, and both readers build on them.
 * extractDownloadInfo, for the Downloads-folder monitor, tries several key spellings in order.
 * parseInfoPlist, for the bundle monitor, reads only the DownloadEntry keys. innerExtension and
 * isExcludedBundleName let a monitor skip bundles by the extension of their inner file.
 */
#include "browser/DownloadBundle.h"

#include "platform/FileNames.h"

#include <QUrl>
#include <QUuid>

#include <initializer_list>

namespace browser {
namespace {

// A value of any other type counts as absent: a number stored under a string key gives nothing,
// not its text.
std::optional<QString> stringAt(const QVariantMap& dict, const QString& key) {
  const auto it = dict.constFind(key);
  if (it == dict.constEnd() || it->typeId() != QMetaType::QString) return std::nullopt;
  return it->toString();
}

// Only a LongLong variant counts; an integer held as Int or Double gives nothing.
std::optional<qint64> integerAt(const QVariantMap& dict, const QString& key) {
  const auto it = dict.constFind(key);
  if (it == dict.constEnd() || it->typeId() != QMetaType::LongLong) return std::nullopt;
  return it->toLongLong();
}

std::optional<QDateTime> dateAt(const QVariantMap& dict, const QString& key) {
  const auto it = dict.constFind(key);
  if (it == dict.constEnd() || it->typeId() != QMetaType::QDateTime) return std::nullopt;
  return it->toDateTime();
}

// The first of `keys` whose value is a string.
std::optional<QString> firstString(const QVariantMap& dict, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (auto value = stringAt(dict, QString::fromLatin1(key))) return value;
  }
  return std::nullopt;
}

// A name's extension: what follows its last dot, when that dot is neither its first nor its last
// character ("a.tar.gz" gives "gz", ".profile" and "name." give none).
QString extensionOf(const QString& name) {
  // For "a.tar.gz" the last dot is at index 5 and "gz" is returned; a dot at index 0 or at the
  // very end yields an empty extension.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0 || dot == name.size() - 1) return {};
  return name.mid(dot + 1);
}

// The last component of a path, trailing slashes ignored ("/a/b/" gives "b", "/" gives "/").
QString lastPathComponent(QString path) {
  if (path.isEmpty()) return path;
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  // Once trailing slashes are gone, a path made only of slashes has been reduced to "/" and is
  // returned as it is.
  if (path == QLatin1String("/")) return path;
  // With no slash, lastIndexOf gives -1 and the whole path is returned.
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

const QStringList& excludedInnerExtensions() {
  // This is a function-local static, built once on the first call; the language makes its
  // initialization thread-safe.
  static const QStringList list{
      QStringLiteral("png"),  QStringLiteral("jpg"),     QStringLiteral("jpeg"), QStringLiteral("gif"),
      QStringLiteral("bmp"),  QStringLiteral("tiff"),    QStringLiteral("tif"),  QStringLiteral("webp"),
      QStringLiteral("svg"),  QStringLiteral("ico"),     QStringLiteral("heif"), QStringLiteral("heic"),
      QStringLiteral("cr2"),  QStringLiteral("nef"),     QStringLiteral("arw"),  QStringLiteral("psd"),
      QStringLiteral("ai"),   QStringLiteral("eps"),     QStringLiteral("pdf"),  QStringLiteral("doc"),
      QStringLiteral("docx"), QStringLiteral("txt"),     QStringLiteral("rtf"),  QStringLiteral("odt"),
      QStringLiteral("xls"),  QStringLiteral("xlsx"),    QStringLiteral("csv"),  QStringLiteral("ppt"),
      QStringLiteral("pptx"), QStringLiteral("md"),      QStringLiteral("epub"), QStringLiteral("html"),
      QStringLiteral("css"),  QStringLiteral("js"),      QStringLiteral("json"), QStringLiteral("xml"),
      QStringLiteral("py"),   QStringLiteral("java"),    QStringLiteral("c"),    QStringLiteral("cpp"),
      QStringLiteral("php"),  QStringLiteral("sh"),      QStringLiteral("bat"),  QStringLiteral("torrent")};
  return list;
}

QString innerExtension(const QString& bundleName) {
  constexpr qsizetype suffix = sizeof kBundleSuffix - 1;
  // A name of 9 characters or fewer has no inner part. Longer names lose their last 9 characters
  // whatever those characters are.
  if (bundleName.size() <= suffix) return {};
  return extensionOf(bundleName.chopped(suffix)).toLower();
}

bool isExcludedBundleName(const QString& bundleName) {
  const QString extension = innerExtension(bundleName);
  // The list is compared exactly in lower case, which is why innerExtension lower-cases:
  // "photo.JPG.download" is excluded.
  return !extension.isEmpty() && excludedInnerExtensions().contains(extension);
}

std::optional<DownloadsFolderDownloadInfo> extractDownloadInfo(const QVariantMap& dict, const QString& defaultName) {
  const auto url = firstString(dict, {"DownloadEntryURL", "URL", "url", "NSURLDownloadKey"});

  // The name is chosen in rising precedence. It starts as the bundle's base name, then becomes the
  // last component of DownloadEntryPath. The URL path's last component is used only if the name is
  // still the default. A suggested-filename key overrides all of these.
  QString name = defaultName;
  if (auto path = stringAt(dict, QStringLiteral("DownloadEntryPath"))) {
    name = path->mid(path->lastIndexOf(QLatin1Char('/')) + 1);
  }
  if (name == defaultName && url) {
    // A URL whose path is "/files/a.zip/" gives "a.zip"; a path of "/" or an empty path keeps the
    // current name.
    const QUrl parsed(*url, QUrl::StrictMode);
    if (parsed.isValid()) {
      const QString last = lastPathComponent(parsed.path(QUrl::FullyDecoded));
      if (!last.isEmpty() && last != QLatin1String("/")) name = last;
    }
  }
  if (auto given = firstString(dict, {"filename", "NSURLDownloadSuggestedFilename"})) name = *given;

  qint64 size = 0;
  // The first of these keys that holds a LongLong wins, even when its value is 0; when none does,
  // the size stays 0.
  for (const char* key : {"DownloadEntryProgressTotalToLoad", "fileSize", "NSURLDownloadBytesReceived",
                          "expectedContentLength"}) {
    if (auto value = integerAt(dict, QString::fromLatin1(key))) {
      size = *value;
      break;
    }
  }
  const QString type = firstString(dict, {"contentType", "mimeType", "NSURLDownloadMIMEType"}).value_or(QString());

  // Whatever else was found, the reading fails without a non-empty URL.
  if (!url || url->isEmpty()) return std::nullopt;
  return DownloadsFolderDownloadInfo{*url, platform::FileNames::sanitize(name), size, type,
                                     platform::FileNames::sanitize(defaultName)};
}

std::optional<manager::DownloadInfo> parseInfoPlist(const QVariantMap& dict, const QString& bundlePath,
                                                    const QDateTime& now) {
  const auto url = stringAt(dict, QStringLiteral("DownloadEntryURL"));
  if (!url || url->isEmpty()) return std::nullopt;
  manager::DownloadInfo info;
  info.url = *url;
  if (auto path = stringAt(dict, QStringLiteral("DownloadEntryPath"))) {
    info.fileName = lastPathComponent(*path);
  } else {
    const QString bundleName = lastPathComponent(bundlePath);
    const QString extension = extensionOf(bundleName);
    // Without DownloadEntryPath, "a.zip.download" loses its last extension and gives "a.zip"; a
    // bundle name with no extension is used whole.
    info.fileName = extension.isEmpty() ? bundleName : bundleName.chopped(extension.size() + 1);
  }
  info.fileName = platform::FileNames::sanitize(info.fileName);
  info.fileSize = integerAt(dict, QStringLiteral("DownloadEntryProgressTotalToLoad")).value_or(0);
  // A missing identifier is replaced by a fresh UUID on each call, so the same list read twice
  // gets two different identifiers.
  info.identifier = stringAt(dict, QStringLiteral("DownloadEntryIdentifier"))
                        .value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
  // Only a QDateTime value counts; otherwise `now` is used, which defaults to the current UTC
  // time.
  info.dateAdded = dateAt(dict, QStringLiteral("DownloadEntryDateAddedKey")).value_or(now);
  info.rawDict = dict;
  return info;
}

}  // namespace browser
