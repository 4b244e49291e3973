/*
 * Tests that DownloadListModel and DownloadFilterModel keep step with the rows of
 * DownloadManagerViewModel's downloads() and filteredDownloads(). Each test first calls build,
 * which seeds the view model, builds the list model, then the filter model over it, and puts a
 * fatal QAbstractItemModelTester on each. Changes are made through the view model or its records.
 * The tests then read the models' signals with QSignalSpy and compare rows with expectInStep. Row
 * changes show only after QCoreApplication::processEvents, and a new search text only after the
 * manual clock moves past the typing delay.
 */
#include "manager/DownloadFilterModel.h"
#include "manager/DownloadListModel.h"
#include "manager/DownloadManagerViewModel.h"

#include "ManagerTestSupport.h"
#include "TempHome.h"
#include "platform/Clock.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using manager::DownloadFilterModel;
using manager::DownloadListModel;
using manager::DownloadManagerViewModel;
using model::DownloadItem;
using Status = DownloadItem::Status;
using FileType = DownloadItem::FileType;
using managertest::names;
using managertest::record;

namespace {

// Sits beside the names taken from managertest, so that expectInStep can compare a Qt model's rows
// and a view-model list as the same QStringList of display texts from column 0.
QStringList names(const QAbstractItemModel& model) {
  QStringList out;
  for (int row = 0; row < model.rowCount(); ++row) out << model.index(row, 0).data().toString();
  return out;
}

// The view model, its list model and the list's filter model, each watched by the model tester.
class ListModelTest : public ::testing::Test {
 protected:
  // The order is required: the initial list is set first, so it becomes the list model's starting
  // rows and raises no insert signals. The filter model needs the finished list model. The testers
  // come last, and Fatal makes any breach of the model contract abort the test.
  void build(const model::DownloadList& initial) {
    vm.downloads.set(initial);
    list = std::make_unique<DownloadListModel>(vm);
    filtered = std::make_unique<DownloadFilterModel>(vm, *list);
    using Mode = QAbstractItemModelTester::FailureReportingMode;
    listTester = std::make_unique<QAbstractItemModelTester>(list.get(), Mode::Fatal);
    filteredTester = std::make_unique<QAbstractItemModelTester>(filtered.get(), Mode::Fatal);
  }
  // The two models show what the view model holds.
  void expectInStep() {
    EXPECT_EQ(names(*list), names(vm.downloads()));
    EXPECT_EQ(names(*filtered), names(vm.filteredDownloads()));
  }

