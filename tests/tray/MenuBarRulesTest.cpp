// The tray item's rules: the compact speed text, the sums over running downloads, the bars of the
// status picture and where the popover opens.
#include "TrayRecords.h"

#include "app/MenuBarSummary.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
namespace mb = app::menubar;
using Status = model::DownloadItem::Status;

model::DownloadItemPtr record(Status status, double speed, double progress) {
  return testsupport::trayRecord(status, speed, progress);
}

// Below 1048576 bytes the text is in KB, rounded to a whole number and padded to three digits:
// 1000 / 1024 = 0.98 reads "001". Halves go to the even neighbour: 2560 is 2.5 KB and reads 002,
// 3584 is 3.5 KB and reads 004, and 1179648 is 1.125 MB and reads 1.12. 1048575 stays in KB
// although it reads 1024. No unit exists above MB, so 1073741824 reads 1024.00 MB. Zero, negative
// and NaN values read 000 KB.
TEST(MenuBarSpeed, CompactTextByMagnitude) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const struct {
    double bytes;
    const char* text;
  } cases[] = {
      {0, "000 KB"},          {-5, "000 KB"},        {std::nan(""), "000 KB"}, {1000, "001 KB"},
      {2560, "002 KB"},       {3584, "004 KB"},      {1179648, "1.12 MB"},     {1192755.2, "1.14 MB"},
      {102400, "100 KB"},     {1000000, "977 KB"},   {1048575, "1024 KB"},     {1048576, "1.00 MB"},
      {7791247.36, "7.43 MB"}, {1073741824, "1024.00 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(mb::formatMenuBarSpeed(c.bytes, english), QString::fromUtf8(c.text)) << c.bytes;
}

// Only the separator follows the locale; KB text has no decimals, so it is the same in both
// locales.
TEST(MenuBarSpeed, DecimalSeparatorFollowsTheLocale) {
  const QLocale french(QLocale::French, QLocale::France);
  EXPECT_EQ(mb::formatMenuBarSpeed(1048576, french), QStringLiteral("1,00 MB"));
  EXPECT_EQ(mb::formatMenuBarSpeed(1000000, french), QStringLiteral("977 KB"));
  EXPECT_EQ(mb::formatMenuBarSpeed(2202009.6, french), QStringLiteral("2,10 MB"));
}

// Only downloading records count as running. Speeds outside the accepted range (2e8 and -5) are
// left out of the sum. The progress mean covers only values within 0...1: (0.2 + 0.6) / 2 reads
// 40, and in the out-of-range case only 0.3 is left, which reads 30.
TEST(MenuBarSums, SpeedAndProgressOfTheRunningDownloads) {
  const struct {
    const char* what;
    model::DownloadList downloads;
    int running;
    double speed;
    int percent;
  } cases[] = {
      {"empty list", {}, 0, 0, 0},
      {"nothing running", {record(Status::paused, 500000, 0.5), record(Status::completed, 0, 1)}, 0, 0, 0},
      {"two running", {record(Status::downloading, 300000, 0.2), record(Status::downloading, 500000, 0.6)}, 2, 800000, 40},
      {"a paused one does not count",
       {record(Status::downloading, 300000, 0.2), record(Status::paused, 900000, 1.0)}, 1, 300000, 20},
      {"2e8 and -5 add nothing",
       {record(Status::downloading, 2e8, 0.5), record(Status::downloading, -5, 0.5), record(Status::downloading, 1000, 0.5)},
       3, 1000, 50},
      {"progress outside 0...1 is left out of the mean",
       {record(Status::downloading, 0, 1.5), record(Status::downloading, 0, -0.1), record(Status::downloading, 0, 0.3)},
       3, 0, 30},
      {"no progress inside 0...1 reads 0", {record(Status::downloading, 0, 1.5), record(Status::downloading, 0, -0.1)}, 2, 0, 0},
      {"0.999 reads 99", {record(Status::downloading, 10, 0.999)}, 1, 10, 99},
  };
  for (const auto& c : cases) {
    const mb::StatusSummary summary = mb::statusSummary(c.downloads);
    EXPECT_EQ(summary.running, c.running) << c.what;
    // idle() holds exactly when nothing is running.
    EXPECT_EQ(summary.idle(), c.running == 0) << c.what;
    EXPECT_DOUBLE_EQ(summary.speed, c.speed) << c.what;
    // wholePercent truncates, so 0.999 reads 99 rather than 100.
    EXPECT_EQ(mb::wholePercent(summary.progress), c.percent) << c.what;
  }
}

// Unlike statusSummary, this mean keeps progress outside 0...1, so (1.5 + 0.5) / 2 = 1.0. The 2e8
// speed is still dropped and the paused record left out, which leaves a total speed of 100. An
// empty list gives 0, not a division by zero.
TEST(MenuBarSums, PopoverMeanTakesEveryRunningProgress) {
  const mb::PopoverSummary summary = mb::popoverSummary(
      {record(Status::downloading, 2e8, 1.5), record(Status::paused, 100, 0.9), record(Status::downloading, 100, 0.5)});
  ASSERT_EQ(summary.running.size(), 2u);
  EXPECT_DOUBLE_EQ(summary.totalSpeed, 100);
  EXPECT_DOUBLE_EQ(summary.averageProgress, 1.0);
  EXPECT_DOUBLE_EQ(mb::popoverSummary({}).averageProgress, 0);
}

TEST(MenuBarSums, PercentagesThatAreNotFiniteOrNegativeReadZero) {
  const struct {
    double fraction;
    const char* text;
  } cases[] = {{0.4, "40%"}, {0.999, "99%"}, {1.0, "100%"}, {1.5, "150%"}, {-0.1, "0%"},
               {std::numeric_limits<double>::infinity(), "0%"}, {std::nan(""), "0%"}};
  // Values are truncated and may go above 100, as 1.5 reads 150%.
  for (const auto& c : cases) EXPECT_EQ(mb::percentText(c.fraction), QString::fromLatin1(c.text)) << c.fraction;
}

TEST(MenuBarSums, ToolTipCarriesTheNumbersWhileDownloading) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  EXPECT_EQ(mb::statusToolTip({}, english), QStringLiteral("Dravolin"));
  const auto summary =
      mb::statusSummary({record(Status::downloading, 300000, 0.2), record(Status::downloading, 500000, 0.6)});
  // 300000 + 500000 = 800000 bytes per second, and 800000 / 1024 = 781.25, which reads 781 KB/s;
  // the mean of 0.2 and 0.6 reads 40%.
  EXPECT_EQ(mb::statusToolTip(summary, english), QStringLiteral("Dravolin\n781 KB/s • 40%"));
}

