/*
 * Translates between quality words and download format selectors. normalizeQuality maps known
 * height words (in any case) to a height-capped selector, best and worst words in three languages
 * to fixed selectors, and returns anything else unchanged. qualityLabel goes the other way for
 * file names: a height found after "height<=" or "height=" gives a label, then a word table is
 * tried, then long text becomes "Best Available" and short text is upper-cased.
 */
#include "sources/video/VideoQualityTexts.h"

#include <QHash>
#include <QRegularExpression>

#include <optional>

namespace sources {
namespace {

const QString kBestSelector = QStringLiteral("bestvideo[ext=mp4]+bestaudio[ext=m4a]/bestvideo+bestaudio/best");

// Lower-cased request -> height (0 for the two words that are not heights).
const QHash<QString, qint64>& heightWords() {
  // Lookups match the whole lower-cased text: "720p" and "HD" map to 720, but a bare "720" is not
  // listed and stays as is.
  static const QHash<QString, qint64> table = {
      {QStringLiteral("4k"), 2160},    {QStringLiteral("2160p"), 2160},   {QStringLiteral("uhd"), 2160},
      {QStringLiteral("1440p"), 1440}, {QStringLiteral("2k"), 1440},      {QStringLiteral("1080p"), 1080},
      {QStringLiteral("full hd"), 1080}, {QStringLiteral("fhd"), 1080},  {QStringLiteral("720p"), 720},
      {QStringLiteral("hd"), 720},     {QStringLiteral("480p"), 480},     {QStringLiteral("360p"), 360},
      {QStringLiteral("240p"), 240},   {QStringLiteral("144p"), 144},
  };
  return table;
}

QString heightLabel(qint64 height) {
  switch (height) {
    case 1440:
      return QStringLiteral("2K");
    case 2160:
      return QStringLiteral("4K");
    default:
      // 1440 and 2160 get their marketing labels; every other height becomes the number plus "p",
      // for example 480 gives "480p".
      return QString::number(height) + QLatin1Char('p');
  }
}

// The number after the first `prefix` followed by digits, e.g. 720 for "height<=" in a selector.
std::optional<qint64> numberAfter(const QString& text, const QString& prefix) {
  // The prefix is escaped, so characters such as "<" and "=" match literally.
  const QRegularExpression pattern(QRegularExpression::escape(prefix) + QStringLiteral("([0-9]+)"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 n = match.captured(1).toLongLong(&ok);
  // A number too large for qint64 fails the conversion and counts as no match.
  if (!ok) return std::nullopt;
  return n;
}

}  // namespace

QString formatSelectorForHeight(qint64 height) {
  const QString h = QString::number(height);
  return QStringLiteral("bestvideo[height<=") + h + QStringLiteral("][ext=mp4]+bestaudio[ext=m4a]/bestvideo[height<=") +
         h + QStringLiteral("]+bestaudio/best[height<=") + h + QStringLiteral("]");
}

QString normalizeQuality(const QString& quality) {
  const QString lower = quality.toLower();
  const auto height = heightWords().constFind(lower);
  if (height != heightWords().constEnd()) return formatSelectorForHeight(*height);
  // The comparisons are with the lower-cased text, so "Best" and "MEILLEURE QUALITÉ" also match.
  if (lower == QLatin1String("best") || lower == QStringLiteral("أفضل جودة") ||
      lower == QStringLiteral("meilleure qualité")) {
    return kBestSelector;
  }
  if (lower == QLatin1String("worst") || lower == QStringLiteral("أسوأ جودة") ||
      lower == QStringLiteral("pire qualité")) {
    return QStringLiteral("worst");
  }
  // Unknown text, including a selector that is already canonical, comes back in its original case.
  // This makes normalizing twice harmless.
  return quality;
}

QString qualityLabel(const QString& quality) {
  for (const QString& prefix : {QStringLiteral("height<="), QStringLiteral("height=")}) {
    // "height<=" is tried first. For formatSelectorForHeight(1440) it finds 1440 and gives "2K".
    if (!quality.contains(prefix)) continue;
    if (const auto n = numberAfter(quality, prefix)) return heightLabel(*n);
  }
  const QString lower = quality.toLower();
  static const QHash<QString, QString> words = {
      {QStringLiteral("best"), QStringLiteral("Best Quality")},   {QStringLiteral("highest"), QStringLiteral("Best Quality")},
      {QStringLiteral("worst"), QStringLiteral("Lowest Quality")}, {QStringLiteral("lowest"), QStringLiteral("Lowest Quality")},
      {QStringLiteral("720p"), QStringLiteral("720p")},           {QStringLiteral("720"), QStringLiteral("720p")},
      {QStringLiteral("1080p"), QStringLiteral("1080p")},         {QStringLiteral("1080"), QStringLiteral("1080p")},
      {QStringLiteral("4k"), QStringLiteral("4K")},               {QStringLiteral("2160p"), QStringLiteral("4K")},
      {QStringLiteral("2160"), QStringLiteral("4K")},             {QStringLiteral("2k"), QStringLiteral("2K")},
      {QStringLiteral("1440p"), QStringLiteral("2K")},            {QStringLiteral("1440"), QStringLiteral("2K")},
  };
  const auto word = words.constFind(lower);
  if (word != words.constEnd()) return *word;
  // The best selector, which names no height, is longer than 20 characters and lands here as "Best
  // Available".
  if (quality.size() > 20) return QStringLiteral("Best Available");
  // Short unknown text is shown upper-cased, for example "hd" gives "HD".
  return quality.toUpper();
}

}  // namespace sources

