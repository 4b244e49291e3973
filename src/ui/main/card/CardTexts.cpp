/*
 * Turns a download record's status, file type, progress, speed and sizes into the texts, colours,
 * symbol names, counts and flags that the card's painting lays out. Each function reads only its
 * arguments and keeps no state, so they can be called in any order. Fixed user-visible texts go
 * through a translation lookup, while the badge and metadata labels are built as they stand.
 * Progress passes through shownProgress first, so a non-finite or negative value reads as zero
 * wherever it is shown.
 */
#include "ui/main/card/CardTexts.h"

#include "manager/DownloadManagerViewModel.h"
#include "ui/kit/Colors.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui::card {

namespace {
// Looks up `text` in the "DownloadCard" translation context; when no translation is installed, Qt
// returns the source text unchanged.
QString translated(const char* text) { return QCoreApplication::translate("DownloadCard", text); }
}  // namespace

QString statusText(Status status) { return model::DownloadItem::statusText(status); }

// Failed and cancelled share red, so the badge text is what tells them apart.
QColor statusColor(Status status) {
  switch (status) {
    case Status::waiting: return SystemColor::gray();
    case Status::downloading: return SystemColor::blue();
    case Status::paused: return SystemColor::orange();
    case Status::completed: return SystemColor::green();
    case Status::failed: return SystemColor::red();
    case Status::stopped: return SystemColor::purple();
    case Status::cancelled: return SystemColor::red();
  }
  // Reached only by a value outside the listed enumerators, which falls back to gray.
  return SystemColor::gray();
}

// Only downloading, completed and failed draw an outline; every other status gets 0 and draws
// none.
double statusGlow(Status status) {
  switch (status) {
    case Status::downloading: return 0.6;
    case Status::completed: return 0.4;
    case Status::failed: return 0.2;
    default: return 0;
  }
}

QColor typeColor(FileType type) {
  return type == FileType::other ? SystemColor::gray() : model::DownloadItem::fileTypeColor(type);
}

// `other`, and any value the switch does not list, falls through to the same symbol that documents
// use.
QString typeSymbol(FileType type) {
  switch (type) {
    case FileType::video: return QStringLiteral("play.rectangle.fill");
    case FileType::audio: return QStringLiteral("music.note");
    case FileType::document: return QStringLiteral("doc.fill");
    case FileType::executable: return QStringLiteral("desktopcomputer");
    case FileType::compressed: return QStringLiteral("archivebox.fill");
    case FileType::image: return QStringLiteral("photo.fill");
    case FileType::torrent: return QStringLiteral("arrow.down.circle.fill");
    case FileType::other: break;
  }
  return QStringLiteral("doc.fill");
}

// The two checks are independent, so an item that is both gets two badges, the video one first; an
// item that is neither gets an empty list.
QList<Tag> kindBadges(const model::DownloadItem& item) {
  QList<Tag> badges;
  if (item.isYouTubeVideo()) badges.append({QStringLiteral("play.tv"), QStringLiteral("YouTube"), SystemColor::red()});
  if (item.isTorrent()) {
    badges.append({QStringLiteral("arrow.down.circle"), QStringLiteral("Torrent"), SystemColor::yellow()});
  }
  return badges;
}

QList<QList<Tag>> metadataLines(const model::DownloadItem& item) {
  const Status status = item.status();
  QList<Tag> first;
  // An unknown size (zero or negative) shows no size tag.
  if (item.fileSize() > 0) {
    first.append({QStringLiteral("doc.fill"), manager::DownloadManagerViewModel::formatBytes(item.fileSize()),
                  SystemColor::blue()});
  }
  if (status == Status::downloading || status == Status::paused || status == Status::completed) {
    first.append({QStringLiteral("clock"), item.formattedElapsedTime(),
                  status == Status::downloading ? SystemColor::blue() : SystemColor::secondary()});
  }
  // A single connection is not shown, and video-service and torrent items never get a thread tag,
  // even with 2 or more chunks.
  if (item.chunks() >= 2 && !item.isYouTubeVideo() && !item.isTorrent()) {
    first.append({QStringLiteral("square.split.1x2"), QString::number(item.chunks()) + QStringLiteral(" threads"),
                  SystemColor::yellow()});
  }
  QList<QList<Tag>> lines{first};
  if (item.isTorrent() && status == Status::downloading) {
    // An empty peer or seed count reads "0", so a torrent with no swarm data shows "Peers: 0".
    const auto orZero = [](const QString& count) { return count.isEmpty() ? QStringLiteral("0") : count; };
    QList<Tag> second{
        {QStringLiteral("person.2"), QStringLiteral("Peers: ") + orZero(item.peers()), SystemColor::blue()},
        {QStringLiteral("leaf"), QStringLiteral("Seeds: ") + orZero(item.seeds()), SystemColor::green()},
    };
    // Only an empty value or exactly "0.000 KB" hides the upload tag; any other text, including
    // another zero format, is shown.
    if (!item.uploadSpeed().isEmpty() && item.uploadSpeed() != QLatin1String("0.000 KB")) {
      second.append({QStringLiteral("arrow.up"), QStringLiteral("↑ ") + item.uploadSpeed(), SystemColor::purple()});
    }
    lines.append(second);
  }
  return lines;
}

