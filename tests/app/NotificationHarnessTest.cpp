// A finished download through the headless harness announces itself on the desktop or in the
// completion popup, as the stored popup switch says.
#include "FakeNotificationServer.h"
#include "HarnessClient.h"
#include "PrivateSessionBus.h"
#include "TempHome.h"
#include "TestServer.h"

#include "platform/Defaults.h"

#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(NotificationHarness, FinishedDownloadGoesToTheDesktopOnlyWhenThePopupIsOff) {
  struct Case {
    const char* name;
    bool popupStoredOff;
  };
  for (const Case c : {Case{"popup switched off", true}, Case{"popup switch missing", false}}) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    testsupport::TestServer files;
    ASSERT_TRUE(files.Start());
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    testsupport::FakeNotificationServer desktop(bus.connect());
    ASSERT_TRUE(desktop.start());

    const QString home = QString::fromStdString(dir.path());
    if (c.popupStoredOff) {
      platform::Defaults stored(home + "/.config/Dravolin/defaults.json", platform::Defaults::Mode::Cached);
      stored.setBool("showCompletionWindow", false);
      ASSERT_TRUE(stored.synchronize());
    }
    testsupport::HarnessClient harness(home, {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
    ASSERT_TRUE(harness.start());
    const QString id = harness.add(QString::fromStdString(files.Url("/files/report.pdf?size=60000&seed=5")), {}, home + "/dl");
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(harness.waitFor(id, "Completed", 60));

    // The popup request is handed on through the harness's main queue: ask until it is there.
    QJsonArray popups;
    for (int i = 0; i < 50; ++i) {
      popups = harness.send({{"cmd", "state"}})->value("completionWindows").toArray();
      if (!popups.isEmpty() || c.popupStoredOff) break;
      QTest::qWait(20);
    }
    if (c.popupStoredOff) {
      ASSERT_TRUE(desktop.waitForCalls(1));
      EXPECT_EQ(desktop.calls()[0].summary, "Download Complete");
      EXPECT_TRUE(desktop.calls()[0].body.contains("report.pdf")) << desktop.calls()[0].body.toStdString();
      EXPECT_TRUE(popups.isEmpty());
    } else {
      EXPECT_EQ(popups, QJsonArray{id});
      QTest::qWait(200);  // room for a notification that must not come
    }
    ASSERT_EQ(harness.quit(), 0);
    QTest::qWait(0);
    EXPECT_EQ(desktop.calls().size(), c.popupStoredOff ? 1u : 0u);
  }
}

}  // namespace
