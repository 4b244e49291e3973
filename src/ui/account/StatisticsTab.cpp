/*
 * Builds the Statistics tab's column from the data manager: a two-by-two grid of period cards and
 * a list of four performance rows. Each time the base page rebuilds, fill reads the manager's
 * current statistics, counts and metrics afresh and creates new widgets, which clearLayout deletes
 * on the next rebuild.
 */
#include "ui/account/StatisticsTab.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "model/StatisticsManager.h"
#include "account/StatisticsDataManager.h"
#include "ui/account/StatisticsCards.h"
#include "ui/kit/Colors.h"

namespace ui {

StatisticsTab::StatisticsTab(account::StatisticsDataManager& statisticsData, const kit::AnimationSwitch& performance,
                              QWidget* parent)
    : StatisticsPage(statisticsData, performance, QStringLiteral("statisticsTab"), parent) {
  // Fills the column at once, so the tab has content before any changed signal arrives.
  rebuild();
}

QString StatisticsTab::formatDate(const QDateTime& date) {
  return QLocale(QLocale::Arabic).toString(date.date(), QLocale::ShortFormat);
}

QString StatisticsTab::formatDuration(double seconds) {
  // Values that are NaN, infinite or beyond the qint64 range would make the cast below undefined,
  // so they show as "0m".
  if (!std::isfinite(seconds) || std::abs(seconds) >= static_cast<double>(std::numeric_limits<qint64>::max())) {
    return QStringLiteral("0m");
  }
  const qint64 s = static_cast<qint64>(seconds);  // truncated toward zero
  // Example: 5940.7 seconds truncates to 5940; 5940 % 3600 = 2340, and 2340 / 60 = 39 minutes;
  // 5940 / 3600 = 1 hour, giving "1h 39m".
  const qint64 minutes = (s % 3600) / 60;
  if (s < 3600) return QString::number(minutes) + QStringLiteral("m");
  return QString::number(s / 3600) + QStringLiteral("h ") + QString::number(minutes) + QStringLiteral("m");
}

void StatisticsTab::fill(QVBoxLayout* column) {
  const model::DownloadStatistics& stats = statisticsData_.statistics();
  const account::ShownCounts& counts = statisticsData_.counts();
  const account::PerformanceMetrics& metrics = statisticsData_.performanceMetrics();
  // One average speed over all downloads is shown on every period's card.
  const QString averageSpeed = model::StatisticsManager::formatSpeed(stats.averageSpeed);

  auto* downloads = new QVBoxLayout;
  downloads->setSpacing(12);
  downloads->addWidget(sectionHeader(tr("Download Statistics"), true));
  auto* grid = new QGridLayout;
  grid->setSpacing(12);
  struct Period {
    QString title;
    qint64 downloads;
    qint64 bytes;
    QColor color;
  };
  const Period periods[] = {
      {tr("Today"), counts.downloadsToday, stats.todayDataDownloaded, SystemColor::blue()},
      {tr("This Week"), counts.downloadsThisWeek, stats.weekDataDownloaded, SystemColor::green()},
      {tr("This Month"), counts.downloadsThisMonth, stats.monthDataDownloaded, SystemColor::orange()},
      {tr("Total"), counts.totalDownloads, stats.totalDataDownloaded, SystemColor::purple()},
  };
  // Cards go row by row: i / 2 picks the row and i % 2 the column, so Today and This Week sit
  // above This Month and Total.
  for (int i = 0; i < 4; ++i) {
    const Period& p = periods[i];
    grid->addWidget(
        new DetailedStatCard(p.title, p.downloads, account::StatisticsDataManager::fileSizeText(p.bytes), averageSpeed, p.color, this),
        i / 2, i % 2);
  }
  // Equal stretch keeps both columns the same width, which the cards' ignored horizontal size
  // policy leaves to the grid.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  downloads->addLayout(grid);
  column->addLayout(downloads);

  auto* performance = new QVBoxLayout;
  performance->setSpacing(12);
  performance->addWidget(sectionHeader(tr("Performance Metrics"), false));
  auto* rows = new QVBoxLayout;
  rows->setSpacing(8);
  // The speed figure comes from the statistics record, and its date from the saved-list metrics.
  rows->addWidget(new PerformanceMetric(tr("Highest Download Speed"),
                                        model::StatisticsManager::formatSpeed(stats.maxSpeed),
                                        formatDate(metrics.highestSpeedDate), this));
  rows->addWidget(new PerformanceMetric(tr("Largest Downloaded File"),
                                        account::StatisticsDataManager::fileSizeText(metrics.largestFile, true),
                                        formatDate(metrics.largestFileDate), this));
  rows->addWidget(new PerformanceMetric(tr("Longest Download Session"), formatDuration(metrics.longestSession),
                                        formatDate(metrics.longestSessionDate), this));
  // One decimal place and a percent sign, for example 87.456 becomes "87.5%".
  rows->addWidget(new PerformanceMetric(tr("Success Rate"), QString::asprintf("%.1f%%", metrics.successRate),
                                        tr("Until Now"), this));
  performance->addLayout(rows);
  column->addLayout(performance);
}

}  // namespace ui
