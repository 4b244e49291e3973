// The harness's "settings" command, and the login item as a new user meets it: switched on in a
// fresh home, the entry starts the program when the session's autostart runs.
#include "HarnessClient.h"
#include "PrivateSessionBus.h"
#include "QtTestSupport.h"
#include "TempHome.h"

#include "platform/LaunchAtStartupManager.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Keys from `more` are kept, and "cmd" and "op" are set last so they override any of the same
// name.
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
  // With no notification server on this bus, the notifications control below gives the permission
  // alert and stays off.
  testsupport::PrivateSessionBus bus;  // no notification server on it
  ASSERT_TRUE(bus.start());
  // The French locale and the absence of a stored language make the sheet report the system
  // language, "Français", on first show.
  testsupport::HarnessClient harness(home, {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "LANG=fr_FR.UTF-8",
                                            "LC_ALL=fr_FR.UTF-8", "XDG_CONFIG_DIRS=" + home + "/system-xdg"});
  ASSERT_TRUE(harness.start());

  // Commands sent before "show" must be refused, since no sheet is open yet.
  auto closed = harness.send(set("language", "English"));
  ASSERT_TRUE(closed);
  EXPECT_FALSE(closed->value("ok").toBool()) << "the sheet is not shown";

  auto shown = harness.send(settings("show"));
  ASSERT_TRUE(shown);
  ASSERT_TRUE(shown->value("ok").toBool()) << QJsonDocument(*shown).toJson().toStdString();
  EXPECT_TRUE(shown->value("shown").toBool());
  const QJsonObject sheet = shown->value("sheet").toObject();
  // QJsonObject returns its keys sorted, so the expected list is in alphabetical order, not in the
  // order of the sheet.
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
  // An unknown theme name is rejected with ok=false instead of being stored.
  auto badTheme = harness.send(set("theme", "Neon"));
  ASSERT_TRUE(badTheme);
  EXPECT_FALSE(badTheme->value("ok").toBool());

  auto login = harness.send(set("launchAtStartup", true));
  ASSERT_TRUE(login);
  EXPECT_TRUE(login->value("sheet").toObject().value("launchAtStartup").toBool());
  // cleanPath removes doubled or trailing separators from the build directory, so the Exec line is
  // compared against a normalised program path.
  const QString program = QDir::cleanPath(qEnvironmentVariable("DRAVOLIN_TEST_BUILD_DIR") + "/dravolin");
  EXPECT_TRUE(readAll(home + "/.config/autostart/dravolin.desktop").contains("\nExec=" + program + "\n"))
      << readAll(home + "/.config/autostart/dravolin.desktop").toStdString();

  // Resetting turns the login item off, so the autostart entry is deleted, and the theme returns
  // to "Dark" rather than the "Auto" shown on first display.
  auto reset = harness.send(settings("resetToDefaults"));
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->value("alerts").toArray(), (QJsonArray{"Language Changed", "Language Changed"}));
  EXPECT_EQ(reset->value("sheet").toObject().value("theme").toString(), "Dark");
  EXPECT_FALSE(QFile::exists(home + "/.config/autostart/dravolin.desktop"));

  // Cancel closes the sheet, so the following "save" fails for the same reason as the first "set".
  auto cancel = harness.send(settings("cancel"));
  ASSERT_TRUE(cancel);
  EXPECT_TRUE(cancel->value("ok").toBool());
  EXPECT_FALSE(cancel->value("shown").toBool());
  auto after = harness.send(settings("save"));
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->value("ok").toBool());
  EXPECT_EQ(harness.quit(), 0);
}

// Runs `program` with `arguments` in the home's environment; its exit code.
int runIn(const QString& home, const QString& program, const QStringList& arguments, QString* output = nullptr) {
  // HOME and both XDG config variables point into the temporary home, so the runner reads the
  // autostart entry from there and not from the real user.
  QProcess run;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_CONFIG_DIRS", home + "/system-xdg");
  run.setProcessEnvironment(env);
  run.setProcessChannelMode(QProcess::MergedChannels);
  run.start(program, arguments);
  // A run that does not finish within two minutes reports -1, as does one that ends abnormally at
  // the final line.
  if (!run.waitForFinished(120000)) return -1;
  if (output) *output = QString::fromUtf8(run.readAll());
  return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
}

