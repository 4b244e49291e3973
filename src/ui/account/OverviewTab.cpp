/*
 * Fills the overview page with a row of three equal-width cards, for total downloads, highest
 * speed and used space. Below the cards comes a Recent Activity section that lists up to five
 * items, or shows a placeholder when there are none. The data comes from the statistics data
 * manager held by the StatisticsPage base: counts() feeds the first card and statistics() feeds
 * the other two.
 */
#include "ui/account/OverviewTab.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "model/StatisticsManager.h"
#include "account/StatisticsDataManager.h"
#include "ui/account/StatisticsCards.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/MessageCard.h"

namespace ui {

OverviewTab::OverviewTab(account::StatisticsDataManager& statisticsData, const kit::AnimationSwitch& performance,
                          QWidget* parent)
    : StatisticsPage(statisticsData, performance, QStringLiteral("overviewTab"), parent) {
  rebuild();
}

void OverviewTab::fill(QVBoxLayout* column) {
  const model::DownloadStatistics& stats = statisticsData_.statistics();

  auto* grid = new QGridLayout;
  grid->setSpacing(12);
  // Total downloads comes from counts(), while speed and used space come from the statistics
  // record.
  StatCard* cards[] = {
      new StatCard(tr("Total Downloads"), QString::number(statisticsData_.counts().totalDownloads),
                   QStringLiteral("arrow.down.circle.fill"), SystemColor::blue(), this),
      new StatCard(tr("Highest Speed"), model::StatisticsManager::formatSpeed(stats.maxSpeed),
                   QStringLiteral("speedometer"), SystemColor::green(), this),
      new StatCard(tr("Used Space"), account::StatisticsDataManager::fileSizeText(stats.totalDataDownloaded),
                   QStringLiteral("externaldrive.fill"), SystemColor::orange(), this),
  };
  // Equal column stretch gives the three cards the same width, whatever their text.
  for (int i = 0; i < 3; ++i) {
    grid->addWidget(cards[i], 0, i);
    grid->setColumnStretch(i, 1);
  }
  column->addLayout(grid);

  auto* section = new QVBoxLayout;
  section->setContentsMargins(8, 0, 8, 0);
  section->setSpacing(12);
  section->addWidget(sectionHeader(tr("Recent Activity"), true));
  const QList<account::RecentActivityItem>& activity = statisticsData_.recentActivity();
  // An empty list shows a tray symbol and a label instead of rows.
  if (activity.isEmpty()) {
    auto* empty = new QVBoxLayout;
    empty->setContentsMargins(0, 20, 0, 20);
    empty->setSpacing(8);
    empty->addWidget(new kit::SymbolView(QStringLiteral("tray"), 32, withOpacity(Qt::white, 0.4), this), 0,
                     Qt::AlignHCenter);
    auto* text = kit::makeLabel(tr("No Recent Downloads"), kit::systemFont(14, QFont::Medium),
                                withOpacity(Qt::white, 0.6), this);
    text->setObjectName(QStringLiteral("noRecentDownloads"));
    empty->addWidget(text, 0, Qt::AlignHCenter);
    section->addLayout(empty);
  } else {
    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    // Stops at five rows even when the list holds more.
    for (int i = 0; i < activity.size() && i < 5; ++i) rows->addWidget(new RealActivityRow(activity[i], this));
    section->addLayout(rows);
  }
  column->addLayout(section);
}

}  // namespace ui
