#pragma once

#include "ui/account/StatisticsCards.h"

namespace ui {

// The About view's "Overview": total downloads, highest speed and used space as three cards,
// and the five downloads that ended last. Each time it is shown it reloads the statistics.
class OverviewTab : public StatisticsPage {
  Q_OBJECT
 public:
  OverviewTab(account::StatisticsDataManager& statisticsData, const kit::AnimationSwitch& performance,
             QWidget* parent = nullptr);

 protected:
  void fill(QVBoxLayout* column) override;
};

}  // namespace ui
