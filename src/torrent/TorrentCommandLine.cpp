/*
 * Turns one download request into the torrent tool's run: its folders, its argument list and its
 * environment. TorrentCommand assembles the others, and absoluteTorrentPath is the only one that
 * looks at the working folder.
 */
#include "torrent/TorrentCommandLine.h"

#include "platform/Paths.h"
#include "torrent/TorrentPerformanceOptimizer.h"

#include <QFileInfo>

namespace torrent {

QString absoluteTorrentPath(const QString& path) {
  // Empty and absolute paths stay as they are. For example, a/b.torrent with the working folder
  // /home/u becomes /home/u/a/b.torrent.
  if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return path;
  return QFileInfo(path).absoluteFilePath();
}

TorrentLaunchPaths torrentLaunchPaths(const QString& savePath, const QString& fileName) {
  TorrentLaunchPaths paths;
  paths.saveFolder = platform::Paths::expandTilde(savePath);
  paths.downloadFolder = paths.saveFolder;
  // For example, the name my_show gives the folder S/my_show. joinInside gives nothing for a name
  // that would leave S, and then the tool gets S itself.
  if (fileName.contains(QLatin1Char('_'))) {
    if (auto sub = platform::Paths::joinInside(paths.saveFolder, fileName)) {
      paths.downloadFolder = *sub;
      paths.usesSubfolder = true;
    }
  }
  return paths;
}

std::optional<QString> selectFileArgument(const std::optional<std::vector<qint64>>& indices) {
  // An empty selection counts the same as none, so the tool gets every file. For example, {2, 5}
  // gives --select-file=2,5.
  if (!indices || indices->empty()) return std::nullopt;
  QStringList numbers;
  for (qint64 index : *indices) numbers << QString::number(index);
  return QStringLiteral("--select-file=") + numbers.join(QLatin1Char(','));
}

QProcessEnvironment torrentEnvironment(QProcessEnvironment base) {
  // The C locale makes the tool print its messages untranslated, the form that the error rules
  // match.
  base.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  base.insert(QStringLiteral("LANG"), QStringLiteral("C"));
  // PATH is replaced, not extended, so the tool's helpers are searched only in these folders.
  base.insert(QStringLiteral("PATH"), QString::fromLatin1(kToolSearchPath));
  return base;
}

TorrentCommand torrentCommand(const QString& program, const TorrentLaunchRequest& request, const QString& configDir,
                              const QProcessEnvironment& base) {
  TorrentCommand command;
  command.program = program;
  command.paths = torrentLaunchPaths(request.savePath, request.fileName);
  command.arguments = TorrentPerformanceOptimizer::optimizedArguments(command.paths.downloadFolder, configDir,
                                                                      request.fileName, request.redownload);
  if (auto select = selectFileArgument(request.selectedFileIndices)) command.arguments << *select;
  // The path goes last and always begins with "/", so the tool never reads it as an option.
  command.arguments << absoluteTorrentPath(request.torrentPath);
  command.environment = torrentEnvironment(base);
  return command;
}

}  // namespace torrent
