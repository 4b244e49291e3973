// The completion popup offscreen: its pure pieces (file symbol, size text, colours from hex, the
// name's lines), the manager and the presenter's table of popups, the actions and the keys.
#include "QtTestSupport.h"
#include "RecordingOpener.h"
#include "TempHome.h"

#include "app/DownloadCompletionManager.h"
#include "app/PerformanceManager.h"
#include "platform/Clock.h"
#include "ui/kit/Animation.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/windows/CompletionWindowPresenter.h"
#include "ui/windows/DownloadCompletionWindow.h"
#include "ui/windows/ModernButton.h"

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using ui::DownloadCompletionView;
using ui::DownloadCompletionWindow;

// Builds a finished download record with size 0 and file type other, so any size the tests see
// comes from the file on disk or from a later setFileSize. The save path defaults to the
// "~/Downloads" form; the tests also pass absolute paths, and both forms must resolve to the same
// folder.
model::DownloadItemPtr record(const QString& fileName, const QString& savePath = QStringLiteral("~/Downloads")) {
  auto item = std::make_shared<model::DownloadItem>(fileName, QStringLiteral("https://example.com/") + fileName, 0,
                                                    model::DownloadItem::FileType::other);
  item->setSavePath(savePath);
  return item;
}

// Every popup window that is still an object, open or not.
QList<DownloadCompletionWindow*> popupWindows() {
  // Includes windows that are closed but not yet deleted, because a closed popup stays a top-level
  // widget until its deferred delete runs.
  QList<DownloadCompletionWindow*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* popup = qobject_cast<DownloadCompletionWindow*>(widget)) windows.append(popup);
  }
  return windows;
}

// Runs the pending deleteLater calls at once, without spinning the event loop. QPointer checks and
// presenter counts that expect a closed popup to be gone rely on this call.
void deleteClosedWindows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The ending is lower-cased before lookup, so "Backup.ZIP" matches "zip". Only the last ending
// counts, so ".tar.gz" falls to the default. A bare "zip" has no dot and also gets the default.
// Each symbol must also exist in the icon kit, or the popup would draw nothing.
TEST(CompletionPopupPieces, FileIconFollowsTheLowerCasedEnding) {
  const std::pair<const char*, const char*> cases[] = {
      {"Backup.ZIP", "archivebox.fill"},   {"old.rar", "archivebox.fill"},  {"report.pdf", "doc.text.fill"},
      {"holiday.jpeg", "photo.fill"},      {"screen.PNG", "photo.fill"},    {"clip.mov", "video.fill"},
      {"clip.webm", "doc.fill"},           {"song.mp3", "music.note"},      {"take.wav", "music.note"},
      {"linux-6.8.tar.gz", "doc.fill"},    {"notes.txt", "doc.fill"},       {"README", "doc.fill"},
      {"zip", "doc.fill"},
  };
  for (const auto& [name, symbol] : cases) {
    EXPECT_EQ(DownloadCompletionView::fileIcon(QString::fromUtf8(name)), QString::fromLatin1(symbol)) << name;
    EXPECT_TRUE(ui::kit::hasSymbol(QString::fromLatin1(symbol))) << symbol;
  }
}

