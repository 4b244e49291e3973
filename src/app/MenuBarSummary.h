#pragma once

#include "model/DownloadItem.h"

#include <QLocale>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <vector>

// What the tray item and its popover of running downloads show, as plain rules: the compact speed
// text, the sums over the running downloads, the bars of the status picture and where the popover
// opens. The widgets only paint these.
namespace app::menubar {

// The compact speed text: "000 KB" for nothing, whole kilobytes with at least three digits below
// 1 MiB ("001 KB", "977 KB"), then mebibytes with two decimals ("1.00 MB") in the locale's notation.
QString formatMenuBarSpeed(double bytesPerSecond, const QLocale& locale = QLocale());

// The whole percentage of a fraction, truncated towards zero; a value that is not finite or is
// negative shows as 0.
int wholePercent(double fraction);
// "<whole percentage>%".
QString percentText(double fraction);

// A speed counts in a sum only when it is above 0 and below 100,000,000 bytes per second.
double countedSpeed(double bytesPerSecond);

// The downloads whose status is downloading, in list order.
model::DownloadList runningDownloads(const model::DownloadList& downloads);

// The tray item's numbers: the summed speed of the running downloads and the mean of their
// progress values that lie in 0...1 (0 when none does).
struct StatusSummary {
  int running = 0;
  double speed = 0;
  double progress = 0;
  bool idle() const { return running == 0; }
};
StatusSummary statusSummary(const model::DownloadList& downloads);

// The popover's numbers: the same speed, and the mean of every running download's progress.
struct PopoverSummary {
  model::DownloadList running;
  double totalSpeed = 0;
  double averageProgress = 0;
};
PopoverSummary popoverSummary(const model::DownloadList& downloads);

// The tool tip of the tray item: "Dravolin", and while something downloads a second line with the
// picture's speed and percentage ("781 KB/s • 40%").
QString statusToolTip(const StatusSummary& summary, const QLocale& locale = QLocale());

// ---- The status picture --------------------------------------------------------------------
// 78 by 24 pixels: the speed text over the percentage on the left, two rows of seven bars on the
// right (speed level above, progress below).
inline constexpr int kPictureWidth = 78;
inline constexpr int kPictureHeight = 24;
inline constexpr int kBarCount = 7;
enum class BarRow { speed, progress };

// Speed level: speed / 5,000,000, at most 1.
double speedLevel(double bytesPerSecond);
// Bar `index` (0...6) is lit when `value` is above index / 6; so the seventh never is.
bool barLit(int index, double value);

struct Rgba {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;
  bool operator==(const Rgba&) const = default;
};
// A lit bar is red, orange or green by its place in the row; an unlit bar is a faint gray.
Rgba barColor(int index, double value);

// Where the text lines and the bars lie, in picture coordinates (origin at the top left).
QRectF barRect(int index, BarRow row);
// The baseline of a text line set at `bottom` pixels above the picture's lower edge, for a font
// whose descent is `descent`.
double textBaseline(double bottom, double descent);
inline constexpr double kSpeedTextBottom = 14;
inline constexpr double kPercentTextBottom = 2;
inline constexpr double kTextLeft = 4;

// ---- The popover ---------------------------------------------------------------------------
inline constexpr int kPopoverWidth = 280;
inline constexpr int kPopoverIdleHeight = 200;
inline constexpr int kPopoverBusyHeight = 300;
inline constexpr int kPopoverRows = 5;
QSize popoverSize(int runningCount);

// Where the popover opens: centred on the cursor, its top 4 pixels below the cursor when the cursor
// is in the upper half of `available` (the screen's available geometry), otherwise its bottom 4
// pixels above; then moved inside `available`.
QRect popoverGeometry(QPoint cursor, QSize size, const QRect& available);

// A row's byte counts: the downloaded size alone when the size is unknown (below 1), otherwise
// "<downloaded> / <size>", in KB, MB or GB.
QString byteCounts(qint64 downloaded, qint64 size);
// A row's speed: the compact text while something arrives, "0.00 KB/s" otherwise.
QString rowSpeedText(double displaySpeed, const QLocale& locale = QLocale());
// Whether a row shows its remaining time.
bool showsRemainingTime(const QString& remainingTime);

}  // namespace app::menubar
