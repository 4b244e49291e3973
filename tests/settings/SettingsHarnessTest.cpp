// The harness's "settings" command, and the login item as a new user meets it: switched on in a
// fresh home, the entry starts the program when the session's autostart runs.
#include "HarnessClient.h"
#include "PrivateSessionBus.h"
#include "QtTestSupport.h"
#include "TempHome.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QJsonObject settings(const QString& op, const QJsonObject& more = {}) {
  QJsonObject command = more;
  command["cmd"] = "settings";
  command["op"] = op;
  return command;
}

QJsonObject set(const QString& control, const QJsonValue& value) {
  return settings("set", {{"control", control}, {"value", value}});
}

QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(SettingsHarness, DrivesTheSheetAndReportsItsValuesAndAlerts) {
  testsupport::TempDir dir;
  const QString home = QString::fromStdString(dir.path());
  testsupport::PrivateSessionBus bus;  // no notification server on it
  ASSERT_TRUE(bus.start());
  testsupport::HarnessClient harness(home, {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "LANG=fr_FR.UTF-8",
                                            "LC_ALL=fr_FR.UTF-8", "XDG_CONFIG_DIRS=" + home + "/system-xdg"});
  ASSERT_TRUE(harness.start());

  auto closed = harness.send(set("language", "English"));
  ASSERT_TRUE(closed);
  EXPECT_FALSE(closed->value("ok").toBool()) << "the sheet is not shown";

  auto shown = harness.send(settings("show"));
  ASSERT_TRUE(shown);
  ASSERT_TRUE(shown->value("ok").toBool()) << QJsonDocument(*shown).toJson().toStdString();
  EXPECT_TRUE(shown->value("shown").toBool());
  const QJsonObject sheet = shown->value("sheet").toObject();
  EXPECT_EQ(sheet.keys(), (QStringList{"colorTint", "language", "launchAtStartup", "notificationSound", "notifications",
                                       "showCompletionWindow", "showInMenuBar", "theme", "transparency", "useSystemTray"}));
  EXPECT_EQ(sheet.value("language").toString(), "Français") << "no stored language: the system's";
  EXPECT_EQ(shown->value("alerts").toArray(), QJsonArray{"Language Changed"});
  EXPECT_EQ(sheet.value("theme").toString(), "Auto");
  EXPECT_EQ(sheet.value("transparency").toDouble(), 1.0);

  auto permission = harness.send(set("notifications", true));
  ASSERT_TRUE(permission);
  EXPECT_EQ(permission->value("alerts").toArray(), QJsonArray{"Notification Permission"});
  EXPECT_FALSE(permission->value("sheet").toObject().value("notifications").toBool());

  auto theme = harness.send(set("theme", "Glass"));
  ASSERT_TRUE(theme);
  EXPECT_EQ(theme->value("alerts").toArray(), QJsonArray{"Theme Changed"});
  EXPECT_EQ(theme->value("sheet").toObject().value("theme").toString(), "Glass");
  auto badTheme = harness.send(set("theme", "Neon"));
  ASSERT_TRUE(badTheme);
  EXPECT_FALSE(badTheme->value("ok").toBool());

  auto login = harness.send(set("launchAtStartup", true));
  ASSERT_TRUE(login);
  EXPECT_TRUE(login->value("sheet").toObject().value("launchAtStartup").toBool());
  const QString program = QDir::cleanPath(qEnvironmentVariable("DRAVOLIN_TEST_BUILD_DIR") + "/dravolin");
  EXPECT_TRUE(readAll(home + "/.config/autostart/dravolin.desktop").contains("\nExec=" + program + "\n"))
      << readAll(home + "/.config/autostart/dravolin.desktop").toStdString();

  auto reset = harness.send(settings("resetToDefaults"));
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->value("alerts").toArray(), (QJsonArray{"Language Changed", "Language Changed"}));
  EXPECT_EQ(reset->value("sheet").toObject().value("theme").toString(), "Dark");
  EXPECT_FALSE(QFile::exists(home + "/.config/autostart/dravolin.desktop"));

  auto cancel = harness.send(settings("cancel"));
  ASSERT_TRUE(cancel);
  EXPECT_TRUE(cancel->value("ok").toBool());
  EXPECT_FALSE(cancel->value("shown").toBool());
  auto after = harness.send(settings("save"));
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->value("ok").toBool());
  EXPECT_EQ(harness.quit(), 0);
}

// A new user switches the login item on; the session's autostart (dex, as a desktop session
// without its own runner would use) then starts what the entry names, even at a path that needs
// quoting. The harness's entry names <build>/dravolin, so the started program is checked through a
// stand-in script at such a path.
TEST(SettingsHarness, SessionAutostartStartsTheEnteredProgram) {
  const QString dex = QStandardPaths::findExecutable(QStringLiteral("dex"));
  if (dex.isEmpty()) GTEST_SKIP() << "dex is not installed (scripts/setup installs it)";
  testsupport::TempDir dir;
  const QString home = QString::fromStdString(dir.path());
  testsupport::HarnessClient harness(home, {"XDG_CONFIG_DIRS=" + home + "/system-xdg"});
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.send(settings("show")));
  auto on = harness.send(set("launchAtStartup", true));
  ASSERT_TRUE(on && on->value("ok").toBool());
  EXPECT_EQ(harness.quit(), 0);

  const QString entry = home + "/.config/autostart/dravolin.desktop";
  const QString text = readAll(entry);
  const QString program = QDir::cleanPath(qEnvironmentVariable("DRAVOLIN_TEST_BUILD_DIR") + "/dravolin");
  ASSERT_TRUE(text.contains("\nExec=" + program + "\n")) << text.toStdString();

  // The same entry for a program at an awkward path: a script that leaves a mark.
  const QString folder = home + "/My \"Apps\" it's";
  const QString marker = home + "/started";
  testsupport::touch(folder + "/dravolin", 0, ("#!/bin/sh\necho \"$0\" > '" + marker + "'\n").toUtf8());
  QFile::setPermissions(folder + "/dravolin", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QString awkward = text;
  const QString quoted = "\"" + home + "/My \\\\\"Apps\\\\\" it's/dravolin\"";
  awkward.replace("\nExec=" + program + "\n", "\nExec=" + quoted + "\n");
  QFile out(entry);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
  out.write(awkward.toUtf8());
  out.close();

  QProcess session;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_CONFIG_DIRS", home + "/system-xdg");
  session.setProcessEnvironment(env);
  session.start(dex, {"--autostart"});
  ASSERT_TRUE(session.waitForFinished(120000));
  EXPECT_EQ(session.exitCode(), 0) << session.readAllStandardError().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 120000)) << session.readAllStandardOutput().toStdString();
  EXPECT_EQ(readAll(marker).trimmed(), folder + "/dravolin");
}

}  // namespace
