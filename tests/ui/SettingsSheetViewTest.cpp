#include "WindowFixture.h"

#include "app/SettingsSheet.h"
#include "platform/LaunchAtStartupManager.h"
#include "ui/kit/Button.h"
#include "ui/main/DownloadManagerWindow.h"
#include "ui/main/SidebarView.h"
#include "ui/windows/EnhancedSettingsView.h"
#include "ui/windows/SettingsRows.h"

#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>

namespace {

class SettingsSheetViewTest : public WindowTest {
 protected:
  ui::EnhancedSettingsView* openSheet() {
    viewModel->showSettings.set(true);
    auto* sheet = layer("settingsSheet");
    return sheet ? sheet->findChild<ui::EnhancedSettingsView*>() : nullptr;
  }
  static QWidget* focused() { return QApplication::focusWidget(); }
  static void key(Qt::Key k) { QTest::keyClick(focused(), k); }
  // Where a control lies in the scrolling column; the footer's below everything in it.
  static QRect placeOf(ui::EnhancedSettingsView* view, QWidget* widget) {
    QWidget* column = view->scrollArea()->widget();
    if (!column->isAncestorOf(widget)) return QRect(widget->mapTo(view, QPoint(0, 0)) + QPoint(0, 100000), widget->size());
    return QRect(widget->mapTo(column, QPoint(0, 0)), widget->size());
  }
};

// The keyboard starts on "Launch at Startup", Tab walks the controls from top to bottom and
// left to right without leaving the sheet, Space moves the focused switch (and the login item with
// it), and Esc is Cancel.
TEST_F(SettingsSheetViewTest, KeyboardWalksTheRowsAndEscCancels) {
  open();
  auto* view = openSheet();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(focused(), view->launchAtStartupRow()->toggle()) << "the first control has the keyboard";

  // Tab through every control once: each lies below the one before, or beside it to its right.
  const QList<QWidget*> order = view->tabOrder();
  ASSERT_GE(order.size(), 15);
  QWidget* previous = focused();
  for (qsizetype i = 1; i < order.size(); ++i) {
    key(Qt::Key_Tab);
    QWidget* now = focused();
    ASSERT_TRUE(now && view->isAncestorOf(now)) << "Tab stays in the sheet, step " << i;
    EXPECT_EQ(now, order[i]) << "step " << i;
    // Visible where it is: the column scrolls to it.
    QWidget* viewport = view->scrollArea()->viewport();
    if (viewport->isAncestorOf(now)) {
      EXPECT_TRUE(viewport->rect().intersects(QRect(now->mapTo(viewport, QPoint(0, 0)), now->size())));
    }
    const QRect before = placeOf(view, previous);
    const QRect after = placeOf(view, now);
    const bool below = after.top() >= before.bottom() - 2;
    const bool beside = after.top() < before.bottom() && after.left() > before.left();
    EXPECT_TRUE(below || beside) << "step " << i << " goes back up";
    previous = now;
  }
  key(Qt::Key_Tab);
  EXPECT_EQ(focused(), order.first()) << "Tab comes round to the first switch again";

  // Space moves the switch, and the login item follows it.
  key(Qt::Key_Space);
  EXPECT_TRUE(view->sheet().launchAtStartup());
  EXPECT_TRUE(view->launchAtStartupRow()->isOn());
  EXPECT_TRUE(QFile::exists(platform::LaunchAtStartupManager::entryPath()));
  key(Qt::Key_Space);
  EXPECT_FALSE(view->sheet().launchAtStartup());
  EXPECT_FALSE(QFile::exists(platform::LaunchAtStartupManager::entryPath()));

  key(Qt::Key_Escape);
  EXPECT_FALSE(viewModel->showSettings()) << "Esc is Cancel";
}

// However the sheet comes up (the sidebar's Settings clicked, or the menu's command), the keyboard
// is on "Launch at Startup" once it has come in: Space, typed into the window, moves the switch.
TEST_F(SettingsSheetViewTest, OpenedFromTheSidebarOrTheMenuSpaceMovesTheFirstSwitch) {
  ui::kit::setAnimationsSuppressed(false);  // the sheet comes in as it does for the user
  open();
  ui::SidebarView* sidebar = window->contentView().downloadManagerWindow().sidebar();
  auto* settingsButton = sidebar->findChild<QAbstractButton*>(QStringLiteral("settingsButton"));
  ASSERT_NE(settingsButton, nullptr);
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"sidebar", [&] { QTest::mouseClick(settingsButton, Qt::LeftButton); }},
      {"command", [&] { viewModel->showSettings.set(true); }},
  };
  for (const auto& [way, show] : ways) {
    SCOPED_TRACE(way);
    show();
    QApplication::processEvents();
    QPointer<ui::kit::OverlayLayer> sheet = layer("settingsSheet");
    ASSERT_NE(sheet, nullptr);
    auto* view = sheet->findChild<ui::EnhancedSettingsView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 10000)) << "the sheet has come in";
    EXPECT_EQ(focused(), view->launchAtStartupRow()->toggle());
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    EXPECT_TRUE(view->sheet().launchAtStartup());
    EXPECT_TRUE(QFile::exists(platform::LaunchAtStartupManager::entryPath()));
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    EXPECT_FALSE(view->sheet().launchAtStartup());
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(viewModel->showSettings());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet; }, 10000)) << "the sheet has gone";
  }
}

