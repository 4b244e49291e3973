/*
 * Parses the update feed, an RSS document, into its newest usable release, and compares dotted
 * numeric versions. parseAppcast walks rss, then each channel, then each item, hands each item to
 * readItem and keeps it only when usable finds a parseable version and an https link with a host.
 * parseVersion backs both that check and compareVersions, which picks the newest item here.
 */
#include "app/UpdateFeed.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

namespace app {
namespace {

// Reads one <item>; the reader stands on its start and ends on its end.
AppcastItem readItem(QXmlStreamReader& xml) {
  AppcastItem item;
  // readNextStartElement returns false at the item's end tag, leaving the reader where
  // parseAppcast continues; unknown children are skipped whole, nested content included.
  while (xml.readNextStartElement()) {
    const auto name = xml.name();
    if (name == QLatin1String("title")) {
      item.title = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    } else if (name == QLatin1String("description")) {
      item.description = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    } else if (name == QLatin1String("link")) {
      item.link = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    } else if (name == QLatin1String("enclosure")) {
      // A later enclosure in the same item overwrites earlier values, and a relative or invalid
      // url leaves enclosureURL empty without making the item unusable.
      for (const QXmlStreamAttribute& attribute : xml.attributes()) {
        if (attribute.name() == QLatin1String("version")) item.version = attribute.value().toString().trimmed();
        if (attribute.name() == QLatin1String("url")) {
          const QUrl url(attribute.value().toString().trimmed(), QUrl::StrictMode);
          if (url.isValid() && !url.isRelative()) item.enclosureURL = url.toString();
        }
      }
      xml.skipCurrentElement();
    } else {
      xml.skipCurrentElement();
    }
  }
  return item;
}

bool usable(const AppcastItem& item) {
  const QUrl link(item.link, QUrl::StrictMode);
  return parseVersion(item.version).has_value() && link.isValid() && link.scheme() == QLatin1String("https") &&
         !link.host().isEmpty();
}

}  // namespace

Appcast parseAppcast(const QByteArray& bytes) {
  if (bytes.size() > kMaxAppcastBytes) return {QStringLiteral("The update feed is too large"), std::nullopt};
  QXmlStreamReader xml(bytes);
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("rss")) {
    if (xml.hasError()) return {QStringLiteral("The update feed is not valid XML: ") + xml.errorString(), std::nullopt};
    return {QStringLiteral("The update feed is not an RSS feed"), std::nullopt};
  }
  std::optional<AppcastItem> newest;
  int items = 0;
  bool sawChannel = false;
  while (xml.readNextStartElement()) {
    if (xml.name() != QLatin1String("channel")) {
      xml.skipCurrentElement();
      continue;
    }
    sawChannel = true;
    while (xml.readNextStartElement()) {
      if (xml.name() != QLatin1String("item")) {
        xml.skipCurrentElement();
        continue;
      }
      // Counts usable and unusable items alike, so items with none usable are an error, while a
      // channel with no items yields neither an error nor a release.
      ++items;
      AppcastItem item = readItem(xml);
      if (!usable(item)) continue;
      // usable parsed both versions, so the comparison always has a value here; only a strictly
      // higher version replaces, so among equal versions the first item stays.
      if (!newest || compareVersions(item.version, newest->version).value_or(0) > 0) newest = std::move(item);
    }
  }
  // Whatever follows the root element must be well-formed too.
  while (!xml.atEnd()) xml.readNext();
  if (xml.hasError()) return {QStringLiteral("The update feed is not valid XML: ") + xml.errorString(), std::nullopt};
  if (!sawChannel) return {QStringLiteral("The update feed has no channel"), std::nullopt};
  if (items > 0 && !newest) return {QStringLiteral("The update feed lists no usable release"), std::nullopt};
  return {QString(), newest};
}

std::optional<QList<quint64>> parseVersion(const QString& version) {
  if (version.isEmpty()) return std::nullopt;
  QList<quint64> parts;
  // Splitting keeps empty parts, so "1..2" or "1.2." give an empty part that is refused; 18 digits
  // stay below the largest quint64, about 1.8e19.
  for (const QStringView part : QStringView(version).split(QLatin1Char('.'))) {
    // Up to 18 digits, so every part fits.
    if (part.isEmpty() || part.size() > 18) return std::nullopt;
    if (!std::all_of(part.begin(), part.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); })) {
      return std::nullopt;
    }
    parts.append(part.toULongLong());
  }
  return parts;
}

std::optional<int> compareVersions(const QString& a, const QString& b) {
  const auto left = parseVersion(a);
  const auto right = parseVersion(b);
  if (!left || !right) return std::nullopt;
  const qsizetype count = std::max(left->size(), right->size());
  for (qsizetype i = 0; i < count; ++i) {
    // "2.0" against "2.0.0" runs three steps, the last 0 against 0, and gives 0; "1.10" against
    // "1.9" stops at step two, 10 above 9, and gives 1.
    const quint64 x = i < left->size() ? left->at(i) : 0;
    const quint64 y = i < right->size() ? right->at(i) : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace app