bool showsProgressBlock(Status status) { return status == Status::downloading || status == Status::paused; }
bool showsSpeedDisplay(Status status) { return status == Status::downloading; }
bool showsConnectionIndicator(Status status, bool isConnected) {
  return status == Status::downloading && !isConnected;
}

QString noConnectionText() { return translated("No Internet Connection"); }

namespace {
// A measured speed: above 0 and finite.
bool measured(double speed) { return speed > 0 && std::isfinite(speed); }
}  // namespace

// Divides bytes per second by 1048576 (1024 × 1024); for example, 1572864 reads "1.500 MB/s".
QString speedText(double instantSpeed) {
  if (!measured(instantSpeed)) return translated("0.000 MB/s");
  return QString::asprintf("%.3f MB/s", instantSpeed / 1048576.0);
}

QString etaText(const QString& remainingTime) {
  return translated("ETA: %1").arg(remainingTime.isEmpty() ? QStringLiteral("Ready") : remainingTime);
}

// Returns the 1-based position of the first limit the MB/s value is below. For example, 0.3 MB/s
// is under 0.5, so 2 bars light; at 10 MB/s or more every limit is passed and all kSignalBars
// light.
int speedBarCount(double instantSpeed) {
  if (!measured(instantSpeed)) return 0;
  const double m = instantSpeed / 1048576.0;
  const double limits[] = {0.1, 0.5, 1, 2, 5, 10};
  int count = 1;
  for (double limit : limits) {
    if (m < limit) return count;
    ++count;
  }
  return kSignalBars;
}

// Heights grow linearly, from 3 for bar 0 to 12 for bar 6.
double signalBarHeight(int bar) { return 3 + 1.5 * bar; }

double shownProgress(double progress) { return std::isfinite(progress) && progress > 0 ? progress : 0; }

QString percentText(double progress) {
  // Large values are capped where a whole number still holds them.
  const double percent = std::min(shownProgress(progress) * 100, static_cast<double>(std::numeric_limits<int>::max()));
  // The cast truncates toward zero, so 0.999 reads 99%.
  return translated("%1%").arg(static_cast<int>(percent));
}

// A progress of 2.0 fills the whole bar, while percentText still reads 200%.
double fillFraction(double progress) { return std::clamp(shownProgress(progress), 0.0, 1.0); }

QColor progressColor(double progress) {
  const double p = shownProgress(progress);
  if (p < 0.3) return SystemColor::red();
  if (p < 0.7) return SystemColor::orange();
  return SystemColor::green();
}

bool showsProgressDot(double progress) { return shownProgress(progress) > 0.1; }

// The downloaded amount is shown against the total only when the total is positive; with an
// unknown total, a positive downloaded amount stands alone, and with neither the result is an
// empty string.
QString sizeText(qint64 fileSize, qint64 downloadedSize) {
  using manager::DownloadManagerViewModel;
  if (fileSize > 0) {
    return translated("%1 / %2").arg(DownloadManagerViewModel::formatBytes(downloadedSize),
                                     DownloadManagerViewModel::formatBytes(fileSize));
  }
  if (downloadedSize > 0) return translated("%1 downloaded").arg(DownloadManagerViewModel::formatBytes(downloadedSize));
  return {};
}

}  // namespace ui::card
