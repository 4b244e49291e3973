#include "Fixtures.h"
#include "WindowFixture.h"

#include "manager/DownloadFilter.h"
#include "manager/DownloadFilterModel.h"
#include "ui/kit/Colors.h"
#include "ui/main/DownloadManagerWindow.h"
#include "ui/main/DownloadsListView.h"
#include "ui/main/EditActions.h"
#include "ui/main/FilterCapsule.h"
#include "ui/main/PerformanceModeIndicator.h"
#include "ui/main/SidebarView.h"
#include "ui/main/ToolbarView.h"
#include "ui/main/UnifiedControlPill.h"

#include <QAbstractScrollArea>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>

namespace {

using model::DownloadItem;
using Status = DownloadItem::Status;
using FileType = DownloadItem::FileType;
using testsupport::allStatuses;

model::DownloadItemPtr record(const QString& name, Status status, FileType type = FileType::other) {
  auto item = std::make_shared<DownloadItem>(name, "http://127.0.0.1:1/" + name, 5000000, type);
  item->setStatus(status);
  return item;
}

QUuid fixtureId(int n) { return QUuid(QStringLiteral("00000000-0000-0000-0000-00000000%1").arg(1000 + n)); }

class ToolbarTest : public WindowTest {
 protected:
  ui::ToolbarView& toolbar() { return content().toolbar(); }
  ui::SidebarView& sidebar() { return *content().downloadManagerWindow().sidebar(); }
  manager::DownloadFilterModel& shownRows() { return content().downloadManagerWindow().listView()->filterModel(); }

