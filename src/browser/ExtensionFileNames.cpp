#include "browser/ExtensionFileNames.h"

#include <QUrl>

namespace browser {

QString sanitizeFileName(const QString& text) {
  QString out = text;
  for (const QChar c : {u'/', u'\\', u'?', u'%', u'*', u'|', u'"', u'<', u'>', u':'}) out.replace(c, u'_');
  return out.trimmed();
}

QString videoFileName(const QString& url, const QString& pageTitle, const QString& videoType, qint64 secondsSince1970) {
  const QString time = QString::number(secondsSince1970);
  const QString ext = videoType.toLower() == QLatin1String("webm") ? QStringLiteral("webm") : QStringLiteral("mp4");
  const QString title = sanitizeFileName(pageTitle);
  if (!title.isEmpty()) return title + u'_' + time + u'.' + ext;

  const QUrl parsed(url, QUrl::StrictMode);
  if (parsed.isValid() && !parsed.scheme().isEmpty()) {
    QString path = parsed.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    if (!last.isEmpty()) return last;
  }
  return QStringLiteral("video_") + time + u'.' + ext;
}

}  // namespace browser
