// The add-torrent sheet over the main window, offscreen: its keys, the row clicks, the header's
// box and the footer's buttons reach the sheet's state and the view model.
#include "WindowFixture.h"

#include "torrent/TorrentRecords.h"
#include "ui/kit/Button.h"
#include "ui/kit/Colors.h"
#include "ui/torrent/TorrentSheetParts.h"
#include "ui/torrent/TorrentSheetView.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>

namespace {

using ui::torrent::TorrentSheetView;
using TorrentFile = manager::DownloadManagerViewModel::TorrentFile;

// Each case pairs a name with the symbol, colour and description the look must have: "Movie.MKV"
// is matched as "mkv", "backup.tar.gz" only by its "gz", "dir.v2/README" has no extension because
// the dot lies in a folder, and "data.xyz" has an unknown extension that is described by its
// upper-cased text.
TEST(TorrentFileLooks, TypeTablesGoByTheLowerCasedLastExtension) {
  const struct {
    const char* name;
    const char* symbol;
    QColor color;
    const char* description;
  } cases[] = {
      {"Movie.MKV", "play.rectangle.fill", ui::SystemColor::purple(), "Video File"},
      {"clip.webm", "doc", ui::SystemColor::secondary(), "Video File"},
      {"data.xyz", "doc", ui::SystemColor::secondary(), "XYZ File"},
      {"README", "doc", ui::SystemColor::secondary(), "File"},
      {"backup.tar.gz", "archivebox.fill", ui::SystemColor::orange(), "Archive"},
      {"dir.v2/README", "doc", ui::SystemColor::secondary(), "File"},
      {"notes.txt", "doc.text", ui::SystemColor::secondary(), "Text File"},
      {"song.flac", "music.note", ui::SystemColor::pink(), "Audio File"},
      {"setup.exe", "app", ui::SystemColor::blue(), "Windows Executable"},
  };
  for (const auto& c : cases) {
    const ui::torrent::FileTypeLook look = ui::torrent::fileTypeLook(QString::fromUtf8(c.name));
    EXPECT_EQ(look.symbol, QString::fromLatin1(c.symbol)) << c.name;
    EXPECT_EQ(look.color, c.color) << c.name;
    EXPECT_EQ(look.description, QString::fromLatin1(c.description)) << c.name;
  }
}

// The quotient is taken before the result is truncated, so 1/3 gives 33 and 29/100 gives 28, not
// 29, because the binary quotient of 0.29 lies just under it; a zero or negative total gives 0
// rather than dividing.
TEST(TorrentFileLooks, ShareIsTruncatedAfterTheQuotient) {
  const struct {
    qint64 size, total;
    int share;
  } cases[] = {{1, 4, 25}, {1, 3, 33}, {29, 100, 28}, {5, 0, 0}, {5, -1, 0}, {100, 100, 100}};
  for (const auto& c : cases) EXPECT_EQ(ui::torrent::sharePercent(c.size, c.total), c.share) << c.size << "/" << c.total;
}

class TorrentSheetTest : public WindowTest {
 protected:
  void SetUp() override {
    // Every test here starts with a main window open, a file named Two.torrent in the home folder,
    // and a downloads folder, all made before open() so the window finds them.
    WindowTest::SetUp();
    // A torrent file as the add path checks it (it opens a bencoded dictionary), and the folder.
    torrentFile = QString::fromStdString(home.path()) + QStringLiteral("/Two.torrent");
    QFile file(torrentFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("d4:infod4:name3:Twoee");
    file.close();
    QDir().mkpath(QString::fromStdString(home.downloads()));
    open();
  }

  // Null when no torrentFilesSheet layer is shown, so tests can check that the sheet went away.
  TorrentSheetView* sheet() {
    auto* shown = layer("torrentFilesSheet");
    return shown ? shown->findChild<TorrentSheetView*>() : nullptr;
  }
  // Five rounds, each running posted events and then the test clock's pending work, so a step
  // queued by one round is carried out by the next.
  void settle() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::processEvents();
      clock->runPending();
    }
  }
  // The sheet for a torrent of `count` small files, on screen.
  TorrentSheetView* show(int count = 3) {
    std::vector<TorrentFile> files;
    for (int i = 1; i <= count; ++i) {
      // File i is "Two/part-i.bin" of 1000 * i bytes, so three files come to 1000, 2000 and 3000.
      TorrentFile f = torrent::listedTorrentFile(i, QStringLiteral("Two/part-%1.bin").arg(i), 1000 * i);
      f.isSelected = i != 2;  // the sheet ticks every file of a new torrent as it comes on screen
      files.push_back(f);
    }
    // The URL and the files are set before the flag that brings the sheet up, so they are in place
    // when it is built.
    viewModel->pendingTorrentURL.set(torrentFile);
    viewModel->currentTorrentFiles.set(files);
    viewModel->showTorrentFiles.set(true);
    settle();
    return sheet();
  }
  std::vector<bool> selection() const {
    std::vector<bool> out;
    // Read from the view model rather than from the rows, so what the add step would get is
    // checked.
    for (const TorrentFile& f : viewModel->currentTorrentFiles()) out.push_back(f.isSelected);
    return out;
  }
  // Keys as the window delivers them: to what has the keyboard.
  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // With nothing holding the keyboard the test fails here instead of sending keys nowhere.
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, Qt::Key(key), modifiers);
    settle();
  }

  QString torrentFile;
};