  QAction* menuAction(QMenu* menu, const char* name) {
    for (QAction* action : menu->actions()) {
      if (action->objectName() == QLatin1String(name)) return action;
    }
    return nullptr;
  }
  // Opens a toolbar menu with a click on its button and chooses one of its entries with a click.
  void choose(QWidget* button, QMenu* menu, QAction* action) {
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    ASSERT_TRUE(menu->isVisible());
    ASSERT_TRUE(action->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
    EXPECT_FALSE(menu->isVisible());
  }
  void chooseAction(QAction* action) { choose(toolbar().actionsButton(), toolbar().actionsMenu(), action); }
};

// ---- Rules ----------------------------------------------------------------------------------

// The enabled entries of the actions menu over the whole list: an empty list, one that holds only
// completed downloads, and mixed ones with and without a selection.
TEST(ToolbarRules, ActionsMenuEnabledStates) {
  const model::DownloadList completedOnly{record("a.pdf", Status::completed), record("b.zip", Status::completed)};
  const model::DownloadList mixed{record("a.pdf", Status::completed), record("b.iso", Status::failed),
                                  record("c.iso", Status::waiting)};
  const model::DownloadList waitingOnly{record("c.iso", Status::waiting)};
  struct Case {
    const char* name;
    model::DownloadList downloads;
    QSet<QUuid> selection;
    ui::ActionsMenuState expected;  // selected, completed, incomplete, all
  };
  const Case cases[] = {
      {"empty", {}, {}, {false, false, false, false}},
      {"completed only", completedOnly, {}, {false, true, false, true}},
      {"mixed", mixed, {}, {false, true, true, true}},
      {"mixed, one selected", mixed, {mixed[1]->id()}, {true, true, true, true}},
      {"one waiting", waitingOnly, {}, {false, false, true, true}},
      // A selection that names no record still counts as a selection.
      {"empty, stale selection", {}, {QUuid::createUuid()}, {true, false, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::actionsMenuState(c.downloads, c.selection), c.expected) << c.name;
}

// The alert's texts and the operation each confirmed deletion runs.
TEST(ToolbarRules, DeleteTextsAndOperations) {
  using VM = manager::DownloadManagerViewModel;
  struct Case {
    ui::DeleteAction action;
    const char* title;
    const char* message;
    ui::BulkOperation operation;
  };
  const Case cases[] = {
      {ui::DeleteAction::selected, "Delete Selected Downloads",
       "Are you sure you want to delete the selected downloads?", &VM::deleteSelectedDownloads},
      {ui::DeleteAction::completed, "Delete Completed Downloads",
       "Are you sure you want to delete all completed downloads?", &VM::deleteCompletedDownloads},
      {ui::DeleteAction::incomplete, "Delete Incomplete Downloads",
       "Are you sure you want to delete all incomplete downloads?", &VM::deleteIncompleteDownloads},
      {ui::DeleteAction::all, "Delete All Downloads",
       "Are you sure you want to delete all downloads? This action cannot be undone.", &VM::forceCleanDownloadFiles},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::ToolbarView::deleteTitle(c.action), c.title);
    EXPECT_EQ(ui::ToolbarView::deleteMessage(c.action), c.message);
    EXPECT_TRUE(ui::deleteOperation(c.action) == c.operation) << c.title;
  }
}

// The pill acts on the first selected record in list order, or in bulk when nothing selected
// names a record; stop has no bulk form of its own and pauses.
TEST(ControlPillRules, TargetAndOperation) {
  const model::DownloadList list{record("a.iso", Status::downloading), record("b.iso", Status::paused),
                                 record("c.iso", Status::downloading)};
  const QUuid gone = QUuid::createUuid();
  struct TargetCase {
    const char* name;
    QSet<QUuid> selection;
    model::DownloadItemPtr expected;
  };
  const TargetCase targets[] = {
      {"none", {}, nullptr},
      {"one", {list[1]->id()}, list[1]},
      {"several: the first in list order", {list[2]->id(), list[1]->id()}, list[1]},
      {"deleted", {gone}, nullptr},
      {"deleted and present", {gone, list[2]->id()}, list[2]},
  };
  for (const TargetCase& c : targets) EXPECT_EQ(ui::pillTarget(list, c.selection), c.expected) << c.name;

  using Op = ui::PillOperation;
  struct OperationCase {
    ui::PillButton button;
    Op single;
    Op bulk;
  };
  const OperationCase operations[] = {
      {ui::PillButton::play, Op::resumeDownload, Op::resumeAllDownloads},
      {ui::PillButton::pause, Op::pauseDownload, Op::pauseAllDownloads},
      {ui::PillButton::stop, Op::stopDownload, Op::pauseAllDownloads},
  };
  for (const OperationCase& c : operations) {
    EXPECT_EQ(ui::pillOperation(c.button, true), c.single);
    EXPECT_EQ(ui::pillOperation(c.button, false), c.bulk);
  }
  const auto& looks = ui::pillButtonLooks();
  EXPECT_EQ(looks[0].tooltip, "Resume Download");
  EXPECT_EQ(looks[1].tooltip, "Pause Download");
  EXPECT_EQ(looks[2].tooltip, "Stop Download");
  EXPECT_EQ(looks[2].hoverColor, ui::withOpacity(ui::SystemColor::red(), 0.3));
  EXPECT_EQ(looks[0].hoverColor, looks[1].hoverColor);
}

// ---- Counts ---------------------------------------------------------------------------------

// On one list: the summary pill counts exact statuses, a chip shows what its filter lets through,
// and the sidebar counts on its own bases (paused under "downloading", no "failed" row).
TEST_F(ToolbarTest, CountsOfTheSummaryChipsAndSidebarOnOneList) {
  open();
  const model::DownloadList downloads = allStatuses();
  viewModel->downloads.set(downloads);
  EXPECT_EQ(ui::summaryCounts(downloads), (ui::SummaryCounts{1, 1}));
  EXPECT_EQ(toolbar().shownCounts(), (ui::SummaryCounts{1, 1}));

  struct Case {
    const char* category;
    size_t chipShows;
    int sidebarCount;
  };
  const Case cases[] = {{"all", 7, 7}, {"downloading", 2, 2}, {"completed", 1, 1}, {"failed", 1, 0}};
  ASSERT_EQ(toolbar().chips().size(), 4);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(ui::filterChipLooks()[i].category, c.category);
    QTest::mouseClick(toolbar().chips()[static_cast<qsizetype>(i)], Qt::LeftButton);
    EXPECT_EQ(viewModel->selectedCategory(), c.category);
    EXPECT_EQ(viewModel->filteredDownloads().size(), c.chipShows) << c.category;
    EXPECT_EQ(ui::downloadCount(downloads, c.category), c.sidebarCount) << c.category;
  }

  // The counts follow the records' states.
  downloads[2]->setStatus(Status::downloading);
  downloads[0]->setStatus(Status::completed);
  QApplication::processEvents();
  EXPECT_EQ(toolbar().shownCounts(), (ui::SummaryCounts{2, 2}));
}

// The chips and the summary pill show only while the list holds downloads; the badge shows in the
// pill exactly while the performance mode is on.
TEST_F(ToolbarTest, ChipsSummaryAndBadgeFollowTheList) {
  open();
  EXPECT_FALSE(toolbar().chipRow()->isVisible());
  EXPECT_FALSE(toolbar().summaryPill()->isVisible());
  EXPECT_TRUE(toolbar().searchField()->isVisible());
  viewModel->downloads.set(allStatuses());
  EXPECT_TRUE(toolbar().chipRow()->isVisible());
  EXPECT_TRUE(toolbar().summaryPill()->isVisible());

  ui::PerformanceModeIndicator* badge = toolbar().performanceIndicator();
  ASSERT_TRUE(toolbar().summaryPill()->isAncestorOf(badge));
  app::PerformanceManager& performance = window->services().performance;
  for (const auto& [count, shown] :
       {std::pair{6, true}, std::pair{5, false}, std::pair{11, true}, std::pair{3, false}}) {
    performance.updateActiveDownloadCount(count);
    QApplication::processEvents();
    EXPECT_EQ(badge->isVisible(), shown) << count;
    if (shown) {
      EXPECT_TRUE(toolbar().summaryPill()->rect().contains(badge->geometry())) << count;
    }
  }
  viewModel->downloads.set({});
  EXPECT_FALSE(toolbar().summaryPill()->isVisible());
}

// With the performance mode on, the chips keep their whole width from the window's first size on:
// the badge gives way to its dot first, and shows whole where there is room. The controls never
// overlap.
TEST_F(ToolbarTest, TheChipsStayWholeBesideThePerformanceBadge) {
  open();
  viewModel->downloads.set(allStatuses());
  window->services().performance.updateActiveDownloadCount(6);
  ui::PerformanceModeIndicator* badge = toolbar().performanceIndicator();
  const struct {
    int width;
    bool compact;
  } cases[] = {{ui::MainWindow::kDefaultWidth, true}, {1400, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    window->resize(c.width, ui::MainWindow::kDefaultHeight);
    QApplication::processEvents();
    auto* row = qobject_cast<QAbstractScrollArea*>(toolbar().chipRow());
    ASSERT_NE(row, nullptr);
    for (ui::FilterCapsule* chip : toolbar().chips()) {
      const QRect shown(chip->mapTo(row->viewport(), QPoint(0, 0)), chip->size());
      EXPECT_TRUE(row->viewport()->rect().contains(shown)) << chip->title().toStdString();
    }
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->isCompact(), c.compact);
    EXPECT_EQ(badge->toolTip(), c.compact ? "Performance Mode" : "");
    EXPECT_TRUE(toolbar().summaryPill()->rect().contains(badge->geometry()));
    const QRect chips = toolbar().chipRow()->geometry();
    const QRect pill = toolbar().summaryPill()->geometry();
    const QWidget* field = toolbar().searchField();
    const QRect search(field->mapTo(&toolbar(), QPoint(0, 0)), field->size());
    EXPECT_LT(chips.right(), pill.left());
    EXPECT_LT(pill.right(), search.left());
  }
}

// A chip sets the filter the list and the sidebar share; a sidebar category without a chip leaves
// every chip unselected. A chip under the pointer grows.
TEST_F(ToolbarTest, ChipsShareTheCategoryWithTheSidebar) {
  open();
  viewModel->downloads.set(allStatuses());
  const QList<ui::FilterCapsule*>& chips = toolbar().chips();
  auto selectedChips = [&] {
    QStringList titles;
    for (ui::FilterCapsule* chip : chips) {
      if (chip->isSelected()) titles << chip->title();
    }
    return titles;
  };
  EXPECT_EQ(selectedChips(), QStringList{"All"});
  QTest::mouseClick(chips[1], Qt::LeftButton);
  EXPECT_EQ(viewModel->selectedCategory(), "downloading");
  EXPECT_EQ(selectedChips(), QStringList{"Active"});
  EXPECT_TRUE(sidebar().item("downloading")->isSelected());

  QTest::mouseClick(sidebar().item("video"), Qt::LeftButton);
  EXPECT_TRUE(selectedChips().isEmpty());

  EXPECT_EQ(chips[3]->paintScale(), 1.0);
  QTest::mouseMove(chips[3], chips[3]->rect().center());
  EXPECT_TRUE(chips[3]->isHovered());
  EXPECT_DOUBLE_EQ(chips[3]->paintScale(), 1.05);
  QTest::mouseMove(toolbar().searchField());
  EXPECT_FALSE(chips[3]->isHovered());
}

// ---- The control pill -----------------------------------------------------------------------

// Each button on one selected record, on several (exactly one acts), on none (in bulk; stop
// pauses), and on a selected record that was deleted (in bulk). The pill's tint follows the pointer.
TEST_F(ToolbarTest, ControlPillActsOnTheFirstSelectedRecordOrInBulk) {
  open();
  ui::UnifiedControlPill& pill = *toolbar().controlPill();
  auto click = [&](ui::PillButton which) { QTest::mouseClick(pill.button(which), Qt::LeftButton); };
  auto statuses = [&] {
    QList<Status> all;
    for (const auto& item : viewModel->downloads()) all << item->status();
    return all;
  };
  const auto a = record("a.iso", Status::downloading);
  const auto b = record("b.iso", Status::downloading);
  const auto c = record("c.iso", Status::downloading);
  viewModel->downloads.set({a, b, c});

  viewModel->selectedDownloadIDs.set({b->id()});
  click(ui::PillButton::pause);
  EXPECT_EQ(statuses(), (QList<Status>{Status::downloading, Status::paused, Status::downloading}));

  viewModel->selectedDownloadIDs.set({c->id(), a->id()});
  click(ui::PillButton::stop);
  EXPECT_EQ(statuses(), (QList<Status>{Status::paused, Status::paused, Status::downloading}));
  EXPECT_EQ(a->downloadSpeed(), "Stopped");

  viewModel->selectedDownloadIDs.set({});
  click(ui::PillButton::stop);  // no bulk stop: every running download is paused
  EXPECT_EQ(statuses(), (QList<Status>{Status::paused, Status::paused, Status::paused}));
  EXPECT_EQ(c->downloadSpeed(), "Paused");

  c->setStatus(Status::downloading);
  viewModel->selectedDownloadIDs.set({QUuid::createUuid()});
  click(ui::PillButton::pause);
  EXPECT_EQ(statuses(), (QList<Status>{Status::paused, Status::paused, Status::paused}));

  // Nothing paused to resume: the bulk resume runs once and changes nothing.
  viewModel->downloads.set({record("done.pdf", Status::completed)});
  viewModel->selectedDownloadIDs.set({});
  click(ui::PillButton::play);
  EXPECT_EQ(log.count("Resume All: Starting"), 1);
  EXPECT_EQ(statuses(), QList<Status>{Status::completed});

  QTest::mouseMove(pill.button(ui::PillButton::stop));
  EXPECT_EQ(pill.hoverState(), QStringLiteral("stop"));
  QTest::mouseMove(pill.button(ui::PillButton::play));
  EXPECT_EQ(pill.hoverState(), QStringLiteral("play"));
  QTest::mouseMove(toolbar().searchField());
  EXPECT_FALSE(pill.hoverState().has_value());
}

// ---- Menus ----------------------------------------------------------------------------------

// The actions menu: its entries, dividers and shortcuts; Select All is the window's one Ctrl+A
// action; the enabled states follow the whole list; "Delete All" is marked destructive.
TEST_F(ToolbarTest, ActionsMenuEntriesAndEnabledStates) {
  open();
  QMenu* menu = toolbar().actionsMenu();
  struct Entry {
    const char* text;
    const char* keys;
  };
  const Entry expected[] = {{"Select All", "Ctrl+A"},       {"Deselect All", "Ctrl+Shift+D"}, {"-", ""},
                            {"Delete Selected", ""},        {"Delete Completed", ""},         {"Delete Incomplete", ""},
                            {"-", ""},                      {"Clean Temp Files", ""},         {"-", ""},
                            {"Delete All", ""}};
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(expected)));
  for (qsizetype i = 0; i < actions.size(); ++i) {
    const Entry& e = expected[i];
    EXPECT_EQ(actions[i]->isSeparator() ? QStringLiteral("-") : actions[i]->text(), e.text);
    EXPECT_EQ(actions[i]->shortcut().toString(QKeySequence::PortableText), e.keys) << e.text;
  }
  EXPECT_EQ(actions[0], content().editActions().selectAll());

