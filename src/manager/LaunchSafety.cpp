/*
 * Decides whether a downloaded file might run when opened, trying cheap signs first. It checks for
 * a known runnable suffix. For an existing regular file, it then checks for any execute permission
 * bit and for a "#!" start. Last comes the MIME type that Qt's database guesses, matched by
 * inheritance against a fixed list. Any one sign is enough.
 */
#include "manager/LaunchSafety.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

namespace manager::LaunchSafety {
namespace {

// Types whose default handler may run the file rather than show it.
const char* const kLaunchableTypes[] = {
    "application/x-executable",     "application/x-pie-executable", "application/x-sharedlib",
    "application/x-shellscript",    "application/x-csh",            "application/x-shar",
    "application/x-desktop",        "application/vnd.appimage",     "application/x-iso9660-appimage",
    "application/x-ms-dos-executable", "application/x-msdownload",  "application/x-msi",
    "application/x-ms-shortcut",    "application/x-java-archive",   "application/x-python-bytecode",
    "text/x-python",                "text/x-python3",               "application/x-perl",
    "application/x-ruby",           "application/x-php",            "text/x-lua",
    "text/tcl",                     "text/vbscript",
};

// Names that run when opened, whatever the content looks like.
const char* const kLaunchableSuffixes[] = {
    "sh",  "bash", "zsh", "csh", "ksh", "fish", "command", "py",  "pyw", "pyc", "pl",  "rb",
    "php", "lua",  "tcl", "run", "bin", "appimage", "desktop", "exe", "msi", "bat", "cmd", "com",
    "scr", "lnk",  "jar", "vbs", "ps1", "out", "elf",
};

// Only the text after the last dot counts, lower-cased, so "setup.tar.SH" gives "sh" and matches.
// A name without a dot never matches, and a trailing dot gives an empty suffix that matches
// nothing.
bool hasLaunchableSuffix(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return false;
  const QString suffix = fileName.mid(dot + 1).toLower();
  for (const char* s : kLaunchableSuffixes) {
    if (suffix == QLatin1String(s)) return true;
  }
  return false;
}

// A file that cannot be opened counts as not starting with "#!". A file shorter than two bytes
// reads back fewer bytes, so it never matches.
bool startsWithInterpreterLine(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  return file.read(2) == "#!";
}

}  // namespace

bool isLaunchable(const QString& path) {
  const QFileInfo info(path);
  if (hasLaunchableSuffix(info.fileName())) return true;
  // Permissions and content are only checked for a regular file; a folder or a missing path falls
  // through to the type check by name alone.
  if (info.isFile()) {
    const auto exec = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther | QFileDevice::ExeUser;
    if (info.permissions() & exec) return true;
    if (startsWithInterpreterLine(path)) return true;
  }
  // By name and, for an existing file, by content.
  const QMimeType mime = QMimeDatabase().mimeTypeForFile(info);
  // inherits also matches derived types, so a type whose ancestry includes a listed type counts
  // too.
  for (const char* type : kLaunchableTypes) {
    if (mime.inherits(QLatin1String(type))) return true;
  }
  return false;
}

}  // namespace manager::LaunchSafety
