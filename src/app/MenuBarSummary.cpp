/*
 * Pure helpers behind the menu-bar status item and its popover: speed and percent text, totals
 * over the running downloads, the lit state, colour and place of each level bar, and where the
 * popover opens. Each function works only on its arguments and keeps no state, so the views can
 * call them in any order.
 */
#include "app/MenuBarSummary.h"

#include "platform/ByteCount.h"

#include <algorithm>
#include <cmath>

namespace app::menubar {
namespace {
constexpr double kKiB = 1024.0;
constexpr double kMiB = 1048576.0;
constexpr double kSpeedCeiling = 100000000.0;
constexpr double kFullSpeed = 5000000.0;
constexpr int kGap = 4;  // between the cursor and the popover

using Status = model::DownloadItem::Status;
}  // namespace

QString formatMenuBarSpeed(double b, const QLocale& locale) {
  // Zero, negative and NaN speeds all give the fixed "000 KB".
  if (!(b > 0)) return QStringLiteral("000 KB");
  if (b < kMiB) {
    // A half goes to the even neighbour here and in the mebibytes, as number formatters round.
    const double kb = std::nearbyint(b / kKiB);
    QString digits = locale.toString(static_cast<qlonglong>(kb));
    digits.remove(locale.groupSeparator());
    if (digits.isEmpty()) digits = QStringLiteral("000");
    const int width = static_cast<int>(digits.size());
    if (width < 3) digits.prepend(QString(3 - width, locale.zeroDigit().at(0)));
    return digits + QStringLiteral(" KB");
  }
  // From one MiB up, two decimals are shown: 2621440 B/s is 2.5 MiB, shown as "2.50 MB".
  QString number = locale.toString(std::nearbyint(b / kMiB * 100.0) / 100.0, 'f', 2);
  number.remove(locale.groupSeparator());
  if (number.isEmpty()) number = QStringLiteral("0.00");
  return number + QStringLiteral(" MB");
}

int wholePercent(double fraction) {
  const double percent = fraction * 100.0;
  if (!std::isfinite(percent) || percent <= 0) return 0;
  // The value is truncated and clamped to the int range: 0.427 gives 42, and NaN or a negative
  // fraction gives 0.
  return percent >= 2147483647.0 ? 2147483647 : static_cast<int>(percent);
}

QString percentText(double fraction) { return QString::number(wholePercent(fraction)) + QLatin1Char('%'); }

double countedSpeed(double bytesPerSecond) {
  // Speeds of 100,000,000 B/s or more count as zero, like non-positive ones.
  return bytesPerSecond > 0 && bytesPerSecond < kSpeedCeiling ? bytesPerSecond : 0.0;
}

model::DownloadList runningDownloads(const model::DownloadList& downloads) {
  model::DownloadList running;
  for (const auto& item : downloads) {
    if (item && item->status() == Status::downloading) running.push_back(item);
  }
  return running;
}

StatusSummary statusSummary(const model::DownloadList& downloads) {
  StatusSummary summary;
  double progressSum = 0;
  int progressCount = 0;
  for (const auto& item : downloads) {
    if (!item || item->status() != Status::downloading) continue;
    ++summary.running;
    summary.speed += countedSpeed(item->instantSpeed());
    const double p = item->progress();
    // Progress outside 0 to 1 is left out of the average, but the download still counts as running
    // and its speed is still added.
    if (p >= 0 && p <= 1) {
      progressSum += p;
      ++progressCount;
    }
  }
  summary.progress = progressCount > 0 ? progressSum / progressCount : 0;
  return summary;
}

PopoverSummary popoverSummary(const model::DownloadList& downloads) {
  PopoverSummary summary;
  summary.running = runningDownloads(downloads);
  double progressSum = 0;
  for (const auto& item : summary.running) {
    summary.totalSpeed += countedSpeed(item->instantSpeed());
    progressSum += item->progress();
  }
  if (!summary.running.empty()) summary.averageProgress = progressSum / static_cast<double>(summary.running.size());
  return summary;
}

QString statusToolTip(const StatusSummary& summary, const QLocale& locale) {
  const QString name = QStringLiteral("Dravolin");
  if (summary.idle()) return name;
  return name + QLatin1Char('\n') + formatMenuBarSpeed(summary.speed, locale) + QStringLiteral("/s • ") +
         percentText(summary.progress);
}

double speedLevel(double bytesPerSecond) { return std::min(bytesPerSecond / kFullSpeed, 1.0); }

// Bar `index` lights when the value exceeds index/6: at 0.5 (2,500,000 B/s through speedLevel),
// bars 0 to 2 light and bar 3 does not.
bool barLit(int index, double value) { return value > static_cast<double>(index) / 6.0; }

Rgba barColor(int index, double value) {
  if (!barLit(index, value)) return {0.5, 0.5, 0.5, 0.25};
  const double position = static_cast<double>(index) / 6.0;
  // Unlit bars are a faint grey; lit ones are red for positions below 0.33 (indexes 0 and 1),
  // orange below 0.66 (2 and 3), and green from there on.
  if (position < 0.33) return {1.0, 0.1, 0.1, 1.0};
  if (position < 0.66) return {1.0, 0.5, 0.1, 1.0};
  return {0.1, 0.9, 0.1, 1.0};
}

QRectF barRect(int index, BarRow row) {
  constexpr double kWidth = 4;
  constexpr double kHeight = 9;
  const double bottom = row == BarRow::speed ? 12 : 2;  // above the lower edge
  // Bars are 4 wide at a pitch of 5 from x 44, which leaves a gap of 1; index 2 starts at 54.
  return {44.0 + 5.0 * index, kPictureHeight - bottom - kHeight, kWidth, kHeight};
}

double textBaseline(double bottom, double descent) { return kPictureHeight - bottom - descent; }

QSize popoverSize(int runningCount) {
  return {kPopoverWidth, runningCount > 0 ? kPopoverBusyHeight : kPopoverIdleHeight};
}

QRect popoverGeometry(QPoint cursor, QSize size, const QRect& available) {
  QRect frame(QPoint(0, 0), size);
  frame.moveLeft(cursor.x() - size.width() / 2);
  // The popover opens below the cursor in the upper half of the area and above it in the lower
  // half, 4 away either way.
  const bool upperHalf = cursor.y() < available.top() + available.height() / 2;
  if (upperHalf) {
    frame.moveTop(cursor.y() + kGap);
  } else {
    frame.moveTop(cursor.y() - kGap - size.height());
  }
  // Inside the available area; a popover larger than the area keeps its top left corner in it.
  frame.moveLeft(std::max(available.left(), std::min(frame.left(), available.right() - size.width() + 1)));
  frame.moveTop(std::max(available.top(), std::min(frame.top(), available.bottom() - size.height() + 1)));
  // For example, with a 1920×1080 area at the origin, cursor (1900, 10) and size 300×200, the left
  // edge of 1750 clamps to 1620 (the last left edge that fits) and the top is 14.
  return frame;
}

QString byteCounts(qint64 downloaded, qint64 size) {
  const platform::ByteCountStyle style{false, true};
  const QString done = platform::byteCountText(downloaded, style);
  // A size below 1 is treated as unknown, so only the downloaded count shows.
  if (size < 1) return done;
  return done + QStringLiteral(" / ") + platform::byteCountText(size, style);
}

QString rowSpeedText(double displaySpeed, const QLocale& locale) {
  return displaySpeed > 0 ? formatMenuBarSpeed(displaySpeed, locale) : QStringLiteral("0.00 KB/s");
}

bool showsRemainingTime(const QString& remainingTime) {
  // The "--:--" placeholder hides the remaining time, just as an empty string does.
  return !remainingTime.isEmpty() && remainingTime != QStringLiteral("--:--");
}

}  // namespace app::menubar