TEST_F(TorrentSheetTest, CtrlReturnAddsTheTorrentAndAPlainReturnDoesNothing) {
  TorrentSheetView* view = show();
  ASSERT_NE(view, nullptr);
  // The second file was unticked in show(), yet all three come up ticked.
  EXPECT_EQ(selection(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(view->mainButton()->text(), QStringLiteral("Add"));
  EXPECT_TRUE(view->mainButton()->isEnabled());

  press(Qt::Key_Return);
  EXPECT_TRUE(viewModel->showTorrentFiles());
  EXPECT_TRUE(viewModel->downloads().empty());

  press(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_FALSE(viewModel->showTorrentFiles());
  ASSERT_EQ(viewModel->downloads().size(), 1u);
  EXPECT_EQ(viewModel->downloads().front()->url(), torrentFile);
  // The sheet's layer is gone only after more rounds of events and clock work, not at once.
  settle();
  EXPECT_EQ(sheet(), nullptr);
}

TEST_F(TorrentSheetTest, CtrlReturnDoesNothingWhileTheMainButtonIsDisabled) {
  TorrentSheetView* view = show();
  ASSERT_NE(view, nullptr);
  // Selecting none leaves nothing to add, which turns the main button off.
  QTest::mouseClick(view->filesTable()->selectNoneButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(selection(), (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(view->mainButton()->isEnabled());
  press(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(viewModel->showTorrentFiles());
  EXPECT_TRUE(viewModel->downloads().empty());
}

TEST_F(TorrentSheetTest, AFileTheAddStepRefusesShowsWhyBesideAMainButtonThatIsOff) {
  TorrentSheetView* view = show();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->refusalLine()->isHidden());
  // Cancelled so that the next show() builds a sheet for the renamed file.
  view->sheet().cancel();
  settle();

  const QString misnamed = QString::fromStdString(home.path()) + QStringLiteral("/Two.txt");
  // Same bytes under a .txt name: the refusal goes by the name alone.
  ASSERT_TRUE(QFile::copy(torrentFile, misnamed));
  torrentFile = misnamed;
  view = show();
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->mainButton()->isEnabled());
  EXPECT_FALSE(view->refusalLine()->isHidden());
  EXPECT_EQ(view->refusalLine()->text(), QStringLiteral("Only .torrent files can be added."));
  press(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(viewModel->showTorrentFiles());
  EXPECT_TRUE(viewModel->downloads().empty());
}

TEST_F(TorrentSheetTest, EscAndCtrlEscCancelAndKeepTheTorrent) {
  for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
    // Shown again for each modifier, since each Escape closes the sheet.
    ASSERT_NE(show(), nullptr);
    press(Qt::Key_Escape, modifiers);
    EXPECT_FALSE(viewModel->showTorrentFiles()) << int(modifiers);
    EXPECT_TRUE(viewModel->downloads().empty());
    // Cancelling keeps the pending torrent's path.
    EXPECT_EQ(viewModel->pendingTorrentURL(), torrentFile);
    settle();
    EXPECT_EQ(sheet(), nullptr);
  }
}

TEST_F(TorrentSheetTest, ARowClickOrItsBoxFlipsThatFileOnce) {
  TorrentSheetView* view = show();
  ASSERT_NE(view, nullptr);
  auto rows = view->filesTable()->rows();
  ASSERT_EQ(rows.size(), 3);
  // Away from the box: on the name.
  QTest::mouseClick(rows[1], Qt::LeftButton, Qt::NoModifier, QPoint(rows[1]->width() / 2, rows[1]->height() / 2));
  settle();
  EXPECT_EQ(selection(), (std::vector<bool>{true, false, true}));
  // The rows are fetched again before reading the second row's box.
  rows = view->filesTable()->rows();
  EXPECT_FALSE(rows[1]->box()->isChecked());
  EXPECT_EQ(view->filesTable()->footerText(), QStringLiteral("2 of 3 files selected"));
  // The box itself.
  QTest::mouseClick(rows[2]->box(), Qt::LeftButton);
  settle();
  EXPECT_EQ(selection(), (std::vector<bool>{true, false, false}));
  // One selected file gives "file" in the singular.
  EXPECT_EQ(view->filesTable()->footerText(), QStringLiteral("1 of 3 file selected"));
  // A point 300 pixels in is away from the box, so it counts as a row click and ticks file 2
  // again.
  QTest::mouseClick(view->filesTable()->rows()[1], Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
  settle();
  EXPECT_EQ(selection(), (std::vector<bool>{true, true, false}));
}

TEST_F(TorrentSheetTest, TheHeaderBoxSelectsAllOrNone) {
  TorrentSheetView* view = show();
  ASSERT_NE(view, nullptr);
  auto* box = view->filesTable()->headerBox();
  // Ticked while every file is selected.
  EXPECT_TRUE(box->isChecked());
  QTest::mouseClick(box, Qt::LeftButton);
  settle();
  EXPECT_EQ(selection(), (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(view->filesTable()->headerBox()->isChecked());
  QTest::mouseClick(view->filesTable()->headerBox(), Qt::LeftButton);
  settle();
  EXPECT_EQ(selection(), (std::vector<bool>{true, true, true}));
  // With some selected, the box selects every file.
  QTest::mouseClick(view->filesTable()->rows()[0], Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
  settle();
  EXPECT_FALSE(view->filesTable()->headerBox()->isChecked());
  QTest::mouseClick(view->filesTable()->headerBox(), Qt::LeftButton);
  settle();
  EXPECT_EQ(selection(), (std::vector<bool>{true, true, true}));
}

// Browse opens a folder chooser without waiting for it; the folder chosen becomes the sheet's and
// its contents decide the button again, the selection stays; cancelling changes nothing.
TEST_F(TorrentSheetTest, BrowseChoosesTheFolderAndTheButtonFollowsIt) {
  TorrentSheetView* view = show();
  ASSERT_NE(view, nullptr);
  // File 1 is unticked before browsing, to show later that the selection survives the folder
  // change.
  QTest::mouseClick(view->filesTable()->rows()[0], Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
  settle();
  // The chosen folder already holds Two/part-1.bin, which makes the button read "Re-download" once
  // that folder is taken.
  const QString folder = QString::fromStdString(home.path()) + QStringLiteral("/Complete");
  QDir().mkpath(folder + QStringLiteral("/Two"));
  QFile done(folder + QStringLiteral("/Two/part-1.bin"));
  ASSERT_TRUE(done.open(QIODevice::WriteOnly));
  done.write("x");
  done.close();

  // The click returns with the chooser open, so the test goes on while it is still showing.
  QTest::mouseClick(view->browseButton(), Qt::LeftButton);
  auto* chooser = window->findChild<QFileDialog*>(QStringLiteral("folderChooser"));
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(chooser->isVisible());
  chooser->reject();
  settle();
  // A rejected chooser leaves the default save path.
  EXPECT_EQ(view->sheet().savePath(), QStringLiteral("~/Downloads"));

  QTest::mouseClick(view->browseButton(), Qt::LeftButton);
  chooser = window->findChild<QFileDialog*>(QStringLiteral("folderChooser"));
  ASSERT_NE(chooser, nullptr);
  // The folder is delivered through the chooser's own signal, as a choice would deliver it, and
  // the chooser is then closed.
  emit chooser->fileSelected(folder);
  chooser->reject();
  settle();
  EXPECT_EQ(view->sheet().savePath(), folder);
  EXPECT_EQ(view->mainButton()->text(), QStringLiteral("Re-download"));
  EXPECT_EQ(selection(), (std::vector<bool>{false, true, true}));
}

TEST_F(TorrentSheetTest, NamesFromTheTorrentStayPlainText) {
  // A name full of markup characters, whose tooltip must escape each of them rather than render
  // them.
  TorrentFile f = torrent::listedTorrentFile(1, QStringLiteral("<b>bold</b> & <img src=x>.mkv"), 10);
  viewModel->pendingTorrentURL.set(torrentFile);
  viewModel->currentTorrentFiles.set({f});
  viewModel->showTorrentFiles.set(true);
  settle();
  TorrentSheetView* view = sheet();
  ASSERT_NE(view, nullptr);
  const QString tip = view->filesTable()->rows()[0]->toolTip();
  EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;bold&lt;/b&gt; &amp; &lt;img src=x&gt;.mkv"))) << tip.toStdString();
}

}  // namespace
