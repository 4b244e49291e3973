#include <QFile>
#include <QMenu>

#include "Fixtures.h"
#include "OpenedLinks.h"
#include "WindowFixture.h"
#include "model/DownloadItemCoding.h"
#include "ui/main/AboutInfo.h"
#include "ui/main/DownloadManagerWindow.h"
#include "ui/main/SidebarView.h"

namespace {

using testsupport::allStatuses;

// The sidebar counts over the whole list on its own bases: "downloading" takes paused records
// too, file-type rows count any status, and an id without a row (the toolbar's "failed") counts
// none where the list's filter would show the failed record.
TEST(SidebarCounts, CountTheWholeListOnTheirOwnBases) {
  const model::DownloadList downloads = allStatuses();
  ASSERT_EQ(downloads.size(), 7u);
  const std::pair<const char*, int> cases[] = {
      {"all", 7},     {"downloading", 2}, {"completed", 1}, {"video", 1}, {"document", 1}, {"music", 1},
      {"program", 1}, {"torrent", 1},     {"failed", 0},    {"image", 0}, {"", 0},
  };
  for (const auto& [id, count] : cases) EXPECT_EQ(ui::downloadCount(downloads, id), count) << id;
  EXPECT_EQ(ui::downloadCount({}, "all"), 0);
}

ui::SidebarView& sidebarOf(ui::MainWindow& window) { return *window.contentView().downloadManagerWindow().sidebar(); }

QAbstractButton* sidebarButton(ui::MainWindow& window, const char* name) {
  return sidebarOf(window).findChild<QAbstractButton*>(QString::fromLatin1(name));
}

// The rows show the counts of the list as it changes, a badge only from one download on.
TEST_F(WindowTest, SidebarRowsShowTheirCounts) {
  ui::SidebarView& sidebar = sidebarOf(open());
  ASSERT_EQ(sidebar.items().size(), 8);
  for (ui::SidebarItem* row : sidebar.items())
    EXPECT_TRUE(row->badgeText().isEmpty()) << row->objectName().toStdString();

  viewModel->downloads.set(allStatuses());
  for (ui::SidebarItem* row : sidebar.items()) {
    const int count = ui::downloadCount(viewModel->downloads(), row->category().id);
    EXPECT_EQ(row->count(), count) << row->objectName().toStdString();
    EXPECT_EQ(row->badgeText(), count >= 1 ? QString::number(count) : QString());
  }
  EXPECT_EQ(sidebar.item("downloading")->badgeText(), "2");

  // A record that changes its status in place (the list itself stays as it was) moves the counts
  // once the window has had its pass, as it moves the toolbar's.
  using Status = model::DownloadItem::Status;
  const model::DownloadList& records = viewModel->downloads();
  const struct {
    size_t record;
    Status status;
    int downloading;
    int completed;
  } changes[] = {
      {1, Status::completed, 1, 2},    // the running download finished
      {2, Status::failed, 0, 2},       // the paused one failed
      {0, Status::downloading, 1, 2},  // the waiting one started
      {3, Status::paused, 2, 1},       // the finished one was restarted and paused
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.record);
    records[c.record]->setStatus(c.status);
    QApplication::processEvents();
    EXPECT_EQ(sidebar.item("downloading")->count(), c.downloading);
    EXPECT_EQ(sidebar.item("completed")->count(), c.completed);
    for (ui::SidebarItem* row : sidebar.items()) {
      EXPECT_EQ(row->count(), ui::downloadCount(records, row->category().id)) << row->objectName().toStdString();
    }
  }
  // So does a file type found later (the counts are taken again only when what they count changes).
  const int videos = sidebar.item("video")->count();
  const auto retyped = std::find_if(records.begin(), records.end(), [](const model::DownloadItemPtr& item) {
    return item->fileType() != model::DownloadItem::FileType::video;
  });
  ASSERT_NE(retyped, records.end());
  (*retyped)->setFileType(model::DownloadItem::FileType::video);
  QApplication::processEvents();
  EXPECT_EQ(sidebar.item("video")->count(), videos + 1);
}