  struct Case {
    const char* name;
    model::DownloadList downloads;
    bool selection;
    std::array<bool, 7> enabled;  // the seven entries in order
  };
  const Case cases[] = {
      {"empty", {}, false, {true, true, false, false, false, true, false}},
      {"completed only", {record("a.pdf", Status::completed)}, false, {true, true, false, true, false, true, true}},
      {"mixed, selected", {record("a.pdf", Status::completed), record("b.iso", Status::failed)}, true,
       {true, true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    viewModel->downloads.set(c.downloads);
    viewModel->selectedDownloadIDs.set(c.selection ? QSet<QUuid>{c.downloads.front()->id()} : QSet<QUuid>{});
    std::array<bool, 7> enabled{};
    size_t n = 0;
    for (QAction* action : actions) {
      if (!action->isSeparator()) enabled[n++] = action->isEnabled();
    }
    EXPECT_EQ(enabled, c.enabled) << c.name;
  }
}

// Select All with a category and a search selects only the records the list shows, also when it is
// chosen while the search field has the keyboard; Ctrl+A in the field selects its text instead.
TEST_F(ToolbarTest, SelectAllTakesOnlyTheShownRecords) {
  open();
  const auto alphaTrailer = record("alpha-trailer.mp4", Status::completed, FileType::video);
  const auto betaTrailer = record("beta-trailer.mkv", Status::paused, FileType::video);
  const auto gammaClip = record("gamma-clip.mp4", Status::completed, FileType::video);
  const auto trailerTheme = record("trailer-theme.mp3", Status::completed, FileType::audio);
  viewModel->downloads.set({alphaTrailer, betaTrailer, gammaClip, trailerTheme});
  QTest::mouseClick(sidebar().item("video"), Qt::LeftButton);

  QLineEdit* search = toolbar().searchField();
  QTest::mouseClick(search, Qt::LeftButton);
  QTest::keyClicks(search, "TRAILER");
  QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(search->selectedText(), "TRAILER");
  EXPECT_TRUE(viewModel->selectedDownloadIDs().isEmpty());

  chooseAction(content().editActions().selectAll());
  EXPECT_EQ(viewModel->selectedDownloadIDs(), (QSet<QUuid>{alphaTrailer->id(), betaTrailer->id()}));
  EXPECT_EQ(shownRows().rowCount(), 2);

  chooseAction(toolbar().deselectAllAction());
  EXPECT_TRUE(viewModel->selectedDownloadIDs().isEmpty());
  EXPECT_EQ(log.count("Deselected all downloads"), 1);
  viewModel->selectedDownloadIDs.set({gammaClip->id()});
  QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(viewModel->selectedDownloadIDs().isEmpty());
}

// Each deletion asks first: Cancel (or Esc) changes nothing; Delete runs its bulk operation once.
// Clean Temp Files runs at once.
TEST_F(ToolbarTest, EachDeletionAsksFirstThenRunsItsOperationOnce) {
  open();
  struct Case {
    ui::DeleteAction action;
    const char* entry;
    const char* operationLog;  // the line the operation writes once per run, if any
    std::vector<int> remaining;  // fixture records left afterwards
  };
  const Case cases[] = {
      {ui::DeleteAction::selected, "deleteSelectedAction", "Deleting selected downloads", {2, 3, 5, 6, 7}},
      {ui::DeleteAction::completed, "deleteCompletedAction", "Deleting completed downloads", {1, 2, 3, 5, 6, 7}},
      {ui::DeleteAction::incomplete, "deleteIncompleteAction", "Deleting incomplete downloads", {4}},
      {ui::DeleteAction::all, "deleteAllAction", nullptr, {}},
  };
  auto remaining = [&] {
    std::vector<int> ids;
    for (const auto& item : viewModel->downloads()) {
      ids.push_back(item->id().toString(QUuid::WithoutBraces).right(4).toInt() - 1000);
    }
    return ids;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    viewModel->downloads.set(allStatuses());
    const QSet<QUuid> selection{fixtureId(1), fixtureId(4)};
    viewModel->selectedDownloadIDs.set(selection);
    log.lines.clear();
    QAction* entry = menuAction(toolbar().actionsMenu(), c.entry);
    ASSERT_NE(entry, nullptr);

    // Asked, then cancelled by the button and by Esc: nothing changes.
    for (bool escape : {false, true}) {
      chooseAction(entry);
      ui::kit::OverlayLayer* alert = layer("deleteConfirmation");
      ASSERT_NE(alert, nullptr);
      EXPECT_EQ(toolbar().deleteAction(), c.action);
      EXPECT_EQ(alert->findChild<QLabel*>("title")->text(), ui::ToolbarView::deleteTitle(c.action));
      EXPECT_EQ(alert->findChild<QLabel*>("message")->text(), ui::ToolbarView::deleteMessage(c.action));
      if (escape) {
        QTest::keyClick(alert, Qt::Key_Escape);
      } else {
        ASSERT_TRUE(clickButton(alert, "Cancel"));
      }
      clock->runPending();
      EXPECT_EQ(layer("deleteConfirmation"), nullptr);
      EXPECT_EQ(viewModel->downloads().size(), 7u);
      EXPECT_EQ(viewModel->selectedDownloadIDs(), selection);
    }
    if (c.operationLog) {
      EXPECT_EQ(log.count(c.operationLog), 0);
    }

    chooseAction(entry);
    QSignalSpy listChanges(viewModel.get(), &manager::DownloadManagerViewModel::downloadsChanged);
    ASSERT_TRUE(clickButton(layer("deleteConfirmation"), "Delete"));
    clock->runPending();
    EXPECT_EQ(layer("deleteConfirmation"), nullptr);
    EXPECT_EQ(remaining(), c.remaining);
    EXPECT_TRUE(viewModel->selectedDownloadIDs().isEmpty());
    // Once: the list changed once, and the operation's own line was written once.
    EXPECT_EQ(listChanges.count(), 1);
    if (c.operationLog) {
      EXPECT_EQ(log.count(c.operationLog), 1);
    }
  }

  viewModel->downloads.set(allStatuses());
  log.lines.clear();
  chooseAction(menuAction(toolbar().actionsMenu(), "cleanTempFilesAction"));
  EXPECT_FALSE(overlays().hasShownLayer());
  EXPECT_EQ(log.count("Cleaning all temp files from Downloads folder"), 1);
  EXPECT_EQ(viewModel->downloads().size(), 7u);
}

// The add menu: "Add Files" opens the add-download sheet; "Add Torrent" opens a chooser of
// torrent files over the window without waiting for it, and hands every chosen file to the queue.
TEST_F(ToolbarTest, AddMenuOpensTheSheetOrTheTorrentChooser) {
  open();
  ui::ToolbarView& bar = toolbar();
  const QList<QAction*> items = bar.addMenu()->actions();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->text(), "Add Files");
  EXPECT_EQ(items[1]->text(), "Add Torrent");

  choose(bar.addButton(), bar.addMenu(), items[0]);
  EXPECT_TRUE(viewModel->showAddDownload());
  EXPECT_EQ(log.count("DEBUG: Add Files selected"), 1);
  viewModel->showAddDownload.set(false);

  choose(bar.addButton(), bar.addMenu(), items[1]);
  QFileDialog* chooser = bar.torrentOpenPanel();
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(chooser->isVisible());
  EXPECT_TRUE(chooser->isModal());
  EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFiles);
  ASSERT_EQ(chooser->nameFilters().size(), 1);
  EXPECT_TRUE(chooser->nameFilters().first().contains("(*.torrent)"));

