#include "sources/video/VideoCookies.h"

#include "model/SiteDomains.h"
#include "model/VideoCookieFiles.h"

#include <QStringList>

namespace sources {
namespace {

QString trimSpacesAndTabs(QStringView text) {
  qsizetype start = 0, end = text.size();
  auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return text.mid(start, end - start).toString();
}

bool breaksLine(const QString& text) {
  return text.contains(QLatin1Char('\t')) || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

}  // namespace

QByteArray netscapeCookieFile(const QString& cookieHeader, const QString& domain) {
  QString content = QStringLiteral("# Netscape HTTP Cookie File\n# This is a generated file! Do not edit.\n\n");
  const QString prefix = QLatin1Char('.') + domain + QStringLiteral("\tTRUE\t/\tFALSE\t0\t");
  for (const QString& rawPiece : cookieHeader.split(QLatin1Char(';'))) {
    const QString piece = trimSpacesAndTabs(rawPiece);
    if (piece.isEmpty()) continue;
    const qsizetype equals = piece.indexOf(QLatin1Char('='));
    if (equals < 0) continue;
    const QString name = trimSpacesAndTabs(QStringView(piece).left(equals));
    const QString value = trimSpacesAndTabs(QStringView(piece).mid(equals + 1));
    if (breaksLine(name) || breaksLine(value)) continue;
    content += prefix + name + QLatin1Char('\t') + value + QLatin1Char('\n');
  }
  return content.toUtf8();
}

QString saveYouTubeCookies(const QString& cookieHeader) {
  return model::VideoCookieFiles::write(netscapeCookieFile(cookieHeader, model::SiteDomains::current().videoSite));
}

}  // namespace sources
