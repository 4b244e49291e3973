/*
 * Tests for the app settings value type's defaults, its JSON form and its strict decoding, and for
 * the fixed sidebar category list. Settings encode to an object that omits cookiesPath when it is
 * absent. Decoding requires every other key with the right type and an exact theme text, and
 * ignores unknown keys.
 */
#include "model/AppSettings.h"
#include "model/Category.h"

#include <gtest/gtest.h>

using model::AppSettings;
using model::AppTheme;

TEST(AppSettings, DefaultsAndJsonForm) {
  const AppSettings d;
  EXPECT_FALSE(d.launchAtStartup);
  EXPECT_EQ(d.language, "English");
  EXPECT_TRUE(d.showInMenuBar);
  EXPECT_FALSE(d.useSystemTray);
  EXPECT_TRUE(d.showCompletionWindow);
  EXPECT_EQ(d.theme, AppTheme::auto_);
  EXPECT_EQ(d.dravolinPath, "/usr/local/bin/Dravolin");
  EXPECT_FALSE(d.cookiesPath);

  // The defaults encode to seven members; setting cookiesPath adds an eighth.
  const QJsonObject seven = d.toJson();
  EXPECT_EQ(seven.size(), 7);
  EXPECT_FALSE(seven.contains("cookiesPath")) << "an absent cookies path is left out, not null";
  EXPECT_EQ(seven.value("theme"), QJsonValue("Auto"));

  AppSettings s;
  s.launchAtStartup = true;
  s.language = "Français";
  s.theme = AppTheme::glassMacOS26;
  s.cookiesPath = "/tmp/c.txt";
  const QJsonObject eight = s.toJson();
  EXPECT_EQ(eight.size(), 8);
  EXPECT_EQ(eight.value("theme"), QJsonValue("GlassMacOS26"));
  // Round trips through bytes and through the object must both give back equal settings.
  EXPECT_EQ(AppSettings::fromJsonData(s.toJsonData()), s);
  EXPECT_EQ(AppSettings::fromJson(seven), d);
}

TEST(AppSettings, DecodingFailsAsAWhole) {
  const QJsonObject good = AppSettings{}.toJson();
  // Removing any one of the seven default members makes decoding fail, and the reason text names
  // the missing key.
  for (const QString& key : good.keys()) {
    QJsonObject missing = good;
    missing.remove(key);
    QString reason;
    EXPECT_FALSE(AppSettings::fromJson(missing, &reason)) << key.toStdString();
    EXPECT_TRUE(reason.contains(key)) << reason.toStdString();
  }
  for (const char* theme : {"auto", "AUTO", " Auto", "Light", ""}) {
    QJsonObject o = good;
    o["theme"] = theme;
    EXPECT_FALSE(AppSettings::fromJson(o)) << theme;
  }
  QJsonObject wrongType = good;
  wrongType["showInMenuBar"] = "true";
  EXPECT_FALSE(AppSettings::fromJson(wrongType));
  // Unknown members are ignored, and a null cookiesPath decodes as absent.
  QJsonObject extra = good;
  extra["somethingNew"] = 1;
  extra["cookiesPath"] = QJsonValue::Null;
  auto decoded = AppSettings::fromJson(extra);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->cookiesPath);
  // Bytes whose top level is not an object, or that do not parse at all, fail to decode.
  EXPECT_FALSE(AppSettings::fromJsonData("[]"));
  EXPECT_FALSE(AppSettings::fromJsonData("{"));
}

TEST(Category, SidebarListHasEightEntries) {
  const auto& list = model::Category::sidebarCategories();
  QStringList ids;
  for (const auto& c : list) ids << c.id;
  EXPECT_EQ(ids, QStringList({"all", "downloading", "completed", "video", "document", "music", "program", "torrent"}));
  EXPECT_EQ(list.front().title, "All Downloads");
  EXPECT_EQ(list[5].title, "Music");
  EXPECT_EQ(list[5].icon, "music.note");
  // The downloading and torrent entries share an icon.
  EXPECT_EQ(list[1].icon, list[7].icon);
  for (const auto& c : list) EXPECT_TRUE(c.color.isValid()) << c.id.toStdString();
  // Two calls return the same object, so the list is built only once.
  EXPECT_EQ(&list, &model::Category::sidebarCategories()) << "built once";
}