// The units are decimal and round up to whole kilobytes below a megabyte. So 999 bytes and 1000
// bytes both read "1 KB", 0 bytes has its own "Zero KB" text, and 1500000 bytes reads "1.5 MB".
TEST(CompletionPopupPieces, FileSizeInDecimalUnitsOrUnknown) {
  testsupport::TempHome home;
  const QString downloads = QString::fromStdString(home.downloads());
  testsupport::touch(downloads + "/empty.bin", 0);
  testsupport::touch(downloads + "/small.bin", 999);
  testsupport::touch(downloads + "/kilo.bin", 1000);
  testsupport::touch(downloads + "/mega.bin", 1500000);
  const struct {
    const char* name;
    QString savePath;
    const char* text;
  } cases[] = {
      {"missing.bin", "~/Downloads", "Unknown size"},
      {"empty.bin", "~/Downloads", "Zero KB"},
      {"small.bin", "~/Downloads", "1 KB"},
      {"kilo.bin", downloads, "1 KB"},
      {"mega.bin", "~/Downloads", "1.5 MB"},
      {"mega.bin", "~/Elsewhere", "Unknown size"},
      {"../Downloads/mega.bin", "~/Downloads", "Unknown size"},  // a name that leaves its folder
  };
  // The record's size stays 0 here, so every text comes from looking up the file under its save
  // path. A missing file, a folder that does not exist, or a name containing "../" all give
  // "Unknown size", even when the path would reach a real file.
  for (const auto& c : cases) {
    EXPECT_EQ(DownloadCompletionView::loadFileSize(*record(QString::fromLatin1(c.name), c.savePath)),
              QString::fromLatin1(c.text))
        << c.name << " in " << c.savePath.toStdString();
  }

  // A torrent's files: under the torrent's own names, often in a folder. The record's size stands
  // for them; without one, a folder at the record's name gives its files (links not followed).
  testsupport::touch(downloads + "/pack/a.bin", 1500000);
  // The hidden file in a subfolder is counted: 1500000 + 500000 = 2000000 bytes, which reads "2
  // MB". The link to mega.bin is not followed; if it were, the total would be 3.5 MB.
  testsupport::touch(downloads + "/pack/sub/.b.bin", 500000);
  QFile::link(downloads + "/mega.bin", downloads + "/pack/link.bin");
  // A record size above zero wins over the folder, so pack reads "4 KB" from 4096, not "2 MB". A
  // zero size falls back to summing the folder, for torrents and plain downloads alike. Zero with
  // nothing on disk gives "Unknown size".
  const struct {
    const char* name;
    bool torrent;
    qint64 recordSize;
    const char* text;
  } torrents[] = {
      {"Sintel", true, 654311424, "654.3 MB"},  // nothing under the record's name
      {"pack", true, 4096, "4 KB"},             // the record's size over the folder's
      {"pack", true, 0, "2 MB"},
      {"pack", false, 0, "2 MB"},
      {"Sintel", true, 0, "Unknown size"},
  };
  for (const auto& c : torrents) {
    const auto item = record(QString::fromLatin1(c.name));
    item->setIsTorrent(c.torrent);
    item->setFileSize(c.recordSize);
    EXPECT_EQ(DownloadCompletionView::loadFileSize(*item), QString::fromLatin1(c.text))
        << c.name << (c.torrent ? " (torrent) of " : " of ") << c.recordSize;
  }
}

// After trimming, a leading '#' is accepted. Three digits are doubled ("F80" becomes FF8800), and
// eight digits put alpha first. Any other length gives the fixed fallback QColor(1, 1, 0, 1). With
// the right length, characters that are not hex digits read as zero instead of failing.
TEST(CompletionPopupPieces, ColourFromHexText) {
  const struct {
    const char* text;
    QColor colour;
  } cases[] = {
      {"#FF8800", QColor(255, 136, 0, 255)},
      {"F80", QColor(255, 136, 0, 255)},
      {"80FF8800", QColor(255, 136, 0, 128)},
      {"1A1A1A", QColor(26, 26, 26, 255)},
      {" 1A1A1A ", QColor(26, 26, 26, 255)},
      {"0x1A1A1A", QColor(26, 26, 26, 0)},      // eight characters: the digits after "0x" as alpha, red, green, blue
      {"1A 1A1A", QColor(1, 1, 0, 1)},          // seven characters after trimming
      {"", QColor(1, 1, 0, 1)},
      {"12345", QColor(1, 1, 0, 1)},
      {"ZZZZZZ", QColor(0, 0, 0, 255)},         // six characters, no digit read
  };
  for (const auto& c : cases) {
    const QColor colour = ui::kit::colorFromHex(QString::fromLatin1(c.text));
    EXPECT_EQ(colour.rgba(), c.colour.rgba()) << '"' << c.text << "\" gave " << colour.name(QColor::HexArgb).toStdString();
  }
}

TEST(CompletionPopupPieces, ALongNameIsCutInTheMiddleOnTwoLines) {
  const QFont font = ui::kit::systemFont(13, QFont::Medium);
  const QFontMetricsF metrics(font);
  constexpr qreal kWidth = 259;
  const QString shortName = QStringLiteral("report.pdf");
  EXPECT_EQ(DownloadCompletionView::nameLines(shortName, font, kWidth), QStringList{shortName});

  const QString two = QStringLiteral("A name that needs a second line to be read whole.mp4");
  const QStringList wrapped = DownloadCompletionView::nameLines(two, font, kWidth);
  ASSERT_EQ(wrapped.size(), 2);
  EXPECT_FALSE(wrapped.join(QString()).contains(QChar(0x2026)));

  const QString longName = QStringLiteral("Start-") + QString(300, QLatin1Char('x')) + QStringLiteral("-the-end.tar.gz");
  const QStringList lines = DownloadCompletionView::nameLines(longName, font, kWidth);
  ASSERT_EQ(lines.size(), 2);
  const QString joined = lines.join(QString());
  EXPECT_TRUE(joined.startsWith(QStringLiteral("Start-")));
  EXPECT_TRUE(joined.endsWith(QStringLiteral("-the-end.tar.gz")));
  EXPECT_EQ(joined.count(QChar(0x2026)), 1);
  for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), kWidth + 0.5) << line.toStdString();
  // As much of the name as fits is kept.
  EXPECT_GT(joined.size(), 40);
}

