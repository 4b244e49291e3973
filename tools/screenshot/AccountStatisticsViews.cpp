// The About sheet's statistics tabs of a signed-in user: the fixture's records counted locally and
// the account's server statistics (--account) merged into the counts.
#include "ScreenshotViews.h"

#include "account/StatisticsDataManager.h"

#include <QObject>

#include <memory>

namespace shot {
namespace {

// The About sheet at `tab`, with the server's statistics merged once the tab's own reload has put
// the local counts in place (as the reply of the sign-in's fetch would arrive).
QWidget* aboutWithServerCounts(Context& c, ui::AboutView::TabType tab) {
  QWidget* window = aboutWindow(c, tab);
  account::StatisticsDataManager* data = c.services.statisticsData;
  if (!data || !c.account.serverStats) return window;
  const account::UserStats server = *c.account.serverStats;
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(data, &account::StatisticsDataManager::changed, window, [data, server, connection] {
    if (data->isLoading()) return;
    QObject::disconnect(*connection);
    data->mergeServerStatistics(server);
  });
  return window;
}

void addAccountStatisticsViews(ViewTable& table) {
  table.emplace("about-account",
                View{"the About sheet's overview of a signed-in user: local records plus the server's counts (--account)",
                     QSize(1200, 800),
                     [](Context& c) { return aboutWithServerCounts(c, ui::AboutView::TabType::overview); }});
  table.emplace("about-statistics-account",
                View{"the About sheet's statistics of a signed-in user: local records plus the server's counts (--account)",
                     QSize(1200, 800),
                     [](Context& c) { return aboutWithServerCounts(c, ui::AboutView::TabType::statistics); }});
}

const ViewRegistrar registrar(addAccountStatisticsViews);

}  // namespace
}  // namespace shot
