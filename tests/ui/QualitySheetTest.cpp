// The quality sheet of video pages in the main window, offscreen: its four states follow the view
// model, and its controls reach the quality flow.
#include "WindowFixture.h"

#include "model/SiteDomains.h"
#include "sources/DownloadIntake.h"
#include "ui/sources/QualitySelectionView.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace {

using ui::QualitySheetState;
using ui::QualitySelectionView;
using Status = model::DownloadItem::Status;

model::YtdownQuality quality(int n, std::optional<QString> size = std::nullopt) {
  model::YtdownQuality q;
  q.mediaUrl = QStringLiteral("https://m/%1").arg(n);
  q.mediaRes = QStringLiteral("%1x%2").arg(n * 16 / 9).arg(n);
  q.mediaQuality = QStringLiteral("Q%1").arg(n);
  q.mediaFileSize = std::move(size);
  return q;
}

class QualitySheetTest : public WindowTest {
 protected:
  QualitySelectionView* sheet() {
    auto* layer = this->layer("qualitySelectionSheet");
    return layer ? layer->findChild<QualitySelectionView*>() : nullptr;
  }
  void settle() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::processEvents();
      clock->runPending();
    }
  }
  sources::QualitySelectionFlow& flow() { return program->intake().qualitySelection(); }
};

TEST(QualitySheetState, TheFirstConditionThatHoldsWins) {
  const struct {
    bool fetching, processing, qualities;
    QualitySheetState state;
  } cases[] = {
      {true, true, true, QualitySheetState::fetching},     {true, false, false, QualitySheetState::fetching},
      {false, true, true, QualitySheetState::processing},  {false, true, false, QualitySheetState::processing},
      {false, false, true, QualitySheetState::list},       {false, false, false, QualitySheetState::empty},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::qualitySheetState(c.fetching, c.processing, c.qualities), c.state)
        << c.fetching << c.processing << c.qualities;
  }
}

// The sheet shows what the view model holds as it changes: the waits, the rows in order with a
// badge only where a size is known, no close button while a quality is prepared, and a long list
// that scrolls inside its 300 points.
TEST_F(QualitySheetTest, TheSheetFollowsTheViewModel) {
  open();
  viewModel->isFetchingQualities.set(true);
  viewModel->isProcessingYtdown.set(true);
  viewModel->ytdownProcessingMessage.set("Processing: 10%");
  viewModel->showQualitySelection.set(true);
  QualitySelectionView* view = sheet();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->state(), QualitySheetState::fetching);
  EXPECT_EQ(view->waitText(), "Fetching qualities...");
  EXPECT_FALSE(view->showsCloseButton());

  viewModel->isFetchingQualities.set(false);
  EXPECT_EQ(view->state(), QualitySheetState::processing);
  EXPECT_EQ(view->waitText(), "Processing: 10%");
  viewModel->ytdownProcessingMessage.set("Processing: <b>55%</b>");
  EXPECT_EQ(view->findChild<QLabel*>("processingText")->textFormat(), Qt::PlainText);
  EXPECT_EQ(view->waitText(), "Processing: <b>55%</b>");

  viewModel->ytdownQualities.set({quality(1080, "60 MB"), quality(360), quality(720, "20 MB")});
  viewModel->isProcessingYtdown.set(false);
  EXPECT_EQ(view->state(), QualitySheetState::list);
  EXPECT_TRUE(view->showsCloseButton());
  const auto rows = view->rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->quality().mediaUrl, "https://m/1080");
  EXPECT_EQ(rows[1]->quality().mediaUrl, "https://m/360");
  EXPECT_EQ(rows[2]->quality().mediaUrl, "https://m/720");
  EXPECT_TRUE(rows[0]->hasBadge());
  EXPECT_FALSE(rows[1]->hasBadge());
  const int shortList = view->list()->height();
  EXPECT_LT(shortList, QualitySelectionView::kListMaxHeight);

  std::vector<model::YtdownQuality> many;
  for (int i = 1; i <= 12; ++i) many.push_back(quality(i * 100));
  viewModel->ytdownQualities.set(many);
  settle();
  EXPECT_EQ(view->rows().size(), 12u);
  EXPECT_EQ(view->list()->height(), QualitySelectionView::kListMaxHeight);
  EXPECT_GT(view->list()->verticalScrollBar()->maximum(), 0) << "the rest scrolls";
  const QRect placed = layer("qualitySelectionSheet")->contentGeometry();
  EXPECT_GT(placed.height(), QualitySelectionView::kListMaxHeight) << "the sheet took the list's height";

  viewModel->ytdownQualities.set({});
  viewModel->ytdownProcessingMessage.set("Error fetching qualities. Please try again.");
  EXPECT_EQ(view->state(), QualitySheetState::empty);
  EXPECT_EQ(view->waitText(), "");
  settle();
  EXPECT_LT(layer("qualitySelectionSheet")->contentGeometry().height(), placed.height());
}

