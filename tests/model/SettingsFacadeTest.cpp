// The typed facade over the defaults store: one table of keys, typed reads with first-launch
// values, writes that announce a change only when the value differs, and the stored form kept.
#include "model/Settings.h"

#include "TempHome.h"
#include "platform/Defaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <set>

using model::Settings;
namespace keys = model::keys;

TEST(SettingsFacade, OneRowPerKeyAndEveryTypedKeyHasItsRow) {
  std::set<QString> names;
  for (const model::SettingRow& row : model::settingsTable()) {
    EXPECT_TRUE(names.insert(QString::fromLatin1(row.name)).second) << row.name << " twice";
  }
  const struct {
    const char* name;
    model::SettingType type;
  } typed[] = {
      {keys::showCompletionWindow.name, model::SettingType::boolean},
      {keys::notificationsEnabled.name, model::SettingType::boolean},
      {keys::notificationSoundEnabled.name, model::SettingType::boolean},
      {keys::appTransparency.name, model::SettingType::number},
      {keys::appColorTint.name, model::SettingType::number},
      {keys::appLanguage.name, model::SettingType::text},
      {keys::appleLanguages.name, model::SettingType::list},
      {keys::appTheme.name, model::SettingType::text},
      {keys::deviceUUID.name, model::SettingType::text},
      {keys::enableSafariInterception.name, model::SettingType::boolean},
  };
  for (const auto& t : typed) {
    const model::SettingRow* row = model::settingRow(QString::fromLatin1(t.name));
    ASSERT_NE(row, nullptr) << t.name;
    EXPECT_EQ(row->type, t.type) << t.name;
  }
}

// Absent or of another type, a key reads as its first-launch value.
TEST(SettingsFacade, TypedReadsFallBackToTheFirstLaunchValue) {
  testsupport::TempHome home;
  auto& store = platform::Defaults::standard();
  Settings settings(store);
  EXPECT_TRUE(settings.value(keys::showCompletionWindow));
  EXPECT_DOUBLE_EQ(settings.value(keys::appTransparency), 1.0);
  EXPECT_DOUBLE_EQ(settings.value(keys::appColorTint), 0.5);
  EXPECT_EQ(settings.value(keys::appTheme), "Auto");
  EXPECT_FALSE(settings.contains(keys::appTheme));

  store.setObject("showCompletionWindow", QStringLiteral("no"));
  store.setObject("AppTransparency", true);
  EXPECT_TRUE(settings.value(keys::showCompletionWindow)) << "only a stored Boolean counts";
  EXPECT_DOUBLE_EQ(settings.value(keys::appTransparency), 1.0);
  store.setObject("showCompletionWindow", false);
  store.setObject("AppTransparency", 0.4);
  EXPECT_FALSE(settings.value(keys::showCompletionWindow));
  EXPECT_DOUBLE_EQ(settings.value(keys::appTransparency), 0.4);
}

// A write of the stored value announces nothing and stores nothing; a change is announced once,
// whoever makes it (this facade, another one over the same store, or the store itself).
TEST(SettingsFacade, ChangesAreAnnouncedOnceAndOnlyWhenTheValueDiffers) {
  testsupport::TempHome home;
  auto& store = platform::Defaults::standard();
  Settings settings(store);
  Settings other(store);
  QSignalSpy announced(&settings, &Settings::changed);
  QSignalSpy storeWrites(&store, &platform::Defaults::changed);

  ASSERT_TRUE(settings.set(keys::appColorTint, 0.8));
  ASSERT_EQ(announced.count(), 1);
  EXPECT_EQ(announced.takeFirst().at(0).toString(), "AppColorTint");
  EXPECT_EQ(storeWrites.count(), 1);

  ASSERT_TRUE(settings.set(keys::appColorTint, 0.8));
  ASSERT_TRUE(other.set(keys::appColorTint, 0.8));
  store.setDouble("AppColorTint", 0.8);  // written again by hand: the same value
  EXPECT_EQ(announced.count(), 0) << "an equal value announces nothing";
  EXPECT_EQ(storeWrites.count(), 2) << "the facades stored nothing; only the store's own write went through";

  ASSERT_TRUE(other.set(keys::appColorTint, 0.3));
  EXPECT_EQ(announced.count(), 1) << "a change through another facade";
  store.remove("AppColorTint");
  EXPECT_EQ(announced.count(), 2) << "a removal is a change";
  EXPECT_DOUBLE_EQ(settings.value(keys::appColorTint), 0.5);

  // Keys outside the table and data values are not announced.
  store.setObject("SomethingElse", 1);
  store.setData("downloadItems", "[]");
  EXPECT_EQ(announced.count(), 2);
}

// The facade writes the store's own form: plain JSON values under the same keys.
TEST(SettingsFacade, TheStoredFileKeepsItsForm) {
  testsupport::TempHome home;
  auto& store = platform::Defaults::standard();
  Settings settings(store);
  settings.set(keys::showCompletionWindow, false);
  settings.set(keys::appTransparency, 0.75);
  settings.set(keys::appTheme, QStringLiteral("Dark"));
  settings.set(keys::appleLanguages, QJsonArray{"fr"});
  ASSERT_TRUE(store.synchronize());

  QFile file(store.filePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
  EXPECT_EQ(root.value("showCompletionWindow"), QJsonValue(false));
  EXPECT_EQ(root.value("AppTransparency"), QJsonValue(0.75));
  EXPECT_EQ(root.value("AppTheme"), QJsonValue("Dark"));
  EXPECT_EQ(root.value("AppleLanguages"), QJsonValue(QJsonArray{"fr"}));
  EXPECT_EQ(root.size(), 4);
}
