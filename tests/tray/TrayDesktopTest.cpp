// The program on an X server of its own, on a private session bus with a fake panel watcher: the
// tray item registers with the panel (also when the panel comes after the program), a click on it
// opens the popover, a click elsewhere closes it, and the menu's "Show" brings the hidden window
// back.
#include "DesktopSession.h"
#include "FakeStatusNotifierWatcher.h"
#include "PrivateSessionBus.h"
#include "TempHome.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using testsupport::Desktop;
using testsupport::FakeStatusNotifierWatcher;
using testsupport::Instance;
using testsupport::run;

const QString kPopoverTitle = QStringLiteral("^Dravolin Downloads$");

// Polls `check`, running this process's event loop meanwhile (the fake watcher lives here).
bool waitFor(const std::function<bool()>& check, int timeoutMs = 20000) { return QTest::qWaitFor(check, timeoutMs); }

QRect windowGeometry(const Desktop& desktop, const QString& window) {
  // "X=..", "Y=..", "WIDTH=..", "HEIGHT=.." lines.
  const QString out = run("xdotool", {"getwindowgeometry", "--shell", window}, desktop.env).output;
  QMap<QString, int> values;
  for (const QString& line : out.split('\n')) {
    const QStringList pair = line.split('=');
    if (pair.size() == 2) values.insert(pair[0], pair[1].toInt());
  }
  return {values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT")};
}

class TrayDesktop : public ::testing::TestWithParam<bool> {};

TEST_P(TrayDesktop, ThePanelTakesTheItemAndDrivesIt) {
  const bool panelFirst = GetParam();
  testsupport::TempHome home;
  Desktop desktop(QString::fromStdString(home.path()));
  if (const QString why = desktop.unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  testsupport::PrivateSessionBus bus;
  ASSERT_TRUE(bus.start());
  desktop.env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
  FakeStatusNotifierWatcher panel(bus.connect());
  if (panelFirst) {
    ASSERT_TRUE(panel.start());
  }

  Instance program(desktop);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitFor([&] { return desktop.visibleMainWindows().size() == 1; })) << "the main window appears";
  if (!panelFirst) {
    // The panel starts after the item's set-up, when Qt would already have decided for good.
    ASSERT_TRUE(waitFor([&] { return program.logged("📊 Menu bar: waiting for the panel's tray") == 1; }))
        << program.log.toStdString();
    EXPECT_TRUE(panel.items().empty());
    ASSERT_TRUE(panel.start());
  }
  ASSERT_TRUE(panel.waitForItem(20000)) << program.log.toStdString();
  ASSERT_EQ(panel.items().size(), 1u);
  const FakeStatusNotifierWatcher::Item item = panel.items().front();
  EXPECT_EQ(panel.toolTip(item), QStringLiteral("Dravolin"));
  std::vector<QString> labels;
  for (const auto& entry : panel.menu(item)) labels.push_back(entry.label);
  EXPECT_EQ(labels, (std::vector<QString>{QStringLiteral("Show"), QStringLiteral("Quit")}));

  // A click on the item opens the popover at the pointer: centred, 4 pixels below it.
  run("xdotool", {"mousemove", "--sync", "640", "10"}, desktop.env);
  ASSERT_TRUE(panel.activate(item, 640, 10));
  ASSERT_TRUE(waitFor([&] { return desktop.visibleWindows(kPopoverTitle).size() == 1; })) << "the popover opens";
  const QString popover = desktop.visibleWindows(kPopoverTitle).first();
  EXPECT_EQ(windowGeometry(desktop, popover), QRect(500, 14, 280, 200));

  // A click elsewhere closes it.
  run("xdotool", {"mousemove", "--sync", "1100", "700", "click", "1"}, desktop.env);
  EXPECT_TRUE(waitFor([&] { return desktop.visibleWindows(kPopoverTitle).isEmpty(); })) << "the popover closes";

  // The window closed by the user hides; the menu's "Show" brings it back.
  const QString window = desktop.visibleMainWindows().first();
  run("xdotool", {"windowactivate", "--sync", window}, desktop.env);
  run("xdotool", {"key", "--clearmodifiers", "alt+F4"}, desktop.env);
  ASSERT_TRUE(waitFor([&] { return desktop.visibleMainWindows().isEmpty(); })) << "the window hides";
  EXPECT_TRUE(program.running());
  ASSERT_TRUE(panel.chooseMenuEntry(item, QStringLiteral("Show")));
  EXPECT_TRUE(waitFor([&] { return desktop.visibleMainWindows().size() == 1; })) << "the window is shown again";

  EXPECT_TRUE(program.terminate());
}

INSTANTIATE_TEST_SUITE_P(PanelFirstOrLater, TrayDesktop, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "PanelFirst" : "PanelAfterTheProgram"; });

}  // namespace