TEST(MenuBarBars, LitBarsAndTheirColours) {
  const mb::Rgba red{1.0, 0.1, 0.1, 1.0};
  const mb::Rgba orange{1.0, 0.5, 0.1, 1.0};
  const mb::Rgba green{0.1, 0.9, 0.1, 1.0};
  const mb::Rgba unlit{0.5, 0.5, 0.5, 0.25};
  // Full value lights six bars: red, red, orange, orange, green, green; the seventh never.
  const mb::Rgba full[] = {red, red, orange, orange, green, green, unlit};
  // full has seven entries, one per index up to kBarCount, so the last bar checks as unlit even at
  // full value.
  for (int i = 0; i < mb::kBarCount; ++i) EXPECT_EQ(mb::barColor(i, 1.0), full[i]) << i;
  EXPECT_DOUBLE_EQ(mb::speedLevel(6000000), 1.0);
  // Both speeds are on one scale: 800000 lights only bar 0, a level of 0.4 lights bars 0 to 2, and
  // level 0 lights none.
  EXPECT_DOUBLE_EQ(mb::speedLevel(800000), 0.16);
  EXPECT_TRUE(mb::barLit(0, 0.16));
  EXPECT_FALSE(mb::barLit(1, 0.16));
  EXPECT_FALSE(mb::barLit(0, 0.0));
  EXPECT_TRUE(mb::barLit(2, 0.4));
  EXPECT_FALSE(mb::barLit(3, 0.4));
}

