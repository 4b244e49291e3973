// The status picture's pixels and the popover of running downloads, offscreen.
#include "TempHome.h"
#include "TrayRecords.h"

#include "app/Program.h"
#include "manager/DownloadManagerViewModel.h"
#include "platform/Clock.h"
#include "ui/windows/MenuBarPopover.h"
#include "ui/windows/MenuBarStatusPicture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {
using Status = model::DownloadItem::Status;

// Puts the file name first and defaults speed and progress to 0, so a test can list paused or
// completed records without speed or progress arguments.
model::DownloadItemPtr record(const QString& name, Status status, double speed = 0, double progress = 0) {
  return testsupport::trayRecord(status, speed, progress, name);
}

// The colour at the middle of a bar: speed bars lie at y 3...12, progress bars at y 13...22.
QColor speedBar(const QImage& image, int i) { return image.pixelColor(46 + 5 * i, 7); }
// Bars sit 5 pixels apart from x 46, so bar 0 is sampled at x 46 and bar 6 at x 76, inside the
// 78-pixel-wide image. The speed row is sampled at y 7 and the progress row at y 17, the middle of
// each band.
QColor progressBar(const QImage& image, int i) { return image.pixelColor(46 + 5 * i, 17); }

// Each channel may be off by 2, so small rounding in the painted colour does not fail the test.
// `what` names the bar in the failure message.
void expectColour(const QColor& actual, int r, int g, int b, int a, const char* what) {
  EXPECT_NEAR(actual.red(), r, 2) << what;
  EXPECT_NEAR(actual.green(), g, 2) << what;
  EXPECT_NEAR(actual.blue(), b, 2) << what;
  EXPECT_NEAR(actual.alpha(), a, 2) << what;
}
void expectRed(const QColor& c, const char* what) { expectColour(c, 255, 26, 26, 255, what); }
void expectOrange(const QColor& c, const char* what) { expectColour(c, 255, 128, 26, 255, what); }
void expectGreen(const QColor& c, const char* what) { expectColour(c, 26, 230, 26, 255, what); }
// An unlit bar is still painted, as a faint grey at alpha 64 rather than left transparent, so it
// differs from the gaps between bars, which have alpha 0.
void expectUnlit(const QColor& c, const char* what) { expectColour(c, 128, 128, 128, 64, what); }

TEST(StatusPicture, TwoRunningDownloadsLightTheirBars) {
  // 300,000 + 500,000 B/s at 0.2 and 0.6: speed level 0.16, progress 0.4.
  const QImage image = ui::makeStatusImage(800000, 0.4);
  // At a device pixel ratio of 1, the coordinates used by speedBar and progressBar address the
  // image's pixels one to one.
  EXPECT_EQ(image.size(), QSize(78, 24));
  EXPECT_DOUBLE_EQ(image.devicePixelRatio(), 1.0);
  EXPECT_TRUE(image.hasAlphaChannel());
  // Going by this test and the full-speed one, a lit bar's colour depends on where it sits in the
  // row (red at the left, orange in the middle, green at the right), not on the value being drawn.
  expectRed(speedBar(image, 0), "speed bar 0");
  for (int i = 1; i < 7; ++i) expectUnlit(speedBar(image, i), "speed bars 1-6");
  expectRed(progressBar(image, 0), "progress bar 0");
  expectRed(progressBar(image, 1), "progress bar 1");
  expectOrange(progressBar(image, 2), "progress bar 2");
  for (int i = 3; i < 7; ++i) expectUnlit(progressBar(image, i), "progress bars 3-6");
  // Transparent where nothing is drawn: between the bars and right of the text.
  EXPECT_EQ(image.pixelColor(48, 7).alpha(), 0);
  // x 40 is just right of the columns searched for text below, at the image's top edge.
  EXPECT_EQ(image.pixelColor(40, 1).alpha(), 0);
  // The text is white, on the left.
  bool white = false;
  // Stops at the first pure-white pixel. Exact equality means the pixel must be fully white, not
  // an antialiased edge.
  for (int x = 4; x < 40 && !white; ++x) {
    for (int y = 0; y < 24 && !white; ++y) white = image.pixelColor(x, y) == QColor(255, 255, 255);
  }
  EXPECT_TRUE(white) << "the speed and percentage are drawn in white";
}

// At 6,000,000 B/s and full progress, bar 6 stays unlit in both rows, so the seventh bar never
// lights even at the maximum.
TEST(StatusPicture, FullSpeedLightsSixBarsNeverTheSeventh) {
  const QImage image = ui::makeStatusImage(6000000, 1.0);
  expectRed(speedBar(image, 1), "speed bar 1");
  expectOrange(speedBar(image, 3), "speed bar 3");
  expectGreen(speedBar(image, 5), "speed bar 5");
  expectUnlit(speedBar(image, 6), "speed bar 6");
  expectGreen(progressBar(image, 4), "progress bar 4");
  expectUnlit(progressBar(image, 6), "progress bar 6");
}

// Only fully opaque pixels are checked, and each must be pure white. Partly transparent edge
// pixels may hold any colour. Requiring more than 20 opaque pixels makes sure the symbol is
// actually drawn.
TEST(StatusPicture, IdleSymbolIsWhiteOnTransparent) {
  const QImage image = ui::idleStatusImage(24);
  EXPECT_EQ(image.size(), QSize(24, 24));
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  int opaque = 0;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() == 255) {
        ++opaque;
        EXPECT_EQ(c, QColor(255, 255, 255));
      }
    }
  }
  EXPECT_GT(opaque, 20);
}