// A presenter behind a manager, as the program wires them, with a recording opener.
class CompletionPopups : public ::testing::Test {
 protected:
  // Animations are suppressed so popups appear in their final state at once. The connection
  // mirrors the program's wiring, so requests reach the presenter only through the manager's
  // signal.
  void SetUp() override {
    ui::kit::setAnimationsSuppressed(true);
    QObject::connect(&manager, &app::DownloadCompletionManager::completionWindowRequested, &presenter,
                     &ui::CompletionWindowPresenter::showCompletionWindow);
  }
  // The suppression flag is set through a kit function rather than held by the fixture, so it is
  // reset here for the tests that follow.
  void TearDown() override { ui::kit::setAnimationsSuppressed(false); }

  // The manager defers the request, so runPending on the manual clock is what opens the popup. The
  // deferred-delete flush then removes any popup the presenter closed to replace it, before the
  // table is read.
  DownloadCompletionWindow* showAndWait(const model::DownloadItemPtr& item) {
    manager.showCompletionWindow(item);
    clock->runPending();
    deleteClosedWindows();
    DownloadCompletionWindow* window = presenter.popup(item->id());
    if (window) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    return window;
  }

  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  app::PerformanceManager performance;
  testsupport::RecordingOpener opener;
  // The presenter is given the opener and the performance manager, which are declared above it and
  // so are built before it and destroyed after it.
  ui::CompletionWindowPresenter presenter{opener, performance};
  app::DownloadCompletionManager manager;
};

// The request is not acted on inside showCompletionWindow. No window exists and the signal has not
// fired until the clock's pending work runs, and after that the signal has fired exactly once.
TEST_F(CompletionPopups, AskedOnTheMainThreadItOpensAfterTheCurrentTurn) {
  const auto item = record(QStringLiteral("report.pdf"));
  int told = 0;
  QObject::connect(&manager, &app::DownloadCompletionManager::completionWindowRequested, &manager,
                   [&](const model::DownloadItemPtr& asked) { told += asked == item ? 1 : 0; });
  manager.showCompletionWindow(item);
  EXPECT_EQ(presenter.popup(item->id()), nullptr);
  EXPECT_TRUE(popupWindows().isEmpty());
  EXPECT_EQ(told, 0);

  clock->runPending();
  DownloadCompletionWindow* window = presenter.popup(item->id());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(told, 1);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Download Completed: report.pdf"));
  EXPECT_EQ(window->size(), QSize(500, 160));
  const Qt::WindowFlags flags = window->windowFlags();
  // The window is a frameless, always-on-top Tool window. It does not bypass the window manager,
  // which is why the desktop test finds override redirect off.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(flags & Qt::X11BypassWindowManagerHint);
  EXPECT_EQ(window->pos(), DownloadCompletionWindow::centredOrigin(QGuiApplication::primaryScreen()->availableGeometry()));
  // Off screen the desktop counts as compositing: a clear window at 0.95 with the shadows.
  EXPECT_TRUE(window->isComposited());
  EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_NEAR(window->windowOpacity(), 0.95, 0.005);
  EXPECT_TRUE(window->view().showContent());
  EXPECT_EQ(window->view().fileSize(), QStringLiteral("Unknown size"));

  // Nothing closes it but the user.
  clock->advance(3600 * 1000);
  EXPECT_TRUE(window->isVisible());
  window->close();
}