TEST(MenuBarBars, PlacesFromTheLowerEdge) {
  // Speed bars 12 above the lower edge, progress bars 2 above it, 9 high, 5 apart from x = 44.
  EXPECT_EQ(mb::barRect(0, mb::BarRow::speed), QRectF(44, 3, 4, 9));
  EXPECT_EQ(mb::barRect(6, mb::BarRow::speed), QRectF(74, 3, 4, 9));
  EXPECT_EQ(mb::barRect(3, mb::BarRow::progress), QRectF(59, 13, 4, 9));
  EXPECT_DOUBLE_EQ(mb::textBaseline(mb::kSpeedTextBottom, 2), 8);
  EXPECT_DOUBLE_EQ(mb::textBaseline(mb::kPercentTextBottom, 2), 20);
}

// The area's bottom row is 799 and its middle is 30 + 770 / 2 = 415. A cursor at or below the
// middle opens above with a 4-pixel gap (415 - 4 - 300 = 111); one row higher opens below (414 + 4
// = 418). x centres on the cursor (640 - 140 = 500) and is clamped to 0...1000, that is 1280 -
// 280. At the bottom edge 799 - 4 - 300 = 495, and a cursor off the screen is pulled to the area's
// corner.
TEST(MenuBarPopoverPlace, AtTheCursorInsideTheAvailableArea) {
  const QRect available(0, 30, 1280, 770);  // a panel at the top
  const QSize size(280, 300);
  const struct {
    const char* where;
    QPoint cursor;
    QRect expected;
  } cases[] = {
      {"top left corner: below, pushed right", QPoint(0, 30), QRect(0, 34, 280, 300)},
      {"top right corner: below, pushed left", QPoint(1279, 30), QRect(1000, 34, 280, 300)},
      {"bottom left corner: above, pushed right", QPoint(0, 799), QRect(0, 495, 280, 300)},
      {"bottom right corner: above, pushed left", QPoint(1279, 799), QRect(1000, 495, 280, 300)},
      {"middle: the lower half, above", QPoint(640, 415), QRect(500, 111, 280, 300)},
      {"just above the middle: below", QPoint(640, 414), QRect(500, 418, 280, 300)},
      {"outside the screen: kept inside", QPoint(-50, -50), QRect(0, 30, 280, 300)},
  };
  for (const auto& c : cases) EXPECT_EQ(mb::popoverGeometry(c.cursor, size, available), c.expected) << c.where;
}

TEST(MenuBarPopoverRow, Texts) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  EXPECT_EQ(mb::rowSpeedText(0, english), QStringLiteral("0.00 KB/s"));
  EXPECT_EQ(mb::rowSpeedText(102400, english), QStringLiteral("100 KB"));
  // With a total of 0 only the received count is shown.
  EXPECT_EQ(mb::byteCounts(5000000, 0), QStringLiteral("5 MB"));
  EXPECT_EQ(mb::byteCounts(312045568, 725106140), QStringLiteral("312 MB / 725.1 MB"));
  EXPECT_EQ(mb::byteCounts(0, 500), QStringLiteral("Zero KB / 1 KB"));
  // Only a real time shows; the placeholder and empty text hide it.
  EXPECT_TRUE(mb::showsRemainingTime(QStringLiteral("01:34")));
  EXPECT_FALSE(mb::showsRemainingTime(QStringLiteral("--:--")));
  EXPECT_FALSE(mb::showsRemainingTime(QString()));
  // The height grows with the row count: 200 with no rows and 300 with seven, the size the
  // placement cases use.
  EXPECT_EQ(mb::popoverSize(0), QSize(280, 200));
  EXPECT_EQ(mb::popoverSize(7), QSize(280, 300));
}

}  // namespace
