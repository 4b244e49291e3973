// The theme manager: the one-time move to Auto, the stored theme, and what Auto resolves to here.
#include "TempHome.h"

#include "app/ThemeManager.h"
#include "model/Settings.h"
#include "platform/Defaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

using app::ThemeManager;
using model::AppTheme;

namespace {

TEST(ThemeManager, MovesAnInstallationToAutoOnceAndRestoresLaterThemes) {
  struct Case {
    const char* name;
    std::optional<bool> flag;
    const char* stored;
    AppTheme theme;
    const char* storedAfter;
    int writes;
  };
  const Case cases[] = {
      {"first launch after Dark", std::nullopt, "Dark", AppTheme::auto_, "Auto", 2},
      {"flag false after Classic", false, "Classic", AppTheme::auto_, "Auto", 2},
      {"migrated, Glass", true, "Glass", AppTheme::glass, "Glass", 0},
      {"migrated, Neon", true, "Neon", AppTheme::auto_, "Neon", 0},
      {"migrated, nothing stored", true, nullptr, AppTheme::auto_, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempHome home;
    platform::Defaults& store = platform::Defaults::standard();
    if (c.flag) store.setBool("MigratedToAutoTheme_v2", *c.flag);
    if (c.stored) store.setString("AppTheme", c.stored);
    model::Settings settings(store);
    QSignalSpy writes(&store, &platform::Defaults::changed);
    ThemeManager manager(settings);
    EXPECT_EQ(manager.currentTheme(), c.theme);
    EXPECT_EQ(writes.count(), c.writes);
    EXPECT_EQ(store.object("AppTheme"), c.storedAfter ? std::optional<QJsonValue>(c.storedAfter) : std::nullopt);
    EXPECT_EQ(store.object("MigratedToAutoTheme_v2"), std::optional<QJsonValue>(true));
    EXPECT_EQ(manager.effectiveTheme(), c.theme == AppTheme::auto_ ? AppTheme::dark : c.theme);

    // Every assignment stores and announces, the theme already held included.
    QSignalSpy announced(&manager, &ThemeManager::currentThemeChanged);
    manager.setCurrentTheme(manager.currentTheme());
    EXPECT_EQ(store.string("AppTheme"), model::appThemeText(c.theme));
    EXPECT_EQ(announced.count(), 1);
  }
}

TEST(ThemeManager, AutoIsDarkHereAndOnlyTheGlassSystemThemeIsClear) {
  struct Case {
    AppTheme chosen;
    AppTheme effective;
    ThemeManager::Background background;
  };
  const Case cases[] = {
      {AppTheme::dark, AppTheme::dark, ThemeManager::Background::controlBackground},
      {AppTheme::classic, AppTheme::classic, ThemeManager::Background::controlBackground},
      {AppTheme::glass, AppTheme::glass, ThemeManager::Background::controlBackground},
      {AppTheme::glassMacOS26, AppTheme::glassMacOS26, ThemeManager::Background::clear},
      {AppTheme::auto_, AppTheme::dark, ThemeManager::Background::controlBackground},
  };
  testsupport::TempHome home;
  model::Settings settings(platform::Defaults::standard());
  ThemeManager manager(settings);
  for (const Case& c : cases) {
    SCOPED_TRACE(model::appThemeText(c.chosen).toStdString());
    manager.setCurrentTheme(c.chosen);
    EXPECT_EQ(manager.effectiveTheme(), c.effective);
    EXPECT_EQ(manager.backgroundColor(), c.background);
  }
}

}  // namespace
