/*
 * Turns chunks of the torrent tool's console output into updates of a DownloadItem.
 * handleOutputChunk runs parseHelperOutput, which splits the chunk into lines, reads progress,
 * sizes, speed and remaining time from readout lines and swarm counts from every "[#" line, then
 * recomputes progress from the two sizes and caps it at 1. The statistics parse follows only when
 * statisticsParseDue allows it, and that depends on the peer-update time the swarm step stamps.
 * All matching goes through one set of patterns compiled on first use, and parseSizeString is the
 * common converter from size text to bytes.
 */
#include "torrent/TorrentReadout.h"

#include "manager/DownloadManagerViewModel.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QRegularExpression>

#include <array>
#include <cmath>

namespace torrent {
namespace {

using model::DownloadItem;
using platform::dlog;

// The patterns, compiled once. They are searched anywhere in a text, case-sensitively; where a
// list is tried, the first that matches is the only one used.
struct Patterns {
  // Captured whole, with its '%' sign, which parseReadoutLine strips before converting.
  QRegularExpression progress{QStringLiteral(R"((\d+(?:\.\d+)?)%)")};
  // Both sides must use the same unit family: "1MiB/2GB" matches neither pattern, so no sizes are
  // taken from it.
  std::array<QRegularExpression, 2> sizePairs{
      QRegularExpression(QStringLiteral(R"((\d+(?:\.\d+)?)(MiB|GiB|KiB|TiB)/(\d+(?:\.\d+)?)(MiB|GiB|KiB|TiB))")),
      QRegularExpression(QStringLiteral(R"((\d+(?:\.\d+)?)(MB|GB|KB|TB)/(\d+(?:\.\d+)?)(MB|GB|KB|TB))"))};
  // Anchored at the line start: "[#", the id's word characters, whitespace, then a size pair in
  // either unit family.
  QRegularExpression head{QStringLiteral(
      R"(^\[#\w+\s+(\d+(?:\.\d+)?)(MiB|GiB|KiB|TiB|MB|GB|KB|TB)/(\d+(?:\.\d+)?)(MiB|GiB|KiB|TiB|MB|GB|KB|TB))")};
  QRegularExpression spaceOrTab{QStringLiteral("[ \\t]")};
  // Tried in order: a DL: value with "/s", then a DL: value without it, then any value followed by
  // "/s", each with binary units before decimal ones.
  std::array<QRegularExpression, 6> speeds{
      QRegularExpression(QStringLiteral(R"(DL:(\d+(?:\.\d+)?)(KiB|MiB|GiB)/s)")),
      QRegularExpression(QStringLiteral(R"(DL:(\d+(?:\.\d+)?)(KB|MB|GB)/s)")),
      QRegularExpression(QStringLiteral(R"(DL:(\d+(?:\.\d+)?)(KiB|MiB|GiB))")),
      QRegularExpression(QStringLiteral(R"(DL:(\d+(?:\.\d+)?)(KB|MB|GB))")),
      QRegularExpression(QStringLiteral(R"((\d+(?:\.\d+)?)(KiB|MiB|GiB)/s)")),
      QRegularExpression(QStringLiteral(R"((\d+(?:\.\d+)?)(KB|MB|GB)/s)"))};
  // Longer forms come first because a shorter one would match a prefix: if "ETA:(\d+h\d+m)" came
  // first, "ETA:1h2m3s" would yield only "1h2m".
  std::array<QRegularExpression, 5> remaining{
      QRegularExpression(QStringLiteral(R"(ETA:(\d+h\d+m\d+s))")), QRegularExpression(QStringLiteral(R"(ETA:(\d+m\d+s))")),
      QRegularExpression(QStringLiteral(R"(ETA:(\d+s))")), QRegularExpression(QStringLiteral(R"(ETA:(\d+h\d+m))")),
      QRegularExpression(QStringLiteral(R"(ETA:(\d+m))"))};
  QRegularExpression connections{QStringLiteral(R"(CN:(\d+))")};
  QRegularExpression seeders{QStringLiteral(R"(SD:(\d+))")};
  // The first two accept space before the unit but sizeInner does not, so a text like "1.2 MiB"
  // fails every stage and yields no size.
  std::array<QRegularExpression, 4> sizes{
      QRegularExpression(QStringLiteral(R"((\d+(?:\.\d+)?)\s*(KiB|MiB|GiB|TiB))")),
      QRegularExpression(QStringLiteral(R"((\d+(?:\.\d+)?)\s*(KB|MB|GB|TB))")),
      QRegularExpression(QStringLiteral(R"((\d+(?:\.\d+)?)(KiB|MiB|GiB|TiB))")),
      QRegularExpression(QStringLiteral(R"((\d+(?:\.\d+)?)(KB|MB|GB|TB))"))};
  QRegularExpression sizeInner{QStringLiteral(R"((\d+(?:\.\d+)?)(KiB|MiB|GiB|TiB|KB|MB|GB|TB))")};
  QRegularExpression number{QStringLiteral(R"((\d+(?:\.\d+)?))")};
  QRegularExpression unit{QStringLiteral("(KiB|MiB|GiB|TiB|KB|MB|GB|TB)")};
  QRegularExpression digits{QStringLiteral(R"(\d+)")};
  // Case-sensitive like the rest: "UP:", "UP" and "UL:" in capitals, "upload" and "seeding" in
  // lower case, and those last two need "/s" after the unit.
  std::array<QRegularExpression, 5> uploads{
      QRegularExpression(QStringLiteral(R"(UP:\s*(\d+(?:\.\d+)?)\s*([KMG]i?B))")),
      QRegularExpression(QStringLiteral(R"(UP\s*(\d+(?:\.\d+)?)\s*([KMG]i?B))")),
      QRegularExpression(QStringLiteral(R"(upload.*?(\d+(?:\.\d+)?)\s*([KMG]i?B)/s)")),
      QRegularExpression(QStringLiteral(R"(seeding.*?(\d+(?:\.\d+)?)\s*([KMG]i?B)/s)")),
      QRegularExpression(QStringLiteral(R"(UL:\s*(\d+(?:\.\d+)?)\s*([KMG]i?B))"))};
  QRegularExpression uploadInner{QStringLiteral(R"((\d+(?:\.\d+)?)\s*([KMG]i?B))")};
  QRegularExpression newline{QStringLiteral("\\r|\\n|[\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]")};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// The whole match (or the group `group`) of the first pattern of `list` that matches `text`.
template <size_t N>
std::optional<QString> firstMatch(const std::array<QRegularExpression, N>& list, const QString& text, int group = 0) {
  for (const QRegularExpression& pattern : list) {
    const QRegularExpressionMatch m = pattern.match(text);
    if (m.hasMatch()) return m.captured(group);
  }
  return std::nullopt;
}

QString formatBytes(qint64 count) { return manager::DownloadManagerViewModel::formatBytes(count); }

// The two texts of a size pair: the left one is the downloaded size, whatever its value; the
// right one the total, which only ever grows.
void applySizePair(DownloadItem& item, const QString& left, const QString& right, const QString& downloadedLog,
                   const QString& totalLog) {
  if (auto downloaded = parseSizeString(left)) {
    item.setDownloadedSize(*downloaded);
    dlog([&] { return downloadedLog + formatBytes(*downloaded); });
  }
  // The total only replaces a smaller one: with fileSize 0, "2.0GiB" sets 2147483648, and a later
  // "1.9GiB" is ignored.
  if (auto total = parseSizeString(right); total && item.fileSize() < *total) {
    item.setFileSize(*total);
    dlog([&] { return totalLog + formatBytes(*total); });
  }
}

bool isReadoutLine(const QString& line) {
  // A readout line needs "[#", a percent sign and a KiB, MiB or GiB unit; TiB or decimal units
  // alone do not qualify.
  return line.contains(QLatin1String("[#")) &&
         (line.contains(QLatin1String("MiB")) || line.contains(QLatin1String("GiB")) ||
          line.contains(QLatin1String("KiB"))) &&
         line.contains(QLatin1Char('%'));
}

void parseReadoutLine(DownloadItem& item, const QString& line) {
  const Patterns& p = patterns();
  // Progress: applied later on the main queue.
  if (const QRegularExpressionMatch m = p.progress.match(line); m.hasMatch()) {
    bool ok = false;
    // "45.3%" loses its sign and gives 45.3, passed on as the fraction 0.453.
    double percent = m.captured(0).remove(QLatin1Char('%')).toDouble(&ok);
    if (!ok) percent = 0;
    item.updateProgress(percent / 100.0);
    dlog([&] { return QStringLiteral("📊 Parsed progress: ") + QString::number(percent) + QStringLiteral("%"); });
  }
  // The size pair anywhere in the line, then the readout's head.
  if (auto pair = firstMatch(p.sizePairs, line)) {
    // For example, "512.0MiB/1.2GiB" splits into "512.0MiB" and "1.2GiB".
    const QStringList parts = pair->split(QLatin1Char('/'));
    if (parts.size() == 2) {
      applySizePair(item, parts[0], parts[1], QStringLiteral("📊 Parsed downloaded size: "),
                    QStringLiteral("📊 Parsed total size: "));
    }
  }
  if (const QRegularExpressionMatch m = p.head.match(line); m.hasMatch()) {
    // "[#abc 512MiB/1.2GiB" splits into the id and the pair; with two spaces words[1] is empty,
    // the split below gives one part, and nothing is applied.
    const QStringList words = m.captured(0).split(p.spaceOrTab);
    if (words.size() >= 2) {
      const QStringList parts = words[1].split(QLatin1Char('/'));
      if (parts.size() == 2) {
        applySizePair(item, parts[0], parts[1], QStringLiteral("📊 Parsed standalone downloaded size: "),
                      QStringLiteral("📊 Parsed standalone total size: "));
      }
    }
  }
  // Speed: a speed of 0 leaves the last one on display.
  if (auto speed = firstMatch(p.speeds, line)) {
    // A whole match such as "DL:1.2MiB/s" becomes "1.2MiB/s"; the patterns without "DL:" leave no
    // colon, so the whole match is kept.
    const QStringList parts = speed->split(QLatin1Char(':'));
    QString text = parts.size() > 1 ? parts[1] : *speed;
    if (!text.contains(QLatin1String("/s"))) text += QStringLiteral("/s");
    if (auto bytes = parseSizeString(text); bytes && *bytes > 0) {
      item.setInstantSpeed(static_cast<double>(*bytes));
      item.setDownloadSpeed(formatBytes(*bytes) + QStringLiteral("/s"));
      dlog([&] { return QStringLiteral("📊 Parsed speed: ") + item.downloadSpeed(); });
    }
  }
  // Remaining time: the time alone ("9m40s"), as every writer of the record gives it; the views
  // put their own words before it.
  if (auto eta = firstMatch(p.remaining, line, 1)) {
    item.setRemainingTime(*eta);
    dlog([&] { return QStringLiteral("📊 Parsed ETA: ") + *eta; });
  }
}

// The number that `pattern` ("CN:", "SD:") captures in the line.
std::optional<qint64> countAfter(const QRegularExpression& pattern, const QString& line) {
  const QRegularExpressionMatch m = pattern.match(line);
  if (!m.hasMatch()) return std::nullopt;
  bool ok = false;
  // Only a count too large for 64 bits fails here, and it is treated like no count at all.
  const qint64 value = m.captured(1).toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// Peers and seeds of the swarm: the readout's connection and seeder counts.
void applySwarmCounts(DownloadItem& item, const QString& line, bool readoutLine) {
  const ReadoutSwarm swarm = readoutSwarmCounts(line);
  // Read once, so peers and seeds changed by the same line get the same timestamp.
  const QDateTime now = platform::Clock::current().now();
  if (swarm.peers) {
    const QString peers = QString::number(*swarm.peers);
    if (readoutLine) dlog(QStringLiteral("📊 Parsed connections: ") + peers);
    // Compared as text, so the timestamp moves only when the count actually changes;
    // statisticsParseDue reads that peer timestamp.
    if (peers != item.peers()) {
      item.setPeers(peers);
      item.setLastPeersUpdate(now);
      dlog(QStringLiteral("🌍 [TORRENT_PEERS] Updated peers: ") + peers);
    }
  }
  if (swarm.seeds) {
    const QString seeds = QString::number(*swarm.seeds);
    if (readoutLine) dlog(QStringLiteral("📊 Parsed seeders: ") + seeds);
    if (seeds != item.seeds()) {
      item.setSeeds(seeds);
      item.setLastSeedsUpdate(now);
      dlog(QStringLiteral("🌱 [TORRENT_SEEDS] Updated seeds: ") + seeds);
    }
  }
}

int wholePercent(double fraction) { return static_cast<int>(fraction * 100.0); }

}  // namespace

ReadoutSwarm readoutSwarmCounts(const QString& line) {
  const Patterns& p = patterns();
  return {countAfter(p.connections, line), countAfter(p.seeders, line)};
}

QStringList splitOutputLines(const QString& text) { return text.split(patterns().newline); }

void parseHelperOutput(DownloadItem& item, const QString& output) {
  // A resumed download shows the speed at rest until the tool reports real traffic ("DL:0"
  // covers DL:0B and DL:0.9MiB alike).
  if (item.isResuming()) {
    // The test covers the whole chunk, not one line: any "DL:0" anywhere, or no "DL:" at all,
    // drops the chunk.
    if (!output.contains(QLatin1String("DL:")) || output.contains(QLatin1String("DL:0"))) {
      dlog([&] { return QStringLiteral("📊 Ignoring fake speed during resume: ") + output; });
      return;
    }
    // Cleared once, and the rest of this same chunk is then parsed normally.
    item.setIsResuming(false);
    dlog(QStringLiteral("📊 Real speed detected, removing resuming flag"));
  }
  for (const QString& raw : splitOutputLines(output)) {
    const QString line = raw.trimmed();
    // Trimming matters for the head pattern, which is anchored at the line start.
    if (line.isEmpty() || !line.contains(QLatin1String("[#"))) continue;
    const bool readout = isReadoutLine(line);
    if (readout) parseReadoutLine(item, line);
    applySwarmCounts(item, line, readout);
  }
  // Runs after the loop, so the sizes from this chunk override the readout percentage whenever the
  // two differ by more than 0.001.
  updateAccurateProgress(item);
  logDownloadedSize(item);
  if (item.progress() > 1.0) {
    item.setProgress(1.0);
    dlog(QStringLiteral("📊 Progress capped at 100%"));
  }
}

void updateAccurateProgress(DownloadItem& item) {
  // A size below 1 counts as unknown, and this check also keeps the division from dividing by
  // zero.
  if (item.fileSize() < 1 || item.downloadedSize() < 1) return;
  const double ratio = static_cast<double>(item.downloadedSize()) / static_cast<double>(item.fileSize());
  if (item.isResuming()) {
    dlog([&] {
      return QStringLiteral("📊 Ignoring accurate progress during resume: ") + QString::number(wholePercent(ratio)) +
             QStringLiteral("%");
    });
    return;
  }
  // 0.001 is a tenth of a percentage point: 512MiB of 1GiB gives 0.5, which replaces a stored
  // 0.497 but not 0.4995.
  if (std::fabs(ratio - item.progress()) > 0.001) {
    // A downloaded size larger than the total gives a ratio above 1, stored as 1.
    item.setProgress(ratio > 1.0 ? 1.0 : ratio);
    dlog([&] {
      return QStringLiteral("📊 Accurate progress: ") + QString::number(wholePercent(ratio)) + QStringLiteral("% (") +
             QString::number(item.downloadedSize()) + QLatin1Char('/') + QString::number(item.fileSize()) +
             QStringLiteral(")");
    });
  }
}

void logDownloadedSize(const DownloadItem& item) {
  if (item.downloadedSize() < 1 || item.fileSize() < 1) return;
  dlog([&] {
    const double percent = static_cast<double>(item.downloadedSize()) / static_cast<double>(item.fileSize()) * 100.0;
    return QStringLiteral("📊 Downloaded: ") + formatBytes(item.downloadedSize()) + QStringLiteral(" / ") +
           formatBytes(item.fileSize()) + QStringLiteral(" (") + QString::number(percent, 'f', 1) + QStringLiteral("%)");
  });
}

void parseTorrentStatsLine(const QString& output, DownloadItem& item) {
  // Matched against the lower-cased line, so case does not matter here; the first hit logs the
  // line once.
  static const std::array<QLatin1String, 10> kSwarmWords{
      QLatin1String("peer"),       QLatin1String("seed"),      QLatin1String("tracker"),     QLatin1String("dht"),
      QLatin1String("announce"),   QLatin1String("connection"), QLatin1String("connected"), QLatin1String("downloading"),
      QLatin1String("complete"),   QLatin1String("leecher")};
  const Patterns& p = patterns();
  for (const QString& line : splitOutputLines(output)) {
    if (item.isTorrent()) {
      const QString lower = line.toLower();
      for (const QLatin1String& word : kSwarmWords) {
        if (lower.contains(word)) {
          dlog(QStringLiteral("🔍 [TORRENT_STATS] Line: ") + line);
          break;
        }
      }
    }
    // Runs on every line, with or without "[#"; the first pattern whose match also yields a number
    // and a unit wins, and the rest are not tried.
    for (const QRegularExpression& pattern : p.uploads) {
      const QRegularExpressionMatch m = pattern.match(line);
      if (!m.hasMatch()) continue;
      const QRegularExpressionMatch inner = p.uploadInner.match(m.captured(0));
      if (!inner.hasMatch()) continue;
      // Stored as text with a space and without "/s": "UP:50KiB" gives "50 KiB".
      const QString text = inner.captured(1) + QLatin1Char(' ') + inner.captured(2);
      item.setUploadSpeed(text);
      dlog(QStringLiteral("📤 [TORRENT_UPLOAD] Updated upload speed: ") + text);
      break;
    }
  }
}

bool statisticsParseDue(const DownloadItem& item, const QDateTime& now) {
  if (!item.isTorrent()) return false;
  const auto& last = item.lastPeersUpdate();
  // A record whose peers were never updated is always due; a timestamp later than now gives a
  // negative difference, so it is not due.
  return !last || last->msecsTo(now) >= 5000;
}

void handleOutputChunk(DownloadItem& item, const QString& chunk) {
  // The readout parse runs first, so a peer change in this chunk stamps the time and holds back
  // the statistics parse for this same chunk.
  parseHelperOutput(item, chunk);
  if (statisticsParseDue(item, platform::Clock::current().now())) parseTorrentStatsLine(chunk, item);
}

std::optional<qint64> parseSizeString(const QString& text) {
  const Patterns& p = patterns();
  QString t = text.trimmed();
  // Every "/s" is removed, so "1536KB/s" becomes "1536KB".
  t.remove(QLatin1String("/s"));
  for (const QRegularExpression& pattern : p.sizes) {
    const QRegularExpressionMatch m = pattern.match(t);
    if (!m.hasMatch()) continue;
    const QRegularExpressionMatch inner = p.sizeInner.match(m.captured(0));
    if (!inner.hasMatch()) continue;
    const QRegularExpressionMatch number = p.number.match(inner.captured(0));
    const QRegularExpressionMatch unit = p.unit.match(inner.captured(0));
    if (!number.hasMatch() || !unit.hasMatch()) continue;
    bool ok = false;
    const double value = number.captured(0).toDouble(&ok);
    if (!ok) continue;
    const QString u = unit.captured(0).toUpper();
    // The default is the TiB multiplier, 2^40; the branches below cover the K, M and G units.
    double multiplier = 1099511627776.0;
    if (u == QLatin1String("KB") || u == QLatin1String("KIB")) {
      multiplier = 1024.0;
    } else if (u == QLatin1String("MB") || u == QLatin1String("MIB")) {
      multiplier = 1048576.0;
    } else if (u == QLatin1String("GB") || u == QLatin1String("GIB")) {
      multiplier = 1073741824.0;
    }
    // For "1.5GiB": 1.5 × 1073741824 = 1610612736 bytes; any fraction of a byte is cut off.
    const double bytes = std::trunc(value * multiplier);
    // A size beyond 64 bits is no size.
    if (!std::isfinite(bytes) || bytes >= 9223372036854775808.0) break;
    const qint64 result = static_cast<qint64>(bytes);
    dlog([&] {
      return QStringLiteral("📊 Parsed size: ") + text + QStringLiteral(" -> ") + QString::number(result) +
             QStringLiteral(" bytes (") + formatBytes(result) + QStringLiteral(")");
    });
    return result;
  }
  dlog([&] { return QStringLiteral("⚠️ Failed to parse size: ") + text; });
  return std::nullopt;
}

std::vector<qint64> extractNumbers(const QString& text) {
  std::vector<qint64> numbers;
  // Reads digit runs only: "1.25" gives 1 and 25, and a minus sign is not read.
  auto it = patterns().digits.globalMatch(text);
  while (it.hasNext()) {
    bool ok = false;
    const qint64 value = it.next().captured(0).toLongLong(&ok);
    if (ok) numbers.push_back(value);
  }
  return numbers;
}

}  // namespace torrent