// Choosing a row sets the filter the list and the toolbar share; a filter set elsewhere that has
// no row leaves every row unselected.
TEST_F(WindowTest, ChoosingACategorySetsTheSharedFilter) {
  ui::SidebarView& sidebar = sidebarOf(open());
  viewModel->downloads.set(allStatuses());
  EXPECT_TRUE(sidebar.item("all")->isSelected());

  struct Case {
    const char* id;
    size_t shown;
  };
  for (const Case& c : {Case{"video", 1}, Case{"downloading", 2}, Case{"all", 7}}) {
    QTest::mouseClick(sidebar.item(c.id), Qt::LeftButton);
    EXPECT_EQ(viewModel->selectedCategory(), c.id);
    EXPECT_EQ(viewModel->filteredDownloads().size(), c.shown) << c.id;
    for (ui::SidebarItem* row : sidebar.items()) EXPECT_EQ(row->isSelected(), row->category().id == c.id);
  }
  viewModel->selectedCategory.set(QStringLiteral("failed"));
  for (ui::SidebarItem* row : sidebar.items()) EXPECT_FALSE(row->isSelected());
}

// The speed limit is a choice of the view alone: the menu's checkmark moves, the button keeps its
// title, and nothing else changes.
TEST_F(WindowTest, SpeedLimitMenuOnlyMovesItsCheckmark) {
  ui::MainWindow& window = open();
  ui::SidebarView& sidebar = sidebarOf(window);
  viewModel->downloads.set(allStatuses());
  std::vector<double> limits;
  for (const auto& item : viewModel->downloads()) limits.push_back(item->maxSpeed());
  EXPECT_EQ(sidebar.selectedSpeedLimit(), "Unlimited");
  auto checked = [&] {
    QStringList marked;
    for (QAction* action : sidebar.speedLimitMenu()->actions()) {
      if (!action->icon().isNull()) marked << action->text();
    }
    return marked;
  };

  QTest::mouseClick(sidebarButton(window, "speedLimitButton"), Qt::LeftButton);
  QMenu* menu = sidebar.speedLimitMenu();
  ASSERT_TRUE(menu->isVisible());
  QStringList entries;
  for (QAction* action : menu->actions()) entries << action->text();
  EXPECT_EQ(entries, ui::speedLimitOptions());
  EXPECT_EQ(entries, (QStringList{"Unlimited", "1 MB/s", "5 MB/s", "10 MB/s"}));
  EXPECT_EQ(checked(), QStringList{"Unlimited"});

  menu->actions().at(2)->trigger();
  menu->close();
  EXPECT_EQ(sidebar.selectedSpeedLimit(), "5 MB/s");
  EXPECT_EQ(sidebarButton(window, "speedLimitButton")->text(), "Speed Limit");
  sidebar.showSpeedLimitMenu();
  EXPECT_EQ(checked(), QStringList{"5 MB/s"});
  menu->close();
  std::vector<double> after;
  for (const auto& item : viewModel->downloads()) after.push_back(item->maxSpeed());
  EXPECT_EQ(after, limits) << "no transfer is limited";
}

// The browser-extension button cannot open a browser's settings here: it logs why and shows the
// window's extension help, and the program keeps running. Settings opens its sheet; the web-store
// button hands the store page to the desktop.
TEST_F(WindowTest, SidebarButtonsOpenTheirViewsAndNeverQuit) {
  ui::MainWindow& window = open();
  int quits = 0;
  window.setQuitAction([&quits] { ++quits; });
  bool aboutToQuit = false;
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&aboutToQuit] { aboutToQuit = true; });

  QTest::mouseClick(sidebarButton(window, "safariExtensionButton"), Qt::LeftButton);
  clock->runPending();
  EXPECT_TRUE(log.contains("Error opening Safari Extensions Preferences: "));
  EXPECT_TRUE(viewModel->showSafariExtensionWindow());
  EXPECT_NE(layer("safariExtensionWindow"), nullptr);
  EXPECT_EQ(quits, 0);
  EXPECT_FALSE(aboutToQuit);
  EXPECT_TRUE(window.isVisible());
  viewModel->showSafariExtensionWindow.set(false);

  QTest::mouseClick(sidebarButton(window, "settingsButton"), Qt::LeftButton);
  EXPECT_TRUE(viewModel->showSettings());
  EXPECT_NE(layer("settingsSheet"), nullptr);
  viewModel->showSettings.set(false);

  OpenedLinks links;
  QAbstractButton* store = sidebarButton(window, "chromeExtensionButton");
  const auto page = ui::extensionPageURL(ui::MakerLinks::main().extensionStoreURL);
  ASSERT_EQ(store->isVisible(), page.has_value()) << "shown exactly when the build names a store page";
  if (page) {
    QTest::mouseClick(store, Qt::LeftButton);
    EXPECT_EQ(links.urls, QList<QUrl>{*page});
  }
}

}  // namespace
