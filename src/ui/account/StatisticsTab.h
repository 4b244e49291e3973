#pragma once

#include <QDateTime>

#include "ui/account/StatisticsCards.h"

namespace ui {

// The About view's "Statistics": downloads, size and average speed of today, this week, this
// month and in total, and four performance metrics. Each time it is shown it reloads.
class StatisticsTab : public StatisticsPage {
  Q_OBJECT
 public:
  StatisticsTab(account::StatisticsDataManager& statisticsData, const kit::AnimationSwitch& performance,
               QWidget* parent = nullptr);

  // A date in the short Arabic form, whatever the user's language.
  static QString formatDate(const QDateTime& date);
  // Whole minutes below an hour ("1m"), hours and minutes from an hour on ("1h 39m"); seconds
  // are truncated. A number of seconds that is not finite shows as "0m".
  static QString formatDuration(double seconds);

 protected:
  void fill(QVBoxLayout* column) override;
};

}  // namespace ui