// Showing the same item again closes and deletes the earlier popup. The table stays keyed by the
// item's id, with one entry.
TEST_F(CompletionPopups, TheSameDownloadTwiceLeavesOnePopupAndNoStaleEntry) {
  const auto item = record(QStringLiteral("song.mp3"));
  QPointer<DownloadCompletionWindow> first = showAndWait(item);
  ASSERT_TRUE(first);
  QPointer<DownloadCompletionWindow> second = showAndWait(item);
  ASSERT_TRUE(second);
  EXPECT_TRUE(first.isNull()) << "the first popup was closed and deleted";
  EXPECT_EQ(presenter.count(), 1u);
  EXPECT_EQ(presenter.popup(item->id()), second.data());
  EXPECT_EQ(popupWindows(), QList<DownloadCompletionWindow*>{second.data()});
  EXPECT_TRUE(second->isVisible());

  // Closed by the user, it leaves the table; the same download finishing again opens a new one.
  second->close();
  deleteClosedWindows();
  EXPECT_TRUE(second.isNull());
  EXPECT_EQ(presenter.count(), 0u);
  EXPECT_EQ(presenter.popup(item->id()), nullptr);
  QPointer<DownloadCompletionWindow> third = showAndWait(item);
  ASSERT_TRUE(third);
  EXPECT_EQ(presenter.count(), 1u);
  third->close();
  deleteClosedWindows();
}

// Different items each keep their own popup at the same centred position. The later one becomes
// the active window.
TEST_F(CompletionPopups, TwoDownloadsGiveTwoPopupsAtOnePlaceTheSecondOnTop) {
  const auto first = record(QStringLiteral("a.zip"));
  const auto second = record(QStringLiteral("b.zip"));
  DownloadCompletionWindow* one = showAndWait(first);
  DownloadCompletionWindow* two = showAndWait(second);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(presenter.count(), 2u);
  EXPECT_TRUE(one->isVisible());
  EXPECT_TRUE(two->isVisible());
  EXPECT_EQ(one->pos(), two->pos());
  EXPECT_TRUE(QTest::qWaitForWindowActive(two));
  EXPECT_EQ(QApplication::activeWindow(), two);
  one->close();
  two->close();
  deleteClosedWindows();
  EXPECT_EQ(presenter.count(), 0u);
}

