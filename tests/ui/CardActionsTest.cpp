/*
 * Checks the action buttons and the ellipsis menu of a download card. The pure tests cover which
 * buttons and menu lines each status gets and how a button looks when hovered. The fixture tests
 * check that clicks and menu entries reach the view model, the file opener or the clipboard. The
 * fixture opens a window, gives the view model a RecordingOpener whose recorded calls the tests
 * compare, and puts one record on screen at a time. Click points come from the same layoutCard and
 * layoutActionBar used to lay the card out, so a change of layout moves the clicks with it.
 */
#include "WindowFixture.h"

#include "RecordingOpener.h"
#include "ui/kit/Colors.h"
#include "ui/main/DownloadCardList.h"
#include "ui/main/DownloadManagerWindow.h"
#include "ui/main/DownloadsListView.h"
#include "ui/main/card/CardActions.h"
#include "ui/main/card/CardLayout.h"
#include "ui/main/card/CardStates.h"
#include "ui/main/card/DownloadCardDelegate.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>

namespace {

using model::DownloadItem;
using Status = DownloadItem::Status;
using ui::card::CardAction;

// This lists every status, so the loops below reach the buttons and the menu of each one.
const Status kStatuses[] = {Status::waiting, Status::downloading, Status::paused, Status::completed,
                            Status::failed,  Status::stopped,     Status::cancelled};

QStringList titles(const QList<ui::card::ActionButton>& buttons) {
  QStringList out;
  for (const auto& b : buttons) out << b.title;
  return out;
}

// The menu's lines as text, "-" for a separator.
QStringList lines(const QList<ui::card::MenuEntry>& entries) {
  QStringList out;
  for (const auto& e : entries) out << (e.isSeparator ? QStringLiteral("-") : e.title);
  return out;
}
// This is the same rendering for a built QMenu, so the live menu can be compared line by line with
// moreMenuItems.
QStringList lines(const QMenu& menu) {
  QStringList out;
  for (const QAction* a : menu.actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

TEST(CardActions, ButtonsAndMenuFollowTheStatus) {
  // Only completed records get the open commands at the top. Every other status except downloading
  // shares restartMenu, while a downloading record has no restart entry at all.
  const QStringList completedMenu{"Open File", "Open With...", "Show in Folder", "-", "Restart Download", "-",
                                  "Copy URL", "Copy Filename", "-", "Delete"};
  const QStringList restartMenu{"Restart Download", "-", "Copy URL", "Copy Filename", "-", "Delete"};
  const struct {
    Status status;
    QStringList buttons;
    QList<CardAction> actions;
    QStringList menu;
  } cases[] = {
      {Status::downloading, {"Pause", "Stop"}, {CardAction::pause, CardAction::stop},
       {"Copy URL", "Copy Filename", "-", "Delete"}},
      {Status::waiting, {"Pause", "Stop"}, {CardAction::pause, CardAction::stop}, restartMenu},
      {Status::paused, {"Resume", "Restart"}, {CardAction::resume, CardAction::restart}, restartMenu},
      {Status::completed, {"Open", "Show in Folder"}, {CardAction::open, CardAction::showInFolder}, completedMenu},
      {Status::failed, {"Resume", "Retry"}, {CardAction::resume, CardAction::restart}, restartMenu},
      {Status::stopped, {}, {}, restartMenu},
      {Status::cancelled, {}, {}, restartMenu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DownloadItem::statusText(c.status).toStdString());
    const auto buttons = ui::card::statusButtons(c.status);
    EXPECT_EQ(titles(buttons), c.buttons);
    QList<CardAction> actions;
    for (const auto& b : buttons) actions << b.action;
    EXPECT_EQ(actions, c.actions);
    const auto entries = ui::card::moreMenuItems(c.status);
    EXPECT_EQ(lines(entries), c.menu);
    // Only Delete may be marked destructive. A separator's title is not "Delete", so it must not
    // be marked either.
    for (const auto& e : entries) EXPECT_EQ(e.isDestructive, e.title == "Delete") << e.title.toStdString();
  }
  // Symbols and colours of the buttons.
  const auto running = ui::card::statusButtons(Status::downloading);
  EXPECT_EQ(running[0].symbol, "pause.fill");
  EXPECT_EQ(running[0].color, ui::SystemColor::orange());
  EXPECT_EQ(running[1].color, ui::SystemColor::red());
  const auto done = ui::card::statusButtons(Status::completed);
  EXPECT_EQ(done[0].symbol, "folder");
  EXPECT_EQ(done[0].color, ui::SystemColor::blue());
  EXPECT_EQ(done[1].symbol, "folder.fill");
  EXPECT_EQ(done[1].color, ui::SystemColor::purple());
  EXPECT_EQ(ui::card::statusButtons(Status::paused)[0].color, ui::SystemColor::green());
}

// The hover look: a clear fill and a faint outline at rest; filled, outlined and enlarged over.
TEST(CardActions, HoverLookOfAStatusButton) {
  const QColor orange = ui::SystemColor::orange();
  // The second argument is the hover amount, 0 at rest and 1 fully over. The fill keeps the
  // colour's rgb and only its alpha changes.
  const auto rest = ui::card::actionButtonLook(orange, 0);
  EXPECT_EQ(rest.fill.alpha(), 0);
  EXPECT_NEAR(rest.outline.alphaF(), 0.4, 0.01);
  EXPECT_DOUBLE_EQ(rest.scale, 1.0);
  const auto over = ui::card::actionButtonLook(orange, 1);
  EXPECT_NEAR(over.fill.alphaF(), 0.2, 0.01);
  EXPECT_NEAR(over.outline.alphaF(), 0.8, 0.01);
  EXPECT_DOUBLE_EQ(over.scale, 1.05);
  EXPECT_EQ(over.fill.rgb(), orange.rgb());
}

class CardActionsTest : public WindowTest {
 protected:
  // Each test starts with the window open and every action routed to the recording opener.
  void SetUp() override {
    WindowTest::SetUp();
    open();
    viewModel->setFileOpener(opener);
  }
  void TearDown() override {
    // Whatever a case started stops with its record.
    for (const auto& item : model::DownloadList(viewModel->downloads())) viewModel->deleteDownload(item);
    WindowTest::TearDown();
  }
  ui::DownloadCardList& cards() { return content().downloadManagerWindow().listView()->cards(); }
  // This is the save folder under the test home; expectEffect and prepare build file paths from
  // it.
  QString save() const { return QString::fromStdString(home.path()) + "/dl"; }

  // A record in `status` alone in the list, on screen.
  model::DownloadItemPtr show(Status status, const QString& name) {
    // The list is cleared first, so the new record is the only card.
    for (const auto& item : model::DownloadList(viewModel->downloads())) viewModel->deleteDownload(item);
    auto item = std::make_shared<DownloadItem>(name, "http://127.0.0.1:1/" + name, 5000000, DownloadItem::FileType::other);
    item->setStatus(status);
    // Completed records get full progress and size. Others get 0.4 and 2000000 of 5000000 bytes,
    // so restart's reset to 0 can be seen.
    item->setProgress(status == Status::completed ? 1.0 : 0.4);
    item->setDownloadedSize(status == Status::completed ? 5000000 : 2000000);
    item->setSavePath(save());
    viewModel->addDownload(item);
    // A few turns of the event loop let the list take in and lay out the card before its rects are
    // read.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    return item;
  }
  ui::card::CardGeometry geometryOf(const DownloadItem& item) {
    return ui::card::layoutCard(cards().visualRect(cards().indexOf(item.id())), item,
                                !viewModel->selectedDownloadIDs().isEmpty(), true);
  }
  QRectF buttonRect(const DownloadItem& item, int index) {
    return ui::card::layoutActionBar(geometryOf(item).actions, item.status()).buttons.value(index);
  }
  QPoint ellipsis(const DownloadItem& item) {
    return ui::card::layoutActionBar(geometryOf(item).actions, item.status()).menu.center().toPoint();
  }
  // This sends a mouse context-menu event to the viewport and returns the delegate's menu,
  // expected to be null when no card lies under the point.
  QMenu* rightClick(QPoint at) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, cards().viewport()->mapToGlobal(at));
    QApplication::sendEvent(cards().viewport(), &event);
    return cards().cardDelegate().moreMenu();
  }

  // What an action left behind for the record.
  void expectEffect(CardAction action, const model::DownloadItemPtr& item) {
    const QString path = save() + "/" + item->fileName();
    switch (action) {
      case CardAction::pause:
        EXPECT_EQ(item->status(), Status::paused);
        EXPECT_TRUE(item->wasManuallyPaused());
        break;
      // Stop is expected to leave the record paused, with "Stopped" as its speed text, rather than
      // in the stopped status.
      case CardAction::stop:
        EXPECT_EQ(item->status(), Status::paused);
        EXPECT_EQ(item->downloadSpeed(), "Stopped");
        break;
      case CardAction::resume:
        EXPECT_EQ(item->status(), Status::downloading);
        EXPECT_EQ(item->downloadSpeed(), "Resuming...");
        break;
      // Restart is checked by its reset of the downloaded bytes and of the manual-pause flag, not
      // by the status.
      case CardAction::restart:
        EXPECT_EQ(item->downloadedSize(), 0) << "from byte 0";
        EXPECT_FALSE(item->wasManuallyPaused());
        break;
      // prepare cleared the opener's log, so exactly one call, a verb plus the full path, is
      // expected.
      case CardAction::open: EXPECT_EQ(opener->calls, QStringList{"open " + path}); break;
      case CardAction::openWith: EXPECT_EQ(opener->calls, QStringList{"choose " + path}); break;
      case CardAction::showInFolder: EXPECT_EQ(opener->calls, QStringList{"reveal " + path}); break;
      case CardAction::copyURL: EXPECT_EQ(QGuiApplication::clipboard()->text(), item->url()); break;
      case CardAction::copyFileName: EXPECT_EQ(QGuiApplication::clipboard()->text(), item->fileName()); break;
      case CardAction::remove: EXPECT_FALSE(viewModel->findDownload(item->id())); break;
    }
  }
  // A fresh record for each action; its finished file exists for the actions that open it.
  model::DownloadItemPtr prepare(Status status, CardAction action, int n) {
    const auto item = show(status, QStringLiteral("f%1.txt").arg(n));
    opener->calls.clear();
    // A known clipboard text means a copy that never ran leaves "before" there and fails the
    // comparison.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Only the actions that open the file need it on disk; its 5000000 bytes match the record's
    // size.
    if (action == CardAction::open || action == CardAction::openWith || action == CardAction::showInFolder) {
      testsupport::touch(save() + "/" + item->fileName(), 5000000);
    }
    return item;
  }

  // This is shared with the view model through setFileOpener, so the test reads the calls the card
  // made.
  std::shared_ptr<testsupport::RecordingOpener> opener = std::make_shared<testsupport::RecordingOpener>();
};

// A click on each status button calls its operation; a click that slides off the button does not.
TEST_F(CardActionsTest, StatusButtonsCallTheirOperation) {
  // n gives each record its own file name, so a file touched for one case is not reused by the
  // next.
  int n = 0;
  for (Status status : kStatuses) {
    const auto buttons = ui::card::statusButtons(status);
    for (int i = 0; i < buttons.size(); ++i) {
      SCOPED_TRACE(DownloadItem::statusText(status).toStdString() + " / " + buttons[i].title.toStdString());
      const auto item = prepare(status, buttons[i].action, n++);
      const QPoint at = buttonRect(*item, i).center().toPoint();
      // The button is pressed and the release comes over the icon, so the action must not run and
      // the status must stay as it was.
      QTest::mousePress(cards().viewport(), Qt::LeftButton, Qt::NoModifier, at);
      QTest::mouseRelease(cards().viewport(), Qt::LeftButton, Qt::NoModifier, geometryOf(*item).icon.center().toPoint());
      EXPECT_EQ(item->status(), status) << "released beside the button";
      // A full click at the button's centre then runs the action.
      QTest::mouseClick(cards().viewport(), Qt::LeftButton, Qt::NoModifier, at);
      expectEffect(buttons[i].action, item);
      EXPECT_TRUE(viewModel->selectedDownloadIDs().isEmpty()) << "a button does not select its card";
    }
  }
  // Stop leaves a running download paused: its bar offers Resume and Restart.
  const auto running = prepare(Status::downloading, CardAction::stop, n++);
  // On a downloading card, index 1 is Stop.
  QTest::mouseClick(cards().viewport(), Qt::LeftButton, Qt::NoModifier, buttonRect(*running, 1).center().toPoint());
  EXPECT_EQ(titles(ui::card::statusButtons(running->status())), (QStringList{"Resume", "Restart"}));
}

// The menu opens from the ellipsis and from a right click anywhere on the card, with the entries
// of the record's status; each entry calls its operation.
TEST_F(CardActionsTest, MenuEntriesCallTheirOperation) {
  int n = 0;
  for (Status status : kStatuses) {
    const auto entries = ui::card::moreMenuItems(status);
    {
      SCOPED_TRACE(DownloadItem::statusText(status).toStdString() + " from the ellipsis");
      const auto item = show(status, QStringLiteral("e%1.bin").arg(n++));
      QTest::mouseClick(cards().viewport(), Qt::LeftButton, Qt::NoModifier, ellipsis(*item));
      QMenu* menu = cards().cardDelegate().moreMenu();
      ASSERT_NE(menu, nullptr);
      EXPECT_TRUE(menu->isVisible());
      EXPECT_EQ(lines(*menu), lines(entries));
      EXPECT_TRUE(viewModel->selectedDownloadIDs().isEmpty()) << "the ellipsis does not select its card";
      menu->close();
    }
    // Separators are skipped but keep their place, so index i in entries is also index i among the
    // menu's actions.
    for (qsizetype i = 0; i < entries.size(); ++i) {
      if (entries[i].isSeparator) continue;
      SCOPED_TRACE(DownloadItem::statusText(status).toStdString() + " / " + entries[i].title.toStdString());
      const auto item = prepare(status, entries[i].action, n++);
      QMenu* menu = rightClick(geometryOf(*item).column.center().toPoint());
      ASSERT_NE(menu, nullptr);
      ASSERT_EQ(lines(*menu), lines(entries));
      menu->actions()[i]->trigger();
      expectEffect(entries[i].action, item);
      menu->close();
    }
  }
  // Beside the cards there is no menu.
  show(Status::completed, QStringLiteral("beside.bin"));
  const QRectF card = geometryOf(*viewModel->downloads().front()).card;
  // A point 10 px left of the card, at its middle height, hits no card, so no menu is made.
  EXPECT_EQ(rightClick(QPoint(static_cast<int>(card.left()) - 10, static_cast<int>(card.center().y()))), nullptr);
}

// Copying writes the field as it is, an empty URL too; a record deleted while its menu is open is
// left alone by the menu.
TEST_F(CardActionsTest, CopyAndEntriesOfARecordThatWent) {
  // A failed record gets restartMenu, where index 0 is Restart Download and index 2 is Copy URL.
  const auto item = show(Status::failed, QStringLiteral("no-link.bin"));
  item->setUrl(QString());
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  QMenu* menu = rightClick(geometryOf(*item).column.center().toPoint());
  ASSERT_NE(menu, nullptr);
  menu->actions()[2]->trigger();  // "Copy URL"
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
  menu->close();

  menu = rightClick(geometryOf(*item).column.center().toPoint());
  ASSERT_NE(menu, nullptr);
  // The record is deleted after its menu opened. Triggering an entry must neither bring it back
  // nor set its speed text to "Preparing...".
  viewModel->deleteDownload(item);
  menu->actions()[0]->trigger();  // "Restart Download" of a record no longer listed
  EXPECT_FALSE(viewModel->findDownload(item->id()));
  EXPECT_NE(item->downloadSpeed(), "Preparing...");
}

// The pointer over a status button gives it the hover look; it goes when the pointer leaves.
TEST_F(CardActionsTest, HoverOverAStatusButton) {
  const auto item = show(Status::downloading, QStringLiteral("hover.bin"));
  auto& states = cards().cardStates();
  // Only the second button, Stop, is under the pointer; hover values are kept per button.
  QTest::mouseMove(cards().viewport(), buttonRect(*item, 1).center().toPoint());
  auto look = states.look(*item, false, false, true);
  EXPECT_EQ(look.actionHover[0], 0.0);
  EXPECT_EQ(look.actionHover[1], 1.0);
  // Moving onto the icon ends the button's hover while the card itself stays hovered.
  QTest::mouseMove(cards().viewport(), geometryOf(*item).icon.center().toPoint());
  look = states.look(*item, false, false, true);
  EXPECT_EQ(look.actionHover[1], 0.0);
  EXPECT_TRUE(look.isHovered) << "still over the card";
}

}  // namespace
