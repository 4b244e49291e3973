/*
 * Manages the user's XDG autostart entry. Enabling writes a desktop entry whose Exec runs the
 * program. Disabling either writes a Hidden=true entry that masks a system entry of the same name,
 * or removes the user's file. isEnabled reads the user's file back and honours Hidden and
 * X-GNOME-Autostart-enabled. Entries are written through writeFileAtomically after creating their
 * folder, and failures are only logged.
 */
#include "platform/LaunchAtStartupManager.h"

#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace platform {
namespace {

const QString kEntryName = QStringLiteral("dravolin.desktop");

// Characters that make an Exec argument need quotes.
bool isReserved(QChar c) {
  // Space, tab, newline, quotes, backslash and shell metacharacters: any one of them sends the
  // whole path into double quotes.
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  return reserved.contains(c);
}

// The value of `key` in the [Desktop Entry] group of `text` (the last one wins); empty when absent.
QString entryValue(const QString& text, const QString& key) {
  // Later matches overwrite earlier ones, and keys in other groups are skipped because inEntry
  // turns off at their header.
  QString value;
  bool inEntry = false;
  for (const QString& raw : text.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inEntry = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inEntry || line.startsWith(QLatin1Char('#'))) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // eq <= 0 skips lines without "=" and lines that begin with it; a localized key such as
    // Hidden[de] does not match Hidden.
    if (eq <= 0 || line.left(eq).trimmed() != key) continue;
    value = line.mid(eq + 1).trimmed();
  }
  return value;
}

void logFailure(bool enabling, const QString& error) {
  dlog(QStringLiteral("Failed to ") + (enabling ? QStringLiteral("enable") : QStringLiteral("disable")) +
       QStringLiteral(" launch at startup: ") + error);
}

// Writes `text` to the user's entry at once and whole; the reason on failure.
std::optional<QString> writeEntry(const QString& text) {
  const QString path = LaunchAtStartupManager::entryPath();
  const QString folder = QFileInfo(path).absolutePath();
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(folder)) return QStringLiteral("cannot create the folder ") + folder;
  QString error;
  if (!writeFileAtomically(path, text.toUtf8(), &error)) return error;
  return std::nullopt;
}

}  // namespace

LaunchAtStartupManager::LaunchAtStartupManager(QString program) : program_(std::move(program)) {}

QString LaunchAtStartupManager::program() const {
  // Without a given path, the running executable's own path is used.
  return program_.isEmpty() ? QCoreApplication::applicationFilePath() : program_;
}

QString LaunchAtStartupManager::entryPath() {
  return Paths::configHome() + QStringLiteral("/autostart/") + kEntryName;
}

QString LaunchAtStartupManager::systemEntryPath() {
  // A colon-separated list as in the XDG base-directory rules; relative entries are skipped, and
  // the first folder holding the file wins.
  QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
  if (dirs.isEmpty()) dirs = QStringLiteral("/etc/xdg");
  for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    if (!QDir::isAbsolutePath(dir)) continue;
    const QString path = QDir::cleanPath(dir) + QStringLiteral("/autostart/") + kEntryName;
    if (QFileInfo(path).isFile()) return path;
  }
  return {};
}

QString LaunchAtStartupManager::execArgument(const QString& path) {
  QString argument = path;
  // A path such as /opt/my app/run becomes "/opt/my app/run"; a path without reserved characters
  // stays bare.
  if (std::any_of(path.begin(), path.end(), isReserved)) {
    QString quoted = QStringLiteral("\"");
    for (QChar c : path) {
      // Inside double quotes only these four characters keep a meaning, so each gets a backslash.
      if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
        quoted += QLatin1Char('\\');
      }
      quoted += c;
    }
    argument = quoted + QLatin1Char('"');
  }
  // The value's own escapes come on top of the argument's quoting; "%" is never a field code.
  QString value;
  // For a\b the quoting gives "a\\b", and these value escapes then make "a\\\\b"; /tmp/50%/app
  // stays unquoted and becomes /tmp/50%%/app.
  for (QChar c : argument) {
    switch (c.unicode()) {
      case '\\': value += QStringLiteral("\\\\"); break;
      case '\n': value += QStringLiteral("\\n"); break;
      case '\t': value += QStringLiteral("\\t"); break;
      case '\r': value += QStringLiteral("\\r"); break;
      case '%': value += QStringLiteral("%%"); break;
      default: value += c;
    }
  }
  return value;
}

QString LaunchAtStartupManager::entryText(const QString& program, bool hidden) {
  QString text = QStringLiteral(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Dravolin\n"
      "Icon=dravolin\n"
      "Exec=");
  text += execArgument(program) + QLatin1Char('\n');
  // Hidden=true makes the desktop treat the entry as deleted, which for a user entry also masks a
  // system entry of the same name.
  if (hidden) text += QStringLiteral("Hidden=true\n");
  return text;
}

bool LaunchAtStartupManager::isEnabled() const {
  QFile file(entryPath());
  if (!file.open(QIODevice::ReadOnly)) return false;
  // At most 1 MiB is read; a missing or unreadable file counts as off.
  const QString text = QString::fromUtf8(file.read(1 << 20));
  // Either key switched off disables the entry; missing keys leave it on.
  return entryValue(text, QStringLiteral("Hidden")) != QLatin1String("true") &&
         entryValue(text, QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false");
}

void LaunchAtStartupManager::setEnabled(bool enabled) {
  if (enabled) {
    // An existing user entry is replaced whole, which also drops an earlier Hidden=true.
    if (auto error = writeEntry(entryText(program()))) logFailure(true, *error);
    return;
  }
  // A system entry of the same name would still start the program: hide it for this user.
  if (!systemEntryPath().isEmpty()) {
    if (auto error = writeEntry(entryText(program(), true))) logFailure(false, *error);
    return;
  }
  QFile file(entryPath());
  // A dangling link fails exists but is still removed; when there is neither a file nor a link,
  // nothing is done or logged.
  if (!QFileInfo::exists(entryPath()) && !QFileInfo(entryPath()).isSymLink()) return;
  if (!file.remove()) logFailure(false, file.errorString());
}

}  // namespace platform