// A captured video page waits in the list while its sheet is open. Choosing a row prepares it (no
// close button meanwhile, and Esc does nothing); Esc on the list closes the sheet through its close
// button, which removes the waiting record; "Retry Standard Download" adds the page itself.
TEST_F(QualitySheetTest, ControlsReachTheFlow) {
  model::SiteDomains sites = model::SiteDomains::current();
  sites.videoSite = "127.0.0.1:1";
  const model::SiteDomains saved = model::SiteDomains::current();
  model::SiteDomains::setCurrent(sites);
  open();
  const QString page = "http://127.0.0.1:1/watch?v=1";
  auto placeholderFor = [&](const QString& name) {
    program->intake().addVideoDownload(*viewModel, page, name, {}, "Clip", "mp4");
    settle();  // the service is not configured here: the listing ends at once, empty
    return viewModel->downloads()[0];
  };

  // A row: preparing, then the service's failure; two seconds later the sheet and the record go.
  auto first = placeholderFor("first.mp4");
  ASSERT_NE(sheet(), nullptr);
  EXPECT_EQ(sheet()->state(), QualitySheetState::empty);
  viewModel->ytdownQualities.set({quality(720, "20 MB"), quality(480)});
  ASSERT_EQ(sheet()->rows().size(), 2u);
  QTest::mouseClick(sheet()->rows()[1], Qt::LeftButton);
  EXPECT_EQ(sheet()->state(), QualitySheetState::processing);
  EXPECT_EQ(sheet()->waitText(), "Preparing download...");
  EXPECT_FALSE(sheet()->showsCloseButton());
  QTest::keyClick(layer("qualitySelectionSheet"), Qt::Key_Escape);
  EXPECT_TRUE(viewModel->showQualitySelection()) << "no closing while a quality is prepared";
  settle();
  EXPECT_EQ(sheet()->state(), QualitySheetState::list);
  EXPECT_TRUE(viewModel->ytdownProcessingMessage().startsWith("Failed: "));
  clock->advance(2000);
  settle();
  EXPECT_EQ(layer("qualitySelectionSheet"), nullptr);
  EXPECT_TRUE(viewModel->downloads().empty());

  // Esc closes the sheet; the record that waited for it goes.
  auto second = placeholderFor("second.mp4");
  QTest::keyClick(layer("qualitySelectionSheet"), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(viewModel->showQualitySelection());
  EXPECT_TRUE(viewModel->downloads().empty());
  EXPECT_FALSE(flow().awaitsQualityChoice(second->id()));

  // The plain download: the page itself becomes an ordinary video-type download.
  auto third = placeholderFor("third.mp4");
  ASSERT_TRUE(clickButton(layer("qualitySelectionSheet"), "Retry Standard Download"));
  settle();
  EXPECT_FALSE(viewModel->showQualitySelection());
  ASSERT_EQ(viewModel->downloads().size(), 1u);
  const auto plain = viewModel->downloads()[0];
  EXPECT_NE(plain, third);
  EXPECT_EQ(plain->url(), page);
  EXPECT_EQ(plain->fileName(), "third.mp4");
  EXPECT_EQ(plain->fileType(), model::DownloadItem::FileType::video);
  EXPECT_EQ(plain->chunks(), 16);
  viewModel->deleteDownload(plain);
  model::SiteDomains::setCurrent(saved);
}

}  // namespace