// A stand-in for the program at `path`: a script that writes its own path to `marker`.
void standIn(const QString& path, const QString& marker) {
  // The script writes "$0", its own path as invoked, so the marker shows exactly which file the
  // runner started.
  testsupport::touch(path, 0, ("#!/bin/sh\nprintf '%s' \"$0\" > '" + marker + "'\n").toUtf8());
  // Owner-only read, write and execute; the runner needs the execute bit to start the script.
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A new user switches the login item on; the session's autostart then starts what the entry
// names. The harness's entry names <build>/dravolin; the start itself is checked with stand-ins at
// paths that need quoting: dex (an XDG autostart runner) for a path with a space, GLib's launcher
// (what GLib-based sessions start autostart entries with) for one with quotes as well.
TEST(SettingsHarness, SessionAutostartStartsTheEnteredProgram) {
  testsupport::TempDir dir;
  const QString home = QString::fromStdString(dir.path());
  testsupport::HarnessClient harness(home, {"XDG_CONFIG_DIRS=" + home + "/system-xdg"});
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.send(settings("show")));
  auto on = harness.send(set("launchAtStartup", true));
  ASSERT_TRUE(on && on->value("ok").toBool());
  // Quitting first makes sure the harness has written the entry and released the home before it is
  // read.
  EXPECT_EQ(harness.quit(), 0);

  const QString entry = home + "/.config/autostart/dravolin.desktop";
  const QString text = readAll(entry);
  const QString program = QDir::cleanPath(qEnvironmentVariable("DRAVOLIN_TEST_BUILD_DIR") + "/dravolin");
  ASSERT_TRUE(text.contains("\nExec=" + program + "\n")) << text.toStdString();

  struct Runner {
    const char* name;
    QStringList command;  // the entry's path follows when `withEntry`
    bool withEntry;
    QString folder;
  };
  // findExecutable returns an empty string when the tool is absent, which the loop below reports
  // as a failure rather than a skip.
  const QString dex = QStandardPaths::findExecutable("dex");
  const QString gio = QStandardPaths::findExecutable("gio");
  // dex with --autostart finds entries in the autostart folders itself, so it needs no path; gio
  // launch is given the entry file. The second folder adds double quotes and an apostrophe to the
  // space.
  const Runner runners[] = {
      {"dex --autostart", {dex, "--autostart"}, false, home + "/My Apps"},
      {"gio launch", {gio, "launch"}, true, home + "/My \"Apps\" it's"},
  };
  for (const Runner& r : runners) {
    SCOPED_TRACE(r.name);
    if (r.command.first().isEmpty()) {
      ADD_FAILURE() << r.name << " is not installed (scripts/setup installs it)";
      continue;
    }
    // The marker is deleted each round, so text left by the previous runner cannot satisfy the
    // wait below.
    const QString marker = home + "/started";
    QFile::remove(marker);
    standIn(r.folder + "/dravolin", marker);
    // Only the Exec line is swapped, to execArgument of the script's path; the rest of the
    // harness-written entry stays as it was.
    QString awkward = text;
    awkward.replace("\nExec=" + program + "\n",
                    "\nExec=" + platform::LaunchAtStartupManager::execArgument(r.folder + "/dravolin") + "\n");
    QFile out(entry);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(awkward.toUtf8());
    out.close();

    QString output;
    QStringList arguments = r.command.mid(1);
    if (r.withEntry) arguments << entry;
    EXPECT_EQ(runIn(home, r.command.first(), arguments, &output), 0) << output.toStdString();
    // The runner may start the program and return before it has run, so this polls up to two
    // minutes for the marker to fill.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !readAll(marker).isEmpty(); }, 120000)) << output.toStdString();
    // If the runner undid the Exec quoting correctly, "$0" equals the unquoted folder path
    // exactly.
    EXPECT_EQ(readAll(marker), r.folder + "/dravolin");
  }
}

}  // namespace
