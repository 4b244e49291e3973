// The settings sheet without its window: what it shows when opened, when each preference is
// written, the resets, the permission question and the login item's failures.
#include "FakeNotificationServer.h"
#include "PrivateSessionBus.h"
#include "QtTestSupport.h"
#include "SettingsTestSupport.h"

#include "platform/DesktopNotifications.h"

#include <QFile>
#include <QJsonArray>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using app::SettingsSheet;
using model::AppTheme;
using settingstest::SheetEnvironment;

namespace {

// The sheet's locale for one test.
class ScopedLocale {
 public:
  explicit ScopedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
  ~ScopedLocale() { QLocale::setDefault(saved_); }

 private:
  QLocale saved_;
};

TEST(SettingsPercent, CutsToTheWholePercent) {
  struct Case {
    double value;
    const char* text;
  };
  for (const Case c : {Case{0.549, "54%"}, Case{0.85, "85%"}, Case{0.3, "30%"}, Case{1.0, "100%"}, Case{0.0, "0%"},
                       Case{0.999, "99%"}, Case{0.05, "5%"}}) {
    EXPECT_EQ(app::settingsPercentText(c.value), QString::fromLatin1(c.text)) << c.value;
  }
  // Every stop of the two sliders shows its own percentage.
  for (int k = 0; k <= 20; ++k) {
    EXPECT_EQ(app::settingsPercent(k * SettingsSheet::kSliderStep), 5 * k) << k;
    if (k <= 14) {
      EXPECT_EQ(app::settingsPercent(0.3 + k * SettingsSheet::kSliderStep), 30 + 5 * k) << k;
    }
  }
}

TEST(SettingsSheetLoad, ShowsTheStoredValuesWithTheirFallbacksAndFloor) {
  struct Case {
    const char* name;
    QJsonValue transparency;  // undefined: absent
    QJsonValue tint;
    double shownTransparency;
    QJsonValue storedAfter;   // "AppTransparency" once the sheet is shown
    int transparencyWrites;   // changes of "AppTransparency" while it is shown
    double shownTint;
  };
  const Case cases[] = {
      {"below the floor", 0.1, 0.2, 0.3, 0.3, 1, 0.2},
      {"exactly the floor", 0.3, 0.0, 0.3, 0.3, 0, 0.0},
      {"a text", QStringLiteral("0.7"), QStringLiteral("x"), 1.0, QStringLiteral("0.7"), 0, 0.5},
      {"absent", QJsonValue::Undefined, QJsonValue::Undefined, 1.0, QJsonValue::Undefined, 0, 0.5},
      {"above the floor", 0.549, 1.0, 0.549, 0.549, 0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetEnvironment env;
    if (!c.transparency.isUndefined()) env.defaults().setObject("AppTransparency", c.transparency);
    if (!c.tint.isUndefined()) env.defaults().setObject("AppColorTint", c.tint);
    env.theProgram();
    QSignalSpy writes(&env.defaults(), &platform::Defaults::changed);
    SettingsSheet& sheet = env.open();
    EXPECT_DOUBLE_EQ(sheet.appTransparency(), c.shownTransparency);
    EXPECT_DOUBLE_EQ(sheet.appColorTint(), c.shownTint);
    EXPECT_EQ(env.stored("AppTransparency"), c.storedAfter);
    int transparencyWrites = 0;
    for (const auto& args : writes) transparencyWrites += args.at(0).toString() == "AppTransparency";
    EXPECT_EQ(transparencyWrites, c.transparencyWrites);
    EXPECT_TRUE(env.closeAlerts().isEmpty());
  }
}

TEST(SettingsSheetLoad, LanguageComesFromTheStoreElseFromTheSystemWhenShown) {
  struct Case {
    const char* name;
    QJsonValue stored;
    const char* locale;
    QString built;   // before the sheet is shown
    QString shown;
    QStringList alerts;
    QJsonValue appleLanguages;
  };
  const QStringList changedAlert{"Language Changed"};
  const Case cases[] = {
      {"nothing stored, French system", QJsonValue::Undefined, "fr_FR", "English", "Français", changedAlert,
       QJsonArray{"fr"}},
      {"nothing stored, Arabic system", QJsonValue::Undefined, "ar_EG", "English", "العربية", changedAlert,
       QJsonArray{"ar"}},
      {"nothing stored, German system", QJsonValue::Undefined, "de_DE", "English", "English", {}, QJsonValue::Undefined},
      {"stored Arabic, French system", QStringLiteral("العربية"), "fr_FR", "العربية", "العربية", {}, QJsonValue::Undefined},
      {"stored non-text, French system", 3, "fr_FR", "English", "Français", changedAlert, QJsonArray{"fr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLocale locale{QLocale(QString::fromLatin1(c.locale))};
    SheetEnvironment env;
    if (!c.stored.isUndefined()) env.defaults().setObject("AppLanguage", c.stored);
    app::Program& program = env.theProgram();
    SettingsSheet built(program.viewModel(), program.notifications(), *env.themes, env.login, program.settings());
    EXPECT_EQ(built.selectedLanguage(), c.built);
    SettingsSheet& sheet = env.open();
    EXPECT_EQ(sheet.selectedLanguage(), c.shown);
    EXPECT_EQ(env.closeAlerts(), c.alerts);
    EXPECT_EQ(env.stored("AppleLanguages"), c.appleLanguages);
    if (!c.alerts.isEmpty()) {
      EXPECT_EQ(env.stored("AppLanguage"), QJsonValue(c.shown));
    }
  }
}

TEST(SettingsSheetLoad, StoredThemeIsTakenOnlyWhenItNamesOne) {
  for (const char* stored : {"Glass", "Neon"}) {
    SCOPED_TRACE(stored);
    SheetEnvironment env;
    env.theProgram();
    env.themes->setCurrentTheme(AppTheme::classic);
    env.defaults().setString("AppTheme", QString::fromLatin1(stored));
    SettingsSheet& sheet = env.open();
    EXPECT_EQ(sheet.currentTheme(), stored == QLatin1String("Glass") ? AppTheme::glass : AppTheme::classic);
    EXPECT_EQ(env.stored("AppTheme"), QJsonValue(QString::fromLatin1(stored)));
  }
}

// When each preference reaches the store: at its change, or only at Save (or its owner's next
// store). Cancel undoes nothing, and the next sheet's Save stores what stayed in memory.
TEST(SettingsSheetStorage, EachPreferenceIsWrittenWhenItsOwnerWritesIt) {
  struct Row {
    const char* name;
    std::function<void(SettingsSheet&)> change;
    std::function<QJsonValue(SheetEnvironment&)> probe;
    QJsonValue changed;
    bool atChange;
  };
  auto record = [](std::function<QJsonValue(const model::AppSettings&)> field) {
    return [field](SheetEnvironment& env) {
      const auto stored = env.storedRecord();
      return stored ? field(*stored) : QJsonValue(QStringLiteral("not stored"));
    };
  };
  auto key = [](const char* name) { return [name](SheetEnvironment& env) { return env.stored(name); }; };
  const Row rows[] = {
      {"launch at startup", [](SettingsSheet& s) { s.setLaunchAtStartup(true); },
       [](SheetEnvironment&) { return QJsonValue(QFile::exists(platform::LaunchAtStartupManager::entryPath())); }, true,
       true},
      {"language", [](SettingsSheet& s) { s.setSelectedLanguage("Français"); },
       [](SheetEnvironment& env) { return QJsonValue(QJsonArray{env.stored("AppLanguage"), env.stored("AppleLanguages")}); },
       QJsonArray{"Français", QJsonArray{"fr"}}, true},
      {"use system tray", [](SettingsSheet& s) { s.setUseSystemTray(true); },
       record([](const model::AppSettings& r) { return QJsonValue(r.useSystemTray); }), true, true},
      {"show completion window", [](SettingsSheet& s) { s.setShowCompletionWindow(false); },
       [](SheetEnvironment& env) {
         const auto r = env.storedRecord();
         return QJsonValue(QJsonArray{r ? QJsonValue(r->showCompletionWindow) : QJsonValue(), env.stored("showCompletionWindow")});
       },
       QJsonArray{false, false}, true},
      {"show in menu bar", [](SettingsSheet& s) { s.setShowInMenuBar(false); },
       record([](const model::AppSettings& r) { return QJsonValue(r.showInMenuBar); }), false, false},
      {"download notifications off", [](SettingsSheet& s) { s.setNotificationsEnabled(false); },
       key("NotificationsEnabled"), false, true},
      {"notification sound", [](SettingsSheet& s) { s.setNotificationSoundEnabled(true); },
       key("NotificationSoundEnabled"), true, false},
      {"theme", [](SettingsSheet& s) { s.selectTheme(AppTheme::glass); }, key("AppTheme"), QStringLiteral("Glass"), true},
      {"transparency", [](SettingsSheet& s) { s.setAppTransparency(0.55); }, key("AppTransparency"), 0.55, true},
      {"colour tint", [](SettingsSheet& s) { s.setAppColorTint(0.2); }, key("AppColorTint"), 0.2, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SheetEnvironment env;
    env.open();
    env.closeAlerts();
    const QJsonValue before = row.probe(env);
    ASSERT_NE(before, row.changed);

    row.change(*env.sheet);
    env.closeAlerts();
    const QJsonValue afterChange = row.atChange ? row.changed : before;
    EXPECT_EQ(row.probe(env), afterChange) << "after the change";
    env.sheet->cancel();
    EXPECT_FALSE(env.sheet->isShown());
    EXPECT_EQ(row.probe(env), afterChange) << "after Cancel";

    env.open();
    env.closeAlerts();
    env.sheet->save();
    EXPECT_EQ(row.probe(env), row.changed) << "after Save";
  }
}

TEST(SettingsSheetStorage, SliderBelowTheFloorIsRaisedAndStored) {
  SheetEnvironment env;
  SettingsSheet& sheet = env.open();
  sheet.setAppTransparency(0.1);
  EXPECT_DOUBLE_EQ(sheet.appTransparency(), 0.3);
  EXPECT_EQ(env.stored("AppTransparency"), QJsonValue(0.3));
  sheet.setAppColorTint(0.0);
  EXPECT_EQ(env.stored("AppColorTint"), QJsonValue(0.0)) << "the tint has no floor";
}

TEST(SettingsSheetReset, ResetsEverythingAndKeepsTheRecordsThemeApart) {
  struct Case {
    const char* name;
    QString language;
    bool trayOn;
    QStringList alerts;
    bool recordStored;  // the reset changed a flag whose handler stores the record
  };
  const QStringList once{"Language Changed"};
  const QStringList twice{"Language Changed", "Language Changed"};
  for (const Case& c : {Case{"from English", "English", false, once, false}, Case{"from French", "Français", true, twice, true}}) {
    SCOPED_TRACE(c.name);
    SheetEnvironment env;
    env.defaults().setString("AppLanguage", c.language);
    manager::DownloadManagerViewModel& vm = env.viewModel();
    vm.settings.modify([&](model::AppSettings& s) {
      s.useSystemTray = c.trayOn;
      s.showInMenuBar = false;
      s.theme = AppTheme::glass;
    });
    vm.saveSettings();
    env.login.setEnabled(true);
    env.program->notifications().setSoundEnabled(false);
    env.program->notifications().setEnabled(false);
    env.program->notifications().saveSettings();

    SettingsSheet& sheet = env.open();
    sheet.selectTheme(AppTheme::classic);
    sheet.setAppTransparency(0.5);
    EXPECT_EQ(env.closeAlerts(), QStringList{"Theme Changed"});
    testsupport::LogCapture log;
    sheet.resetToDefaults();
    EXPECT_EQ(env.closeAlerts(), c.alerts);
    EXPECT_TRUE(sheet.isShown());

    const SettingsSheet::Values v = sheet.values();
    EXPECT_FALSE(v.launchAtStartup);
    EXPECT_EQ(v.language, "English");
    EXPECT_FALSE(v.useSystemTray);
    EXPECT_TRUE(v.showCompletionWindow);
    EXPECT_TRUE(v.showInMenuBar);
    EXPECT_TRUE(v.notifications);
    EXPECT_TRUE(v.notificationSound);
    EXPECT_DOUBLE_EQ(v.transparency, 1.0);
    EXPECT_DOUBLE_EQ(v.colorTint, 0.5);
    EXPECT_EQ(v.theme, AppTheme::dark);
    EXPECT_EQ(vm.settings().theme, AppTheme::auto_) << "the record says Auto while the sheet shows Dark";

    EXPECT_FALSE(QFile::exists(platform::LaunchAtStartupManager::entryPath()));
    EXPECT_FALSE(env.login.isEnabled());
    EXPECT_EQ(env.stored("AppLanguage"), QJsonValue("English"));
    EXPECT_EQ(env.stored("AppleLanguages"), QJsonValue(QJsonArray{"en"}));
    EXPECT_EQ(env.stored("AppTheme"), QJsonValue("Dark"));
    EXPECT_EQ(env.stored("AppTransparency"), QJsonValue(1.0));
    EXPECT_EQ(env.stored("AppColorTint"), QJsonValue(0.5));
    EXPECT_EQ(env.stored("NotificationsEnabled"), QJsonValue(true));
    EXPECT_EQ(env.stored("NotificationSoundEnabled"), QJsonValue(true));
    const auto record = env.storedRecord();
    ASSERT_TRUE(record);
    if (c.recordStored) {
      EXPECT_EQ(*record, model::AppSettings{});
    } else {
      EXPECT_FALSE(record->showInMenuBar) << "the reset record waits for its next store";
      EXPECT_EQ(record->theme, AppTheme::glass);
    }
    EXPECT_FALSE(log.contains("Failed to")) << log.lines.join('\n').toStdString();

    sheet.cancel();
    EXPECT_EQ(env.stored("AppTheme"), QJsonValue("Dark")) << "Cancel undoes nothing";
  }
}

TEST(SettingsSheetReset, AppearanceResetShowsNoAlert) {
  SheetEnvironment env;
  SettingsSheet& sheet = env.open();
  sheet.selectTheme(AppTheme::glass);
  sheet.setAppTransparency(0.4);
  sheet.setAppColorTint(0.9);
  env.closeAlerts();
  sheet.resetAppearance();
  EXPECT_EQ(sheet.currentAlert(), nullptr);
  EXPECT_EQ(sheet.currentTheme(), AppTheme::dark);
  EXPECT_EQ(env.stored("AppTheme"), QJsonValue("Dark"));
  EXPECT_EQ(env.stored("AppTransparency"), QJsonValue(1.0));
  EXPECT_EQ(env.stored("AppColorTint"), QJsonValue(0.5));
}

TEST(SettingsSheetAlerts, WaitInTurnAndTheSameThemeStillAsks) {
  SheetEnvironment env;
  SettingsSheet& sheet = env.open();
  QSignalSpy alertChanges(&sheet, &SettingsSheet::alertChanged);
  sheet.selectTheme(sheet.currentTheme());
  sheet.setSelectedLanguage("العربية");
  ASSERT_NE(sheet.currentAlert(), nullptr);
  EXPECT_EQ(sheet.currentAlert()->title, "Theme Changed");
  EXPECT_EQ(sheet.currentAlert()->text, "The theme has been applied. Some changes may require a restart to take full effect.");
  EXPECT_EQ(sheet.currentAlert()->buttons, QStringList{"OK"});
  sheet.answerAlert(1);  // no such button: nothing happens
  EXPECT_EQ(sheet.currentAlert()->title, "Theme Changed");
  sheet.answerAlert(0);
  ASSERT_NE(sheet.currentAlert(), nullptr);
  EXPECT_EQ(sheet.currentAlert()->title, "Language Changed");
  EXPECT_EQ(sheet.currentAlert()->text, "Please restart the app for the language change to take effect.");
  sheet.answerAlert(0);
  EXPECT_EQ(sheet.currentAlert(), nullptr);
  EXPECT_EQ(alertChanges.count(), 3);
}

// The permission question on a private bus: no server refuses (alert, notifications off and
// stored), a server owning the name grants.
TEST(SettingsSheetPermission, FollowsTheNotificationServerOnTheBus) {
  for (const bool server : {false, true}) {
    SCOPED_TRACE(server ? "with a server" : "without a server");
    SheetEnvironment env;
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    std::unique_ptr<testsupport::FakeNotificationServer> desktop;
    if (server) {
      desktop = std::make_unique<testsupport::FakeNotificationServer>(bus.connect());
      ASSERT_TRUE(desktop->start());
    }
    env.theProgram();
    app::NotificationManager notifications(std::make_shared<platform::DesktopNotifications>(bus.connect()));
    SettingsSheet& sheet = env.open(&notifications);

    sheet.setNotificationsEnabled(false);
    EXPECT_FALSE(sheet.isAwaitingPermission()) << "switching off asks nothing";
    EXPECT_EQ(env.stored("NotificationsEnabled"), QJsonValue(false));
    EXPECT_EQ(sheet.currentAlert(), nullptr);

    QSignalSpy answered(&sheet, &SettingsSheet::permissionAnswered);
    sheet.setNotificationsEnabled(true);
    EXPECT_EQ(env.stored("NotificationsEnabled"), QJsonValue(true)) << "stored before the answer";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isAwaitingPermission(); }, 60000));
    EXPECT_EQ(answered.count(), 1);
    EXPECT_EQ(sheet.notificationsEnabled(), server);
    EXPECT_EQ(env.stored("NotificationsEnabled"), QJsonValue(server));
    EXPECT_EQ(sheet.showNotificationAlert(), !server);
    if (server) {
      EXPECT_EQ(sheet.currentAlert(), nullptr);
      env.sheet.reset();
      continue;
    }
    ASSERT_NE(sheet.currentAlert(), nullptr);
    EXPECT_EQ(sheet.currentAlert()->title, "Notification Permission");
    EXPECT_EQ(sheet.currentAlert()->buttons, QStringList{"OK"});
    EXPECT_TRUE(sheet.currentAlert()->text.contains("No notification service answers on this desktop"));
    sheet.answerAlert(0);
    EXPECT_FALSE(sheet.showNotificationAlert());
    env.sheet.reset();
  }
}

TEST(SettingsSheetLoginItem, UnwritableAutostartFolderIsLoggedAndTheSwitchStays) {
  SheetEnvironment env;
  // A file where the autostart folder belongs: nothing can be written there, whoever runs this.
  testsupport::touch(QFileInfo(platform::LaunchAtStartupManager::entryPath()).absolutePath(), 1);
  SettingsSheet& sheet = env.open();
  testsupport::LogCapture log;
  sheet.setLaunchAtStartup(true);
  EXPECT_TRUE(sheet.launchAtStartup()) << "the switch keeps the user's position";
  EXPECT_EQ(log.count("Failed to enable launch at startup: "), 1) << log.lines.join('\n').toStdString();
  EXPECT_EQ(sheet.currentAlert(), nullptr) << "not reported to the user";
  sheet.loadCurrentSettings();
  EXPECT_FALSE(sheet.launchAtStartup()) << "shown again: the registration's state";
}

TEST(SettingsSheetLifecycle, OnlyAShownSheetRunsHandlersAndCancelEndsIt) {
  SheetEnvironment env;
  SettingsSheet& sheet = env.open();
  QSignalSpy dismissed(&sheet, &SettingsSheet::dismissed);
  QSignalSpy changed(&sheet, &SettingsSheet::changed);
  env.viewModel().settings.modify([](model::AppSettings& s) { s.useSystemTray = true; });
  EXPECT_GE(changed.count(), 1) << "the view follows a change made elsewhere";
  ASSERT_TRUE(env.storedRecord());
  EXPECT_TRUE(env.storedRecord()->useSystemTray) << "and its handler stores it";
  sheet.cancel();
  EXPECT_EQ(dismissed.count(), 1);
  sheet.setLaunchAtStartup(true);
  EXPECT_FALSE(env.login.isEnabled()) << "a dismissed sheet runs no handler";
}

}  // namespace