// A theme card's "Theme Changed" alert lies over the sheet and takes every click and key until its
// button is pressed; then the sheet answers again, with the keyboard where it was.
TEST_F(SettingsSheetViewTest, AnAlertBlocksTheSheetUntilItsButton) {
  open();
  auto* view = openSheet();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->alertCard(), nullptr);
  auto* glass = view->findChild<ui::ThemeCard*>(QStringLiteral("themeGlass"));
  ASSERT_NE(glass, nullptr);
  glass->setFocus();
  key(Qt::Key_Space);
  EXPECT_EQ(view->sheet().currentTheme(), model::AppTheme::glass);
  QWidget* alert = view->alertCard();
  ASSERT_NE(alert, nullptr);
  QStringList texts;
  for (auto* label : alert->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Theme Changed")) << texts.join(" | ").toStdString();

  // Clicks on the sheet's controls land on the alert's backdrop.
  auto* cancel = view->findChild<ui::kit::Button*>(QStringLiteral("cancel"));
  ASSERT_NE(cancel, nullptr);
  const QPoint overCancel = cancel->mapTo(view, cancel->rect().center());
  QWidget* hit = view->childAt(overCancel);
  ASSERT_NE(hit, nullptr);
  EXPECT_NE(hit, cancel);
  QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(view, overCancel));
  const QPoint overSwitch = view->launchAtStartupRow()->toggle()->mapTo(view, QPoint(8, 8));
  hit = view->childAt(overSwitch);
  QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(view, overSwitch));
  // Keys stay in the alert: Tab does not reach the sheet's controls.
  key(Qt::Key_Tab);
  EXPECT_TRUE(focused() && alert->parentWidget()->isAncestorOf(focused()));
  EXPECT_TRUE(viewModel->showSettings());
  EXPECT_FALSE(view->sheet().launchAtStartup());
  EXPECT_NE(view->alertCard(), nullptr);

  ASSERT_TRUE(clickButton(alert, "OK"));
  QApplication::processEvents();
  EXPECT_EQ(view->alertCard(), nullptr);
  EXPECT_TRUE(viewModel->showSettings()) << "the alert's button does not close the sheet";
  EXPECT_EQ(focused(), glass) << "the keyboard is back where it was";
  key(Qt::Key_Escape);
  EXPECT_FALSE(viewModel->showSettings());
}

}  // namespace
