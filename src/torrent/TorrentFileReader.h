#pragma once

#include "manager/DownloadManagerViewModel.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QProcess;

namespace platform {
class ChildProcesses;
class Clock;
}

namespace torrent {

// Reads torrent files before they are added, one after the other: the tool's file listing fills
// the view model's `currentTorrentFiles` and opens the add-torrent sheet (`showTorrentFiles`), then
// a short swarm probe fills `currentTorrentInfo`. The next file is read once the sheet of the one
// before has closed; a result for a file no longer on show is dropped. Both runs are children of
// the registry, read asynchronously. Main thread.
class TorrentFileReader : public QObject {
  Q_OBJECT
 public:
  using TorrentFile = manager::DownloadManagerViewModel::TorrentFile;
  using ToolLookup = std::function<std::optional<QString>()>;

  // How long the probe may run before it is asked to end (on the platform clock).
  static constexpr int64_t kProbeMs = 3000;
  // Output kept of one run; the rest is not read.
  static constexpr qsizetype kMaxOutputBytes = 16 * 1024 * 1024;

  TorrentFileReader(manager::DownloadManagerViewModel& viewModel, platform::ChildProcesses& children,
                    platform::Clock& clock, ToolLookup tool, QObject* parent = nullptr);
  ~TorrentFileReader() override;

  // Adds the files to the queue; the first is read at once when nothing is read or on show.
  void read(const QStringList& paths);
  // Files behind the one read or on show.
  size_t waiting() const { return queue_.size(); }
  // The file read or on show (empty: none).
  const QString& current() const { return current_; }

  // The tool's arguments: the listing (the user's configuration of the tool left out), the probe.
  static QStringList listingArguments(const QString& torrentPath);
  static QStringList probeArguments(const QString& torrentPath);
  // The file table of a listing: entries after the "idx|path/length" header, each completed by
  // its size line; nothing without the header.
  static std::vector<TorrentFile> parseFileTable(const QString& output);
  // Peers and seeds from the probe's readout lines ("CN:", "SD:"); the last line that gives one
  // wins; 0 when none does.
  struct SwarmCounts {
    qint64 peers = 0;
    qint64 seeds = 0;
  };
  static SwarmCounts parseSwarmCounts(const QString& output);

 private:
  struct Run;
  void next();
  void viewModelChanged();
  void startListing();
  void listingEnded(uint64_t generation, const QByteArray& output);
  void startProbe(uint64_t generation, const QString& path);
  void probeEnded(uint64_t generation, const QByteArray& output);
  void applyTorrentInfo(qint64 peers, qint64 seeds);
  // Starts the tool with `arguments`; `ended` gets its standard output once it has exited.
  QProcess* startRun(const QString& program, const QStringList& arguments, const QStringList& environment,
                     std::function<void(const QByteArray&)> ended, QString* error);

  manager::DownloadManagerViewModel& viewModel_;
  platform::ChildProcesses& children_;
  platform::Clock& clock_;
  ToolLookup tool_;
  std::deque<QString> queue_;
  QString current_;
  uint64_t generation_ = 0;  // counts files taken from the queue; results carry theirs
  bool onShow_ = false;      // the current file's sheet is (or is to be) on screen
};

}  // namespace torrent
