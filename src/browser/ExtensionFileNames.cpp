/*
 * Builds file names for extension downloads and captured streams from a URL, a page title and a
 * time in seconds. Each naming function tries the URL's last path component, taken from
 * lastPathComponent, before it falls back to a generated name that carries the time; videoFileName
 * tries the cleaned title before either.
 */
#include "browser/ExtensionFileNames.h"

#include <QUrl>

namespace browser {

QString sanitizeFileName(const QString& text) {
  QString out = text;
  // Example: "  a/b: c? " becomes "  a_b_ c_ " and then "a_b_ c_" after trimming.
  for (const QChar c : {u'/', u'\\', u'?', u'%', u'*', u'|', u'"', u'<', u'>', u':'}) out.replace(c, u'_');
  return out.trimmed();
}

QString videoFileName(const QString& url, const QString& pageTitle, const QString& videoType, qint64 secondsSince1970) {
  const QString time = QString::number(secondsSince1970);
  // The comparison ignores case, so "WebM" gives "webm"; any other type, "unknown" included, gives
  // "mp4".
  const QString ext = videoType.toLower() == QLatin1String("webm") ? QStringLiteral("webm") : QStringLiteral("mp4");
  const QString title = sanitizeFileName(pageTitle);
  if (!title.isEmpty()) return title + u'_' + time + u'.' + ext;

  const QString last = lastPathComponent(url);
  if (!last.isEmpty()) return last;
  return QStringLiteral("video_") + time + u'.' + ext;
}

QString lastPathComponent(const QString& url) {
  // Strict parsing rejects malformed text, and a scheme is required, so a bare "clip.mp4" yields
  // empty instead of a component.
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme().isEmpty()) return {};
  QString path = parsed.path(QUrl::FullyDecoded);
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path.mid(path.lastIndexOf(u'/') + 1);
}

QString downloadFileName(const QString& url, qint64 secondsSince1970) {
  const QString last = lastPathComponent(url);
  if (!last.isEmpty()) return last;
  return QStringLiteral("download_") + QString::number(secondsSince1970) + QStringLiteral(".bin");
}

QString streamFileName(const QString& url, qint64 secondsSince1970) {
  const QString last = lastPathComponent(url);
  // Example: "clip" becomes "clip.mp4", while "clip.ts" and "a.b.c" stay unchanged.
  if (!last.isEmpty()) return last.contains(u'.') ? last : last + QStringLiteral(".mp4");
  return QStringLiteral("video_") + QString::number(secondsSince1970) + QStringLiteral(".mp4");
}

}  // namespace browser