  // These are declared ahead of vm, so the temporary home and the manual clock exist before the
  // view model is built and are destroyed after it.
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  DownloadManagerViewModel vm;
  std::unique_ptr<DownloadListModel> list;
  std::unique_ptr<DownloadFilterModel> filtered;
  // The testers are declared after the models they watch, so they are destroyed before those
  // models.
  std::unique_ptr<QAbstractItemModelTester> listTester;
  std::unique_ptr<QAbstractItemModelTester> filteredTester;
};

// Each name becomes a completed record, in the given order.
model::DownloadList records(const QStringList& fileNames) {
  model::DownloadList out;
  for (const QString& name : fileNames) out.push_back(record(name, Status::completed));
  return out;
}

// Records entering and leaving the list become row insertions and removals in runs; only a
// list replaced as a whole resets the model.
TEST_F(ListModelTest, RowsFollowTheListInRuns) {
  // The list starts with six rows. The comments below trace the row indices of each step from this
  // start.
  build(records({"a", "b", "c", "d", "e", "f"}));
  QSignalSpy inserted(list.get(), &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(list.get(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(list.get(), &QAbstractItemModel::modelReset);
  // Records added by the steps are paused, which sets them apart from the completed seed records.
  const auto one = [](const QString& name) { return record(name, Status::paused); };
  // Builds a removeDownloads predicate that matches on an exact fileName from the set.
  const auto named = [](std::initializer_list<const char*> set) {
    return [set](const DownloadItem& item) {
      return std::any_of(set.begin(), set.end(), [&](const char* n) { return item.fileName() == n; });
    };
  };

  // The runs are (first, last) row pairs in the order the signals came. resets asks for exactly
  // one modelReset.
  struct Step {
    const char* what;
    std::function<void()> change;
    QList<std::pair<int, int>> insertedRuns;
    QList<std::pair<int, int>> removedRuns;
    bool resets;
  };
  // Trace: new goes to row 0, mid to row 3, and last with index 99 lands at the end, row 8.
  // Removing b (row 2) leaves new,a,mid,c,d,e,f,last. The next removal is expected bottom-up, last
  // then d,e then new, so that lower indices stay valid while it runs. The modify step leaves
  // x,y,a,c,f,z. Emptying and then filling the empty list give plain removal and insertion. Only
  // p,q replaced by r,s,t is expected to reset.
  const Step steps[] = {
      {"add at the top", [&] { EXPECT_TRUE(vm.addDownload(one("new"))); }, {{0, 0}}, {}, false},
      {"add in the middle", [&] { vm.addDownload(one("mid"), 3); }, {{3, 3}}, {}, false},
      {"add past the end", [&] { vm.addDownload(one("last"), 99); }, {{8, 8}}, {}, false},
      {"the same record again",
       [&] { EXPECT_FALSE(vm.addDownload(vm.downloads()[2])); }, {}, {}, false},
      {"remove one", [&] { EXPECT_EQ(vm.removeDownloads(named({"b"})), 1u); }, {}, {{2, 2}}, false},
      {"remove scattered and adjacent", [&] { vm.removeDownloads(named({"new", "d", "e", "last"})); },
       {}, {{7, 7}, {4, 5}, {0, 0}}, false},
      {"nothing matches", [&] { EXPECT_EQ(vm.removeDownloads(named({"zzz"})), 0u); }, {}, {}, false},
      {"several in and out at once",
       [&] {
         vm.downloads.modify([&](model::DownloadList& l) {
           l.erase(l.begin() + 1);  // mid
           l.insert(l.begin(), {one("x"), one("y")});
           l.push_back(one("z"));
         });
       },
       {{0, 1}, {5, 5}}, {{1, 1}}, false},
      {"emptied", [&] { vm.downloads.set({}); }, {}, {{0, 5}}, false},
      {"filled again", [&] { vm.downloads.set(records({"p", "q"})); }, {{0, 1}}, {}, false},
      {"replaced by a load", [&] { vm.downloads.set(records({"r", "s", "t"})); }, {}, {}, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    inserted.clear();
    removed.clear();
    reset.clear();
    step.change();
    QList<std::pair<int, int>> ins, rem;
    // rowsInserted and rowsRemoved carry (parent, first, last), so arguments 1 and 2 form the run.
    for (const auto& args : inserted) ins.append({args[1].toInt(), args[2].toInt()});
    for (const auto& args : removed) rem.append({args[1].toInt(), args[2].toInt()});
    EXPECT_EQ(ins, step.insertedRuns);
    EXPECT_EQ(rem, step.removedRuns);
    EXPECT_EQ(reset.count(), step.resets ? 1 : 0);
    expectInStep();
  }
}

// Changes of records mark rows; one pass of the event loop emits one dataChanged per run of
// adjacent marked rows, however often each record changed.
TEST_F(ListModelTest, ChangesCoalescePerPassIntoRuns) {
  build(records({"a", "b", "c", "d", "e", "f", "g", "h"}));
  QSignalSpy changed(list.get(), &QAbstractItemModel::dataChanged);
  const auto runs = [&] {
    QList<std::pair<int, int>> out;
    // For dataChanged, arguments 0 and 1 are the top-left and bottom-right indexes of the changed
    // range.
    for (const auto& args : changed) out.append({args[0].toModelIndex().row(), args[1].toModelIndex().row()});
    changed.clear();
    return out;
  };
  // This is a reference into the view model's own list, so the setters below change the same
  // records the models show.
  auto& rows = vm.downloads();
  // Rows 1, 2 and 5 change ten times in total. The expected result is still one dataChanged for
  // rows 1–2 and one for row 5.
  for (int tick = 0; tick < 5; ++tick) {
    for (int row : {1, 2, 5}) {
      rows[static_cast<size_t>(row)]->setProgress(0.1 * tick);
      rows[static_cast<size_t>(row)]->setInstantSpeed(1000.0 * tick);
    }
  }
  EXPECT_TRUE(runs().isEmpty()) << "nothing before the pass ends";
  QCoreApplication::processEvents();
  EXPECT_EQ(runs(), (QList<std::pair<int, int>>{{1, 2}, {5, 5}}));

  // Six of the eight rows are marked, and rows 5 and 7 are not. The expected result is one range
  // 0–7 rather than several runs.
  for (int row : {0, 1, 2, 3, 4, 6}) rows[static_cast<size_t>(row)]->setDownloadSpeed("1 MB/s");
  QCoreApplication::processEvents();
  EXPECT_EQ(runs(), (QList<std::pair<int, int>>{{0, 7}})) << "most rows changed: the whole range";

  // A random id matches no record.
  list->refresh(QUuid::createUuid());
  QCoreApplication::processEvents();
  EXPECT_TRUE(runs().isEmpty()) << "an unknown record marks nothing";
  // A single refresh followed by refreshAll in the same pass is expected to give one range, not
  // two.
  list->refresh(rows[4]->id());
  list->refreshAll();
  QCoreApplication::processEvents();
  EXPECT_EQ(runs(), (QList<std::pair<int, int>>{{0, 7}}));

  // A record that left before the pass ended is not reported; the rows after it are.
  rows[6]->setProgress(0.5);
  rows[7]->setProgress(0.5);
  // g (row 6) and h (row 7) were marked. After g is removed, h moves up to row 6, and that is the
  // only row reported.
  vm.removeDownloads([](const DownloadItem& item) { return item.fileName() == "g"; });
  QCoreApplication::processEvents();
  EXPECT_EQ(runs(), (QList<std::pair<int, int>>{{6, 6}}));
  expectInStep();
}

// The filter model shows what filteredDownloads() lists, in its order: a new category at once,
// a new search text after the pause in typing, a record that changes status moves or leaves.
TEST_F(ListModelTest, FilterModelFollowsCategorySearchAndStatus) {
  // In the initial list, Setup.EXE and Über Bericht.pdf are downloading. The last block of the
  // test relies on this.
  build({
      record("Done.pdf", Status::completed, FileType::document),
      record("paused-movie.mkv", Status::paused, FileType::video),
      record("waiting song.mp3", Status::waiting, FileType::audio),
      record("Setup.EXE", Status::downloading, FileType::executable),
      record("archive.zip", Status::failed, FileType::compressed),
      record("Über Bericht.pdf", Status::downloading, FileType::document),
  });
  expectInStep();
  const struct {
    const char* category;
    const char* search;
  } cases[] = {{"downloading", ""}, {"document", ""}, {"all", "pdf"}, {"all", "ÜBER"},
               {"completed", "nothing"}, {"all", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.category) + " / " + c.search);
    vm.selectedCategory.set(c.category);
    vm.searchText.set(c.search);
    // A full typing delay lets each case's search apply before the check.
    clock->advance(DownloadFilterModel::kTypingDelayMs);
    expectInStep();
  }

  // Timing trace: "se" would already match paused-movie.mkv. The count stays at 6 after 2×delay−2
  // ms, so each keystroke must restart the wait. Only delay ms after "set" does Setup.EXE alone
  // remain.
  vm.searchText.set("s");
  vm.searchText.set("se");
  clock->advance(DownloadFilterModel::kTypingDelayMs - 1);
  vm.searchText.set("set");
  clock->advance(DownloadFilterModel::kTypingDelayMs - 1);
  EXPECT_EQ(filtered->rowCount(), 6) << "still typing";
  clock->advance(1);
  EXPECT_EQ(names(*filtered), QStringList{"Setup.EXE"});
  vm.searchText.set("");
  // applySearchNow skips the wait, so the cleared search shows all six rows at once.
  filtered->applySearchNow();
  EXPECT_EQ(filtered->rowCount(), 6);

  vm.selectedCategory.set("downloading");
  auto& rows = vm.downloads();
  rows[2]->setStatus(Status::downloading);  // waiting song: enters, at the top of its group
  rows[3]->setStatus(Status::completed);    // Setup.EXE: leaves
  rows[1]->setStatus(Status::downloading);  // paused movie: moves up
  // The status changes reach the filter model during the event-loop pass, before the checks.
  QCoreApplication::processEvents();
  expectInStep();
  EXPECT_EQ(names(*filtered), (QStringList{"paused-movie.mkv", "waiting song.mp3", "Über Bericht.pdf"}));
}

}  // namespace