// TempHome and the manual clock are constructed before the program, so it starts with the
// temporary home and the test-driven clock in place.
class PopoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program = std::make_unique<app::Program>();
    viewModel = &program->viewModel();
  }
  void TearDown() override {
    // viewModel points into the program, so it is cleared before the program that owns it is
    // destroyed.
    viewModel = nullptr;
    program.reset();
  }

  testsupport::TempHome home;
  // Time moves only through clock->advance, so the popover's refresh ticks happen exactly when a
  // test calls it.
  platform::ScopedManualClock clock;
  std::unique_ptr<app::Program> program;
  manager::DownloadManagerViewModel* viewModel = nullptr;
};

// The paused record inserted at index 2 is skipped. Only the seven downloading records count ("7
// Active"), and the first five of them, in list order, get rows. Their speeds add up to 7 × 1000 =
// 7000 B/s, shown as "007 KB". The header's 50% comes from their shared 0.5 progress, not from the
// paused record's 0.9. With rows the popover is 300 pixels high.
TEST_F(PopoverTest, SevenRunningDownloadsGiveFiveRows) {
  model::DownloadList list;
  for (int i = 0; i < 7; ++i) list.push_back(record(QStringLiteral("file-%1.bin").arg(i), Status::downloading, 1000, 0.5));
  list.insert(list.begin() + 2, record(QStringLiteral("paused.bin"), Status::paused, 5000, 0.9));
  viewModel->downloads.set(list);

  int closes = 0;
  // The callback counts close requests, so the button click below can be shown to call it exactly
  // once.
  ui::MenuBarPopover popover(*viewModel, [&closes] { ++closes; });
  EXPECT_EQ(popover.windowTitle(), QStringLiteral("Dravolin Downloads"));
  EXPECT_TRUE(popover.windowFlags().testFlag(Qt::Popup));
  EXPECT_EQ(popover.size(), QSize(280, 300));
  EXPECT_FALSE(popover.showsPlaceholder());
  EXPECT_EQ(popover.footerText(), QStringLiteral("7 Active"));
  EXPECT_EQ(popover.headerSpeedText(), QStringLiteral("007 KB"));
  EXPECT_EQ(popover.headerPercentText(), QStringLiteral("50%"));
  ASSERT_EQ(popover.rowCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(popover.rows()[i]->download()->fileName(), QStringLiteral("file-%1.bin").arg(i)) << "the first five, in order";
  }

  // The close button is its one control.
  QTest::mouseClick(&popover.closeButton(), Qt::LeftButton);
  EXPECT_EQ(closes, 1);
}

// Both a paused and a completed record count as not running. The popover shows the placeholder,
// has no rows, leaves the footer empty and shrinks to 200 pixels high.
TEST_F(PopoverTest, NothingRunningShowsThePlaceholder) {
  viewModel->downloads.set({record(QStringLiteral("paused.bin"), Status::paused, 5000, 0.5),
                            record(QStringLiteral("done.bin"), Status::completed, 0, 1)});
  ui::MenuBarPopover popover(*viewModel, [] {});
  EXPECT_EQ(popover.size(), QSize(280, 200));
  EXPECT_TRUE(popover.showsPlaceholder());
  EXPECT_EQ(popover.rowCount(), 0);
  EXPECT_EQ(popover.footerText(), QString());
}

// A popover that is built but not shown does not refresh. Showing it starts the ticks, and each
// data change appears only after the clock advances by kRefreshMs.
TEST_F(PopoverTest, RowsRefreshOnlyWhileShown) {
  auto running = record(QStringLiteral("movie.mp4"), Status::downloading, 0, 0.1);
  viewModel->downloads.set({running});
  auto popover = std::make_unique<ui::MenuBarPopover>(*viewModel, [] {});
  bool closed = false;
  QObject::connect(popover.get(), &ui::MenuBarPopover::closed, [&closed] { closed = true; });
  ASSERT_EQ(popover->rowCount(), 1);
  ui::CompactDownloadRow& row = *popover->rows().first();
  EXPECT_DOUBLE_EQ(row.displaySpeed(), 0);
  EXPECT_FALSE(popover->isRefreshing());

  popover->show();
  EXPECT_TRUE(popover->isRefreshing());
  // `running` is the DownloadItemPtr that was handed to the view model, so changing its speed
  // changes the record the row displays. The row's value still reads 0 until the next tick.
  running->setInstantSpeed(250000);
  clock->advance(ui::MenuBarPopover::kRefreshMs);
  EXPECT_DOUBLE_EQ(row.displaySpeed(), 250000) << "taken at the next tick";

  // A download that starts while it is open gets its row; the height follows.
  viewModel->downloads.modify([](model::DownloadList& list) {
    // modify edits the list in place, so the existing row keeps its record.
    list.push_back(record(QStringLiteral("second.bin"), Status::downloading, 10, 0.3));
  });
  // The new download's row, and the "2 Active" footer, appear only on the tick.
  clock->advance(ui::MenuBarPopover::kRefreshMs);
  EXPECT_EQ(popover->rowCount(), 2);
  EXPECT_EQ(popover->footerText(), QStringLiteral("2 Active"));
  // Once nothing runs, the placeholder.
  for (const auto& item : viewModel->downloads()) item->setStatus(Status::paused);
  // Every record is now paused. On the next tick the rows give way to the placeholder and the
  // height drops back to 200.
  clock->advance(ui::MenuBarPopover::kRefreshMs);
  EXPECT_TRUE(popover->showsPlaceholder());
  EXPECT_EQ(popover->size(), QSize(280, 200));

  // Hiding the popover emits `closed` and stops the refresh ticks.
  popover->hide();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(popover->isRefreshing()) << "nothing runs while it is hidden";
}

}  // namespace
