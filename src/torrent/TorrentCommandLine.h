#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace torrent {

// What one download run of the torrent tool is given, from its record.
struct TorrentLaunchRequest {
  QString torrentPath;  // the record's url: the torrent file
  QString savePath;     // the record's folder, possibly beginning with "~"
  QString fileName;
  std::optional<std::vector<qint64>> selectedFileIndices;  // none: every file
  bool redownload = false;  // an explicit re-download: existing files may be written over
};

// The paths of one launch: S, the save folder with "~" expanded, and D, the folder handed to the
// tool: S, or the sub-folder of S named after the file when the name contains "_" (never a path
// outside S: such a name leaves D at S).
struct TorrentLaunchPaths {
  QString saveFolder;
  QString downloadFolder;
  bool usesSubfolder = false;
};
TorrentLaunchPaths torrentLaunchPaths(const QString& savePath, const QString& fileName);

// The run itself: the program, its separate arguments (no shell ever reads them) and its
// environment.
struct TorrentCommand {
  QString program;
  QStringList arguments;
  QProcessEnvironment environment;
  TorrentLaunchPaths paths;
};

// The fixed arguments for the request's folders and name, then "--select-file=" with the selected
// file numbers joined by "," (only when there are some), then the torrent file's path. `configDir`
// is the tool folder.
TorrentCommand torrentCommand(const QString& program, const TorrentLaunchRequest& request, const QString& configDir,
                              const QProcessEnvironment& base = QProcessEnvironment::systemEnvironment());

// "--select-file=2,5", or nothing for no selection.
std::optional<QString> selectFileArgument(const std::optional<std::vector<qint64>>& indices);

// The torrent file's path as the tool gets it: relative paths are made absolute against the
// working folder.
QString absoluteTorrentPath(const QString& path);

// The program's own environment with the tool's locale and PATH set.
QProcessEnvironment torrentEnvironment(QProcessEnvironment base);
inline constexpr char kToolSearchPath[] = "/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin";

}  // namespace torrent
