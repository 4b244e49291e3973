// The login item: an XDG autostart entry for the user, hidden over a system one, and what counts
// as switched on.
#include "QtTestSupport.h"
#include "SettingsTestSupport.h"

#include "platform/LaunchAtStartupManager.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using platform::LaunchAtStartupManager;
using settingstest::ScopedEnv;

namespace {

// A missing or unreadable file reads as an empty string, which lets the assertions treat "no
// entry" and "empty entry" alike.
QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void write(const QString& path, const QString& text) {
  testsupport::touch(path, 0, text.toUtf8());
}

// desktop-file-validate's complaints about the entry (empty when it is content or not installed).
QString validatorComplaints(const QString& path) {
  // Without the validator installed, the check passes with no complaints rather than failing the
  // test.
  const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  if (validator.isEmpty()) return {};
  QProcess run;
  run.start(validator, {path});
  // This waits up to sixty seconds; a hung validator becomes a complaint, so the comparison with
  // an empty string fails.
  if (!run.waitForFinished(60000)) return QStringLiteral("desktop-file-validate did not finish");
  // A zero exit counts as content; otherwise stdout and stderr are joined so the failing assertion
  // prints the reasons.
  return run.exitCode() == 0 ? QString() : QString::fromUtf8(run.readAllStandardOutput() + run.readAllStandardError());
}

class LaunchAtStartupTest : public ::testing::Test {
 protected:
  QString home() const { return QString::fromStdString(tempHome.path()); }
  QString systemEntry() const { return home() + "/system-xdg/autostart/dravolin.desktop"; }
  testsupport::TempHome tempHome;
  // The directory list names a folder with no entry before the one that has it, so systemEntryPath
  // must search the list rather than take its first element. tempHome is declared above, so it
  // exists before home() is used here.
  ScopedEnv systemDirs{"XDG_CONFIG_DIRS", home() + "/elsewhere:" + home() + "/system-xdg"};
};

TEST_F(LaunchAtStartupTest, OnWritesTheEntryAndOffRemovesIt) {
  LaunchAtStartupManager item(QStringLiteral("/usr/bin/dravolin"));
  const QString entry = home() + "/.config/autostart/dravolin.desktop";
  EXPECT_EQ(LaunchAtStartupManager::entryPath(), entry);
  EXPECT_FALSE(item.isEnabled());
  item.setEnabled(true);
  EXPECT_TRUE(item.isEnabled());
  // The whole file is compared byte for byte, so any added key or a change in key order fails
  // here.
  EXPECT_EQ(readAll(entry),
            "[Desktop Entry]\nType=Application\nName=Dravolin\nIcon=dravolin\nExec=/usr/bin/dravolin\n");
  EXPECT_EQ(validatorComplaints(entry), QString());
  // Switching on twice must rewrite the same entry. Listing with QDir::Hidden also catches a
  // leftover dot-named temporary file.
  item.setEnabled(true);  // again: the same entry
  EXPECT_TRUE(item.isEnabled());
  EXPECT_EQ(QDir(home() + "/.config/autostart").entryList(QDir::Files | QDir::Hidden), QStringList{"dravolin.desktop"})
      << "no temporary file left behind";
  item.setEnabled(false);
  EXPECT_FALSE(QFile::exists(entry));
  EXPECT_FALSE(item.isEnabled());
  // Switching off when there is no entry must neither fail nor log anything.
  testsupport::LogCapture log;
  item.setEnabled(false);  // nothing to remove
  EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(LaunchAtStartupTest, OffOverASystemEntryHidesItForThisUser) {
  write(systemEntry(), "[Desktop Entry]\nType=Application\nName=Dravolin\nExec=dravolin\n");
  LaunchAtStartupManager item(QStringLiteral("/usr/bin/dravolin"));
  EXPECT_EQ(LaunchAtStartupManager::systemEntryPath(), systemEntry());
  // A system-wide entry exists, but only the user's own entry decides whether the item is on.
  EXPECT_FALSE(item.isEnabled()) << "only the user's own entry counts";
  // Off cannot delete a system file, so a user entry marked Hidden=true is written to shadow it.
  item.setEnabled(false);
  const QString entry = LaunchAtStartupManager::entryPath();
  ASSERT_TRUE(QFile::exists(entry));
  EXPECT_TRUE(readAll(entry).endsWith("\nHidden=true\n")) << readAll(entry).toStdString();
  EXPECT_EQ(validatorComplaints(entry), QString());
  EXPECT_FALSE(item.isEnabled());
  // On replaces the hiding entry with a plain one, which drops the Hidden key.
  item.setEnabled(true);
  EXPECT_TRUE(item.isEnabled());
  EXPECT_FALSE(readAll(entry).contains("Hidden"));
}

TEST_F(LaunchAtStartupTest, EnabledUnlessHiddenOrSwitchedOffInTheEntry) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
    bool enabled;
  };
  const Case cases[] = {
      {"no entry", nullptr, false},
      {"plain entry", "[Desktop Entry]\nType=Application\nExec=x\n", true},
      {"hidden", "[Desktop Entry]\nType=Application\nHidden=true\nExec=x\n", false},
      {"hidden with spaces", "[Desktop Entry]\nHidden = true\n", false},
      {"not hidden", "[Desktop Entry]\nHidden=false\n", true},
      {"GNOME switch off", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"GNOME switch on", "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
      {"hidden in another group", "[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n", true},
      {"commented out", "[Desktop Entry]\n#Hidden=true\n", true},
  };
  LaunchAtStartupManager item(QStringLiteral("/usr/bin/dravolin"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The item is reused across cases, so the entry is deleted first to keep one case's file out
    // of the next.
    QFile::remove(LaunchAtStartupManager::entryPath());
    if (c.text) write(LaunchAtStartupManager::entryPath(), QString::fromUtf8(c.text));
    EXPECT_EQ(item.isEnabled(), c.enabled);
  }
}

// Example: "/opt/My Apps/dravolin" has a space, so it is wrapped in double quotes. Quote, $,
// backtick and backslash each get two backslashes in the file: one from the Exec quoting, doubled
// again by the string escaping of the key file. A "%" becomes "%%" so it is not read as a field
// code. A path with none of these stays bare.
TEST_F(LaunchAtStartupTest, ExecIsQuotedByTheDesktopEntryRules) {
  struct Case {
    QString path;
    QString exec;
  };
  const Case cases[] = {
      {"/usr/bin/dravolin", "/usr/bin/dravolin"},
      {"/opt/My Apps/dravolin", "\"/opt/My Apps/dravolin\""},
      {"/opt/it's \"here\"/dravolin", "\"/opt/it's \\\\\"here\\\\\"/dravolin\""},
      {"/opt/a$b`c\\d/dravolin", "\"/opt/a\\\\$b\\\\`c\\\\\\\\d/dravolin\""},
      {"/opt/100%/dravolin", "/opt/100%%/dravolin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_EQ(LaunchAtStartupManager::execArgument(c.path), c.exec);
    // Each path also goes through setEnabled, which checks that the written Exec line matches
    // execArgument and still validates.
    LaunchAtStartupManager item(c.path);
    item.setEnabled(true);
    EXPECT_TRUE(readAll(LaunchAtStartupManager::entryPath()).contains("\nExec=" + c.exec + "\n"));
    EXPECT_EQ(validatorComplaints(LaunchAtStartupManager::entryPath()), QString());
  }
}

}  // namespace