  const QString folder = QString::fromStdString(home.path());
  const QStringList chosen{folder + "/c.torrent", folder + "/a.torrent", folder + "/b.torrent"};
  emit chooser->filesSelected(chosen);
  QStringList parsed;
  for (const QString& line : log.lines) {
    if (line.contains("Parsing torrent file: ")) parsed << line.section("Parsing torrent file: ", 1);
  }
  // All of them join the torrent queue: the first is read at once, the others wait their turn.
  EXPECT_EQ(parsed, QStringList{chosen.first()});
  EXPECT_EQ(viewModel->pendingTorrentURL(), chosen.first());
  EXPECT_EQ(viewModel->waitingTorrentFiles(), 2u);
  chooser->reject();
  QApplication::processEvents();
  EXPECT_EQ(bar.torrentOpenPanel(), nullptr);
}

// Typing in the search field sets the search text at once; the list applies it after a short
// pause in typing, through the same rule as the view model's filtered list.
TEST_F(ToolbarTest, SearchFieldRefiltersAfterItsDelay) {
  open();
  viewModel->downloads.set(allStatuses());
  QLineEdit* search = toolbar().searchField();
  EXPECT_EQ(search->parentWidget()->width(), 140);
  EXPECT_EQ(search->placeholderText(), "Search");

  QTest::keyClicks(search, "Deb");
  EXPECT_EQ(viewModel->searchText(), "Deb");
  EXPECT_EQ(shownRows().rowCount(), 7);
  clock->advance(manager::DownloadFilterModel::kTypingDelayMs - 1);
  EXPECT_EQ(shownRows().rowCount(), 7);
  clock->advance(1);
  EXPECT_EQ(shownRows().rowCount(), 2);  // debian-...iso and setup-tool-3.2.1.deb
  EXPECT_EQ(static_cast<size_t>(shownRows().rowCount()), viewModel->filteredDownloads().size());

  // Bound both ways: a text set elsewhere shows in the field.
  viewModel->searchText.set(QString());
  EXPECT_TRUE(search->text().isEmpty());
  clock->advance(manager::DownloadFilterModel::kTypingDelayMs);
  EXPECT_EQ(shownRows().rowCount(), 7);
}

}  // namespace
