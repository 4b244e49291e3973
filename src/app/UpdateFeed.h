#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace app {

// One release in the update feed: an RSS <item> with <title>, <description>, <link> (the release
// page, https) and <enclosure url="..." version="...">.
struct AppcastItem {
  QString title;
  QString description;
  QString link;
  QString enclosureURL;  // absolute, or empty
  QString version;
};

// What a feed says: either an error (not a feed, not well-formed, nothing usable in it), or the
// newest usable release, if it lists any.
struct Appcast {
  QString error;  // empty when the feed was read
  std::optional<AppcastItem> newest;
};

// The largest feed that is read at all.
inline constexpr qint64 kMaxAppcastBytes = 1 << 20;

// Reads a feed. An item counts when its enclosure carries a version of numbers and dots and its
// link is an https address; items that do not are skipped, and a feed whose items are all
// skipped is an error.
Appcast parseAppcast(const QByteArray& xml);

// A version as its numeric parts ("1.10.2" → 1, 10, 2); none when a part is not a number.
std::optional<QList<quint64>> parseVersion(const QString& version);
// Compares part by part, missing parts counting as 0 ("2.0" equals "2.0.0", "1.10" is above
// "1.9"). Negative, 0 or positive; none when either is not a version.
std::optional<int> compareVersions(const QString& a, const QString& b);

}  // namespace app
