#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace torrent {

// Where the torrent tool is looked for. The tool is Debian's aria2c: the install puts a link named
// "Dravolin" to it at libexec/dravolin/ under the install prefix (so its processes bear that name),
// and aria2c on PATH serves where there is no such link (a program run from the build tree).
struct ToolSearch {
  QString programDir;  // the running program's own folder
  QString searchPath;  // the PATH to search, folders separated by ":"

  // The running program's folder and this process's PATH.
  static ToolSearch current();
};

// The tool's command name on PATH.
inline constexpr char kToolCommand[] = "aria2c";

// The tool `name` beside the program ("../libexec/dravolin/<name>" from the program's folder) when
// it is executable, else aria2c from the absolute folders of the search path; nothing when
// neither exists. Each step is logged.
std::optional<QString> findBundledExecutable(const QString& name, const ToolSearch& search);

// The system locations that a launch tries, in order, when the stored tool path is gone.
const QStringList& systemToolLocations();

// The tool a launch runs: `dravolinPath` when a file exists there; else the first system location
// that exists; else aria2c from the search path. Nothing when none is found (logged).
struct LaunchTool {
  QString path;
  bool replacesSetting = false;  // not the stored path: the launch stores this one
};
std::optional<LaunchTool> launchTool(const QString& dravolinPath, const QString& searchPath);

// The first executable `command` in the absolute folders of `searchPath` (relative entries, the
// empty one included, would name the working folder and are skipped).
std::optional<QString> findOnSearchPath(const QString& command, const QString& searchPath);

}  // namespace torrent
