#pragma once

#include <QString>
#include <QStringList>

namespace torrent {

// The torrent tool's fixed command line for one download run. No stored fields: only the two
// static operations are used.
class TorrentPerformanceOptimizer {
 public:
  // The tool folder (the program's data folder, $XDG_DATA_HOME/Dravolin), created with mode 0755
  // whenever asked for; a creation failure is logged and the path is still returned.
  static QString applicationSupportDirectory();

  // The 78 fixed arguments in their order. `downloadDir` is the value of "--dir=", `outputName` the
  // value of "--out=", and `configDir` the folder of the second DHT-file and session arguments.
  // The tool overwrites existing files only for an explicit re-download (`redownload`); otherwise
  // it refuses to start over files of the torrent that it did not write itself.
  static QStringList optimizedArguments(const QString& downloadDir, const QString& configDir, const QString& outputName,
                                        bool redownload = false);

  // The number of fixed arguments.
  static constexpr int kArgumentCount = 78;
};

}  // namespace torrent
