/*
 * Checks how the main window reads its transparency and colour tint from the stored defaults, and
 * which checks it runs the first time it appears. The free tests write a value with store, build a
 * Settings over the standard defaults and compare what readWindowAppearance and
 * loadWindowAppearance return. The fixture tests open a window and watch its content as defaults
 * change or the test clock advances. Each case writes all of its own keys before it runs, so it
 * does not depend on what the case before it left stored.
 */
#include "WindowFixture.h"

#include "model/Settings.h"
#include "platform/NotificationCenter.h"
#include "ui/main/WindowAppearance.h"

#include <QJsonValue>

#include <optional>

namespace {

const QString kTransparency = QStringLiteral("AppTransparency");
const QString kTint = QStringLiteral("AppColorTint");

// An empty optional removes the key rather than storing a null, so the "absent" cases test a
// missing key.
void store(platform::Defaults& defaults, const QString& key, const std::optional<QJsonValue>& value) {
  if (value) {
    defaults.setObject(key, *value);
  } else {
    defaults.remove(key);
  }
}

// Stored transparency -> what the window uses, and what is stored once the appearance is loaded
// (reading alone never writes).
TEST(WindowAppearance, TransparencyHasAFloorThatLoadingWritesBack) {
  testsupport::TempHome home;
  auto& defaults = platform::Defaults::standard();
  struct Case {
    const char* name;
    std::optional<QJsonValue> stored;
    double used;
    std::optional<QJsonValue> storedAfterLoad;
    int writes;
  };
  // Values under 0.2, negative ones included, are raised to 0.2, and loading writes that back
  // once. For example, 0.1 is used as 0.2, stored as 0.2, with one write. A missing key or a
  // non-number falls back to 1.0 and is left as stored, so no write happens.
  const Case cases[] = {
      {"absent", std::nullopt, 1.0, std::nullopt, 0},
      {"below the floor", 0.1, 0.2, 0.2, 1},
      {"negative", -1.0, 0.2, 0.2, 1},
      {"at the floor", 0.2, 0.2, 0.2, 0},
      {"above it", 0.7, 0.7, 0.7, 0},
      {"a string", QStringLiteral("half"), 1.0, QStringLiteral("half"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store(defaults, kTransparency, c.stored);
    model::Settings settings(defaults);
    EXPECT_DOUBLE_EQ(ui::readWindowAppearance(settings).transparency, c.used);
    EXPECT_EQ(defaults.object(kTransparency), c.stored) << "reading writes nothing";
    // Only changed signals for the transparency key are counted, so writes to other keys during
    // the load do not affect the count.
    int writes = 0;
    auto counter = QObject::connect(&defaults, &platform::Defaults::changed, [&](const QString& key) {
      writes += key == kTransparency ? 1 : 0;
    });
    EXPECT_DOUBLE_EQ(ui::loadWindowAppearance(settings).transparency, c.used);
    // The lambda holds a reference to this iteration's local writes, so it must be disconnected
    // before that variable goes out of scope and before the next case's store fires the signal.
    QObject::disconnect(counter);
    EXPECT_EQ(defaults.object(kTransparency), c.storedAfterLoad);
    EXPECT_EQ(writes, c.writes);
  }
}

// Stored tint -> the tint as read (unbounded) and the blue overlay's opacity (a tenth, in [0, 1]).
TEST(WindowAppearance, TintIsReadUnboundedAndPaintedClamped) {
  testsupport::TempHome home;
  auto& defaults = platform::Defaults::standard();
  struct Case {
    std::optional<QJsonValue> stored;
    double tint;
    double opacity;
  };
  // A missing key or a non-number reads as 0.5. Opacity is the tint divided by ten, clamped to [0,
  // 1]: 25 gives 2.5, clamped to 1, and -3 gives -0.3, clamped to 0.
  const Case cases[] = {
      {std::nullopt, 0.5, 0.05}, {QStringLiteral("blue"), 0.5, 0.05}, {1.0, 1.0, 0.1},
      {0.0, 0.0, 0.0},           {25.0, 25.0, 1.0},                   {-3.0, -3.0, 0.0},
  };
  for (const Case& c : cases) {
    store(defaults, kTint, c.stored);
    const double tint = ui::readWindowAppearance(model::Settings(defaults)).tint;
    EXPECT_DOUBLE_EQ(tint, c.tint);
    EXPECT_DOUBLE_EQ(ui::tintOpacity(tint), c.opacity);
  }
}

// The window follows the settings as they change.
TEST_F(WindowTest, AppearanceFollowsChangesOfTheSettings) {
  // This is set before open, so the window starts from 0.6.
  defaults().setDouble(kTransparency, 0.6);
  open();
  EXPECT_DOUBLE_EQ(content().appTransparency(), 0.6);
  EXPECT_DOUBLE_EQ(content().contentOpacity(), 0.6);

  // A value below the floor written while the window is open is raised again: 0.1 is shown as 0.2,
  // and 0.2 replaces it in the defaults.
  defaults().setDouble(kTransparency, 0.1);
  EXPECT_DOUBLE_EQ(content().appTransparency(), 0.2);
  EXPECT_DOUBLE_EQ(content().contentOpacity(), 0.2);
  EXPECT_EQ(defaults().doubleValue(kTransparency), 0.2) << "raised and written back";

  defaults().setDouble(kTint, 1.0);
  EXPECT_DOUBLE_EQ(content().appColorTint(), 1.0);
}

// The checks of the first appearance: the notification permission once per installation, and
// the browser-extension status 2 s after the first appearance (or when forced).
TEST_F(WindowTest, FirstAppearanceChecks) {
  struct Case {
    const char* name;
    std::optional<bool> permissionAsked;
    std::optional<bool> hasChecked;
    std::optional<bool> force;
    bool statusShown;
  };
  // A missing value stands for a new installation: the permission is asked and stored as true, and
  // the status shows. An earlier check with no force keeps the status hidden. A force shows it
  // despite the earlier check.
  const Case cases[] = {
      {"a new installation", std::nullopt, std::nullopt, std::nullopt, true},
      {"checked before", true, true, false, false},
      {"checked before, forced again", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [key, value] : {std::pair{"NotificationPermissionRequested", c.permissionAsked},
                                     std::pair{"HasCheckedSafariExtensionStatus", c.hasChecked},
                                     std::pair{"ForceShowExtensionStatus", c.force}}) {
      store(defaults(), QString::fromLatin1(key), value ? std::optional<QJsonValue>(*value) : std::nullopt);
    }
    open();
    // Asked once: the answer is stored as true; a stored answer (even false) is left alone.
    EXPECT_EQ(defaults().object(QStringLiteral("NotificationPermissionRequested")),
              QJsonValue(c.permissionAsked.value_or(true)));
    // After 1999 ms nothing is shown yet, and one more millisecond reaches the 2 s mark.
    clock->advance(1999);
    EXPECT_FALSE(content().showSafariExtensionStatus());
    clock->advance(1);
    EXPECT_EQ(content().showSafariExtensionStatus(), c.statusShown);
    // In every case, once the delay has passed, the check is recorded and the force flag is
    // cleared, so a forced showing happens once.
    EXPECT_TRUE(defaults().boolValue(QStringLiteral("HasCheckedSafariExtensionStatus")));
    EXPECT_FALSE(defaults().boolValue(QStringLiteral("ForceShowExtensionStatus")));
    if (c.statusShown) {
      // The status hides the main content until it is closed.
      ASSERT_NE(layer("safariExtensionStatus"), nullptr);
      EXPECT_DOUBLE_EQ(content().contentOpacity(), 0.0);
      ASSERT_TRUE(clickButton(layer("safariExtensionStatus"), "Close"));
      EXPECT_FALSE(content().showSafariExtensionStatus());
      EXPECT_EQ(layer("safariExtensionStatus"), nullptr);
      EXPECT_DOUBLE_EQ(content().contentOpacity(), 1.0);
    }
    // The window and view model are dropped so that the next case's open is again a first
    // appearance.
    window.reset();
    viewModel.reset();
  }
}

TEST_F(WindowTest, TheMenuCommandShowsTheExtensionStatusAtOnce) {
  defaults().setBool(QStringLiteral("HasCheckedSafariExtensionStatus"), true);
  open();
  // The posted notification shows the status at once, without the 2 s delay, even though it was
  // checked before.
  platform::NotificationCenter::defaultCenter().post(QStringLiteral("showSafariExtensionStatus"));
  EXPECT_TRUE(content().showSafariExtensionStatus());
  QTest::keyClick(layer("safariExtensionStatus"), Qt::Key_Escape);
  EXPECT_FALSE(content().showSafariExtensionStatus()) << "Esc closes it";
}

}  // namespace
