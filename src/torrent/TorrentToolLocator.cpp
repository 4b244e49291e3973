/*
 * Finds the torrent tool on disk. fileState classifies a path through stat; findOnSearchPath walks
 * the search path with it; findBundledExecutable tries the libexec link beside the program, then
 * aria2c on the search path; launchTool tries the stored path, then the fixed system locations,
 * then the search path, and marks any result other than the stored path so the caller stores it.
 */
#include "torrent/TorrentToolLocator.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace torrent {
namespace {

using platform::dlog;

enum class FileState { missing, notExecutable, executable };

// A regular file (through links) with any of the three execute bits.
FileState fileState(const QString& path) {
  // stat follows links, so a link to an executable regular file counts as executable; an empty
  // path is missing without a call.
  struct stat st {};
  if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return FileState::missing;
  // Mode 0100644 (regular, no execute bit) gives notExecutable; a directory is notExecutable
  // whatever its bits.
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0) return FileState::notExecutable;
  return FileState::executable;
}

}  // namespace

ToolSearch ToolSearch::current() {
  // An unset PATH gives an empty search path, which findOnSearchPath turns into no candidates.
  return {QCoreApplication::applicationDirPath(), qEnvironmentVariable("PATH")};
}

std::optional<QString> findOnSearchPath(const QString& command, const QString& searchPath) {
  // "/usr/bin::bin" splits into "/usr/bin", "" and "bin"; only "/usr/bin" is tried.
  for (const QString& dir : searchPath.split(QLatin1Char(':'))) {
    if (!QDir::isAbsolutePath(dir)) continue;
    // "/usr/bin/" + "/" + "aria2c" cleans to "/usr/bin/aria2c".
    const QString candidate = QDir::cleanPath(dir + QLatin1Char('/') + command);
    if (fileState(candidate) == FileState::executable) return candidate;
  }
  return std::nullopt;
}

std::optional<QString> findBundledExecutable(const QString& name, const ToolSearch& search) {
  // Beside the program: the installed link.
  if (search.programDir.isEmpty()) {
    dlog(QStringLiteral("❌ ") + name + QStringLiteral(" not found in bundle"));
  } else {
    // programDir "/usr/bin" gives "/usr/libexec/dravolin/<name>".
    const QString path =
        QDir::cleanPath(search.programDir + QStringLiteral("/../libexec/dravolin/") + name);
    // Only an executable link returns; a missing or non-executable one falls through to the PATH
    // search, which looks for aria2c whatever `name` was.
    switch (fileState(path)) {
      case FileState::missing:
        dlog(QStringLiteral("❌ ") + name + QStringLiteral(" file not found at: ") + path);
        break;
      case FileState::notExecutable:
        dlog(QStringLiteral("🔍 Found ") + name + QStringLiteral(" in bundle at: ") + path);
        dlog(QStringLiteral("⚠️ ") + name + QStringLiteral(" is not executable"));
        break;
      case FileState::executable:
        dlog(QStringLiteral("🔍 Found ") + name + QStringLiteral(" in bundle at: ") + path);
        dlog(QStringLiteral("✅ ") + name + QStringLiteral(" is executable"));
        return path;
    }
  }
  // Then the tool's own command on PATH.
  const QString command = QString::fromLatin1(kToolCommand);
  if (auto path = findOnSearchPath(command, search.searchPath)) {
    dlog(QStringLiteral("🔍 Found ") + command + QStringLiteral(" in PATH at: ") + *path);
    return path;
  }
  dlog(QStringLiteral("❌ ") + command + QStringLiteral(" not found in PATH"));
  return std::nullopt;
}

const QStringList& systemToolLocations() {
  static const QStringList locations{QStringLiteral("/opt/homebrew/bin/Dravolin"),
                                     QStringLiteral("/usr/local/bin/Dravolin"), QStringLiteral("/usr/bin/Dravolin")};
  return locations;
}

std::optional<LaunchTool> launchTool(const QString& dravolinPath, const QString& searchPath) {
  // The stored path is taken on existence alone, with no execute check, and is not marked for
  // storing.
  if (!dravolinPath.isEmpty() && QFileInfo::exists(dravolinPath)) return LaunchTool{dravolinPath, false};
  dlog(QStringLiteral("❌ Dravolin not found at: ") + dravolinPath);
  // The first existing location wins, in list order, and is marked to replace the stored path.
  for (const QString& location : systemToolLocations()) {
    if (QFileInfo::exists(location)) {
      dlog(QStringLiteral("✅ Found Dravolin at system location: ") + location);
      return LaunchTool{location, true};
    }
  }
  if (auto path = findOnSearchPath(QString::fromLatin1(kToolCommand), searchPath)) {
    dlog(QStringLiteral("✅ Found Dravolin in PATH at: ") + *path);
    return LaunchTool{*path, true};
  }
  dlog(QStringLiteral("❌ Dravolin not found in any location"));
  return std::nullopt;
}

}  // namespace torrent
