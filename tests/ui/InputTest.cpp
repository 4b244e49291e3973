/*
 * Tests the download window's two input paths: files dropped on its list, and pasting with Ctrl+V.
 * A drop is simulated by sending a drag-enter and then a drop event straight to the window's drop
 * target, and the test records whether the highlight lit and whether the drop was taken. The paste
 * tests set the clipboard, press the shortcut and check the add-download sheet and the view
 * model's pending URL. Both rely on the WindowTest fixture's open(), layer(), log and clock.
 */
#include "WindowFixture.h"

#include "ui/main/DownloadManagerWindow.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>

namespace {

// Drops `data` on the list: whether the drag lit the highlight, and whether the drop was taken.
struct DropResult {
  bool highlighted;
  bool accepted;
};

// Both events go to the centre of the target and share `data`, which the caller owns and frees.
// The highlight is read between the two events, because the drop itself is expected to clear it.
DropResult drop(ui::DownloadManagerWindow& window, const QMimeData& data) {
  QWidget* target = window.dropTarget();
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  const bool highlighted = window.isDropTargeted();
  QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &dropped);
  return {highlighted, dropped.isAccepted()};
}

// Every torrent file of a drop is handed to the torrent reader; text and web links are not files.
TEST_F(WindowTest, DropTakesTheTorrentFilesOnly) {
  open();
  auto& dmw = content().downloadManagerWindow();
  const QString dir = QString::fromStdString(home.path());
  const QString first = dir + "/first.torrent";
  const QString second = dir + "/second.torrent";
  for (const QString& path : {first, second, dir + "/notes.txt"}) testsupport::touch(path);
  // This is a folder whose name ends in .torrent, so a file check that went by the extension alone
  // would take it.
  QDir().mkpath(dir + "/films.torrent");

  auto files = [](QStringList paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
  };
  struct Case {
    const char* name;
    QMimeData* data;
    bool highlighted;
    bool accepted;
  };
  // Plain text with no URLs and a remote URL carry no local file, so neither should light the
  // highlight.
  auto* text = new QMimeData;
  text->setText(QStringLiteral("https://example.org/file.zip"));
  auto* web = new QMimeData;
  web->setUrls({QUrl(QStringLiteral("https://example.org/file.torrent"))});
  const Case cases[] = {
      {"another file", files({dir + "/notes.txt"}), true, false},
      {"a folder", files({dir + "/films.torrent"}), true, false},
      {"text", text, false, false},
      {"a web link", web, false, false},
      {"two torrent files", files({first, second}), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DropResult result = drop(dmw, *c.data);
    // Each case's mime data is heap-allocated and freed here, once, after its drop has been sent.
    delete c.data;
    EXPECT_EQ(result.highlighted, c.highlighted);
    EXPECT_EQ(result.accepted, c.accepted);
    EXPECT_FALSE(dmw.isDropTargeted()) << "the highlight goes with the drop";
    // Runs the work the drop queued on the test clock before the next case starts.
    clock->runPending();
  }
  // Only the two highlighted cases that were refused reach the drop and log a refusal; the text
  // and the web link stop at the drag.
  EXPECT_EQ(log.count("Drop refused"), 2) << "a drag without a file never drops";
  // Calling the view model directly shows that an empty list or a remote URL is refused without
  // any event.
  EXPECT_FALSE(viewModel->handleDrop({}));
  EXPECT_FALSE(viewModel->handleDrop({QUrl(QStringLiteral("https://example.org/file.torrent"))}));
  EXPECT_EQ(log.count("📥 Dropped torrent file: "), 2);
  EXPECT_EQ(log.count("📥 Parsing torrent file: "), 2) << "both join the torrent queue, in order";
  // The later of the two torrent files is the one pending, which matches the order in which they
  // were queued.
  EXPECT_EQ(viewModel->pendingTorrentURL(), second);
}

void pressPaste(QWidget* target) { QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier); }

// Ctrl+V opens the add-download sheet with the clipboard's URL, once; the sheet takes the URL.
TEST_F(WindowTest, PasteOpensTheAddSheetWithTheTrimmedURL) {
  open();
  const auto sheetURL = [this] {
    auto* field = layer("addDownloadSheet")->content()->findChild<QLineEdit*>(QStringLiteral("urlField"));
    return field ? field->text() : QStringLiteral("(no field)");
  };
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The surrounding spaces, tabs and newlines must be trimmed before the URL reaches the sheet's
  // field.
  clipboard->setText(QStringLiteral("  \n https://example.org/a.zip \t\n"));
  pressPaste(window.get());
  EXPECT_TRUE(viewModel->showAddDownload());
  ASSERT_NE(layer("addDownloadSheet"), nullptr);
  EXPECT_EQ(sheetURL(), "https://example.org/a.zip");
  // Once the sheet shows the URL, the pending URL is empty again.
  EXPECT_EQ(viewModel->pendingURL(), "") << "taken by the sheet";

  auto* sheet = layer("addDownloadSheet");
  clipboard->setText(QStringLiteral("https://example.org/b.zip"));
  pressPaste(window.get());
  EXPECT_EQ(layer("addDownloadSheet"), sheet) << "the open sheet stays";
  EXPECT_EQ(viewModel->pendingURL(), "") << "no new request while the sheet is open";

  QTest::keyClick(layer("addDownloadSheet"), Qt::Key_Escape);
  EXPECT_FALSE(viewModel->showAddDownload());
  // A clipboard holding only whitespace trims to an empty URL and still opens the sheet.
  clipboard->setText(QStringLiteral("   "));
  pressPaste(window.get());
  EXPECT_TRUE(viewModel->showAddDownload()) << "nothing to paste still opens the sheet";
  EXPECT_EQ(sheetURL(), "");
  viewModel->showAddDownload.set(false);

  // Another overlay has the window: the paste waits.
  viewModel->showDownloadLimitWarning.set(true);
  clipboard->setText(QStringLiteral("https://example.org/c.zip"));
  pressPaste(window.get());
  // While the warning covers the window, the paste neither opens the sheet nor leaves a URL
  // pending.
  EXPECT_FALSE(viewModel->showAddDownload());
  EXPECT_EQ(viewModel->pendingURL(), "");
}

// With a text field focused, the same shortcut and the same action paste into the field.
TEST_F(WindowTest, PasteGoesToAFocusedTextField) {
  open();
  // addWidget reparents the field into the toolbar, so the window owns it from here on.
  auto* field = new QLineEdit;
  content().downloadManagerWindow().toolbarPlace()->layout()->addWidget(field);
  field->show();
  field->setFocus();
  ASSERT_TRUE(field->hasFocus());
  QGuiApplication::clipboard()->setText(QStringLiteral("report"));

  pressPaste(field);
  EXPECT_EQ(field->text(), "report");
  content().pasteAction()->trigger();  // as the Edit menu does
  // The menu action pastes a second time into the focused field instead of opening the
  // add-download sheet.
  EXPECT_EQ(field->text(), "reportreport");
  EXPECT_FALSE(viewModel->showAddDownload());
  EXPECT_TRUE(viewModel->pendingURL().isEmpty());
}

}  // namespace
