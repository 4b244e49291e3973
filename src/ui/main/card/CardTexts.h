#pragma once

#include "model/DownloadItem.h"

#include <QColor>
#include <QList>
#include <QString>

// What a download card shows, as plain functions of the record: texts, colours, symbols, counts
// and which parts are there. The card's painting only lays these out.
namespace ui::card {

using Status = model::DownloadItem::Status;
using FileType = model::DownloadItem::FileType;

// ---- Frame and header ------------------------------------------------------------------------
// The status badge: its text and colour.
QString statusText(Status status);
QColor statusColor(Status status);
// The strength of the coloured outline a card takes when its download changes to `status`.
double statusGlow(Status status);
// The file type's colour and symbol.
QColor typeColor(FileType type);
QString typeSymbol(FileType type);

// A small labelled badge (the kind badges of the file line, the metadata items).
struct Tag {
  QString symbol;
  QString text;
  QColor color;
  bool operator==(const Tag&) const = default;
};
// "YouTube" for a video-service download, "Torrent" for a torrent, in that order.
QList<Tag> kindBadges(const model::DownloadItem& item);
// The metadata under the file line: line 1 always (size, time, connections, each when it
// applies), line 2 only for a downloading torrent (peers, seeds, upload).
QList<QList<Tag>> metadataLines(const model::DownloadItem& item);

// Which parts the card has.
bool showsProgressBlock(Status status);
bool showsSpeedDisplay(Status status);
bool showsConnectionIndicator(Status status, bool isConnected);

// ---- Connection indicator and speed display ------------------------------------------------
QString noConnectionText();
// "%.3f MB/s" of the speed, or "0.000 MB/s" without a measured speed.
QString speedText(double instantSpeed);
// "ETA: " with the remaining time, or with "Ready" when there is none.
QString etaText(const QString& remainingTime);
// Lit signal bars (0 to 7) by megabytes per second: below 0.1, 0.5, 1, 2, 5, 10, then 7.
int speedBarCount(double instantSpeed);
constexpr int kSignalBars = 7;
// Bar i (0 to 6) is 3 + 1.5 i points high.
double signalBarHeight(int bar);

// ---- Progress --------------------------------------------------------------------------------
// A progress that is not a number, or negative, shows as 0; anything else as it is.
double shownProgress(double progress);
// The whole percent (truncated, not clamped: 1.2 reads 120%).
QString percentText(double progress);
// The part of the bar that is filled: the progress clamped to 0..1.
double fillFraction(double progress);
// Red below 0.3, orange below 0.7, green from there.
QColor progressColor(double progress);
// The glowing dot at the end of the fill, above 0.1.
bool showsProgressDot(double progress);
// "<done> / <total>" with a known size, "<done> downloaded" without one, else nothing.
QString sizeText(qint64 fileSize, qint64 downloadedSize);

}  // namespace ui::card