// Ordinary files are opened. The shell script, the .desktop file and the owner-executable file are
// revealed rather than opened. A missing file makes Open do nothing while Folder still reveals the
// folder, and a missing folder makes both do nothing.
TEST_F(CompletionPopups, OpenAndFolderGoThroughTheOpenerAndLeaveThePopupOpen) {
  const QString downloads = QString::fromStdString(home.downloads());
  testsupport::touch(downloads + "/notes.txt", 10);
  testsupport::touch(downloads + "/install.sh", 20, "#!/bin/sh\n");
  testsupport::touch(downloads + "/app.desktop", 30, "[Desktop Entry]\n");
  testsupport::touch(downloads + "/tool", 40);
  QFile::setPermissions(downloads + "/tool", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString other = QString::fromStdString(home.path()) + "/Other";
  testsupport::touch(other + "/plain.txt", 5);

  const struct {
    const char* name;
    QString savePath;
    QStringList open;
    QStringList folder;
  } cases[] = {
      {"notes.txt", "~/Downloads", {"open " + downloads + "/notes.txt"}, {"reveal " + downloads}},
      {"install.sh", "~/Downloads", {"reveal " + downloads + "/install.sh"}, {"reveal " + downloads}},
      {"app.desktop", downloads, {"reveal " + downloads + "/app.desktop"}, {"reveal " + downloads}},
      {"tool", "~/Downloads", {"reveal " + downloads + "/tool"}, {"reveal " + downloads}},
      {"gone.txt", "~/Downloads", {}, {"reveal " + downloads}},
      {"plain.txt", "~/Other", {"open " + other + "/plain.txt"}, {"reveal " + other}},
      {"plain.txt", "~/Deleted", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.savePath.toStdString());
    DownloadCompletionWindow* window = showAndWait(record(QString::fromLatin1(c.name), c.savePath));
    ASSERT_NE(window, nullptr);
    // The recorded calls are cleared before each click, so each expectation sees only what that
    // one button did.
    opener.calls.clear();
    window->view().openButton()->click();
    EXPECT_EQ(opener.calls, c.open);
    opener.calls.clear();
    window->view().folderButton()->click();
    EXPECT_EQ(opener.calls, c.folder);
    EXPECT_TRUE(window->isVisible());
    window->view().closeButton()->click();
    EXPECT_FALSE(window->isVisible());
    deleteClosedWindows();
  }
  EXPECT_EQ(presenter.count(), 0u);
}

TEST_F(CompletionPopups, TheKeyboardStartsOnCloseTabGoesRoundAndEscCloses) {
  const QString downloads = QString::fromStdString(home.downloads());
  testsupport::touch(downloads + "/movie.mp4", 100);
  QPointer<DownloadCompletionWindow> window = showAndWait(record(QStringLiteral("movie.mp4")));
  ASSERT_TRUE(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  DownloadCompletionView& view = window->view();
  // Focus starts on Close without a ring; the ring appears only once the keyboard moves focus.
  EXPECT_EQ(QApplication::focusWidget(), view.closeButton());
  EXPECT_FALSE(view.closeButton()->showsFocusRing());

  // Tab and Shift+Tab go round Open, Folder and Close; Space and Return press.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), view.openButton());
  EXPECT_TRUE(view.openButton()->showsFocusRing());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_EQ(opener.calls, QStringList{"open " + downloads + "/movie.mp4"});
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), view.folderButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(opener.calls.last(), "reveal " + downloads);
  // From Close, Tab has nowhere further in the popup to go, and focus returns to Open. Backtab
  // then steps back from Close to Folder.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), view.closeButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), view.folderButton());
  EXPECT_TRUE(window->isVisible());

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  // Escape hides the window at once; deletion still waits for the deferred-delete flush.
  EXPECT_FALSE(window && window->isVisible());
  deleteClosedWindows();
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(presenter.count(), 0u);
}

// Its endless animations run while it is on screen and stop when it closes; pressing a button
// moves it towards its pressed look.
TEST_F(CompletionPopups, AnimationsRunOnlyWhileThePopupIsShown) {
  // SetUp suppressed animations, so they are turned back on to see the popup's own animation
  // state.
  ui::kit::setAnimationsSuppressed(false);
  QPointer<DownloadCompletionWindow> window = showAndWait(record(QStringLiteral("a.pdf")));
  ASSERT_TRUE(window);
  DownloadCompletionView& view = window->view();
  EXPECT_TRUE(view.isAnimating());
  EXPECT_TRUE(view.isEntering());
  ui::ModernButton* open = view.openButton();
  QTest::mousePress(open, Qt::LeftButton, {}, open->rect().center());
  EXPECT_TRUE(open->isDown());
  QTest::mouseRelease(open, Qt::LeftButton, {}, open->rect().center());
  // Hiding stops the endless animations and showing starts them again, so they depend on
  // visibility, not only on close.
  window->hide();
  EXPECT_FALSE(view.isAnimating());
  window->show();
  EXPECT_TRUE(view.isAnimating());
  window->close();
  deleteClosedWindows();
  EXPECT_TRUE(window.isNull());
}

// With animations off (performance mode) every part is in place at once and nothing runs.
TEST_F(CompletionPopups, WithoutAnimationsEverythingIsInPlaceAtOnce) {
  // One active download past the limit makes the performance manager turn animations off. The kit
  // flag is cleared so that only the performance manager can be what disables them.
  performance.updateActiveDownloadCount(app::PerformanceManager::maxConcurrentDownloads + 1);
  ui::kit::setAnimationsSuppressed(false);
  ASSERT_FALSE(performance.animationsEnabled());
  QPointer<DownloadCompletionWindow> window = showAndWait(record(QStringLiteral("a.pdf")));
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->view().isEntering());
  EXPECT_FALSE(window->view().isAnimating());
  window->close();
  deleteClosedWindows();
}

// The picture of the popup: 500 by 160, the card opaque, the strips beside it clear but for the
// card's shadow.
TEST(CompletionPopupPicture, TheScreenshotViewShowsTheCardBetweenClearStrips) {
  testsupport::TempDir out;
  const QString png = QString::fromStdString(out.file("popup.png"));
  QProcess tool;
  tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The screenshot tool runs as its own process and renders record 3 of the fixture to a PNG, with
  // a minute to finish.
  tool.start(QStringLiteral(DRAVOLIN_SCREENSHOT_TOOL),
             {"completion-popup", "--fixture", QStringLiteral(DRAVOLIN_FIXTURES_DIR "/all-statuses.json"), "--record", "3",
              "--out", png});
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitCode(), 0);
  const QImage picture = QImage(png).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(picture.size(), QSize(500, 160));
  // The card's centre is fully opaque. The corner pixel at 41, 1 lies outside the rounded shape.
  // The strip pixel at 2, 2 may carry a faint shadow but stays below alpha 64.
  EXPECT_EQ(qAlpha(picture.pixel(250, 80)), 255);
  EXPECT_LT(qAlpha(picture.pixel(41, 1)), 128) << "outside the card's rounded corner";
  EXPECT_LT(qAlpha(picture.pixel(2, 2)), 64) << "the strip beside the card";
}

}  // namespace
