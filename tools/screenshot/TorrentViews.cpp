// The add-torrent sheet over the main window, in each of its states. The sheet's state is fed
// directly (the torrent's files and summary in the view model, the save folder's contents); no
// torrent tool runs.
#include "ScreenshotViews.h"

#include "manager/DownloadManagerViewModel.h"
#include "model/DownloadItem.h"
#include "platform/Paths.h"
#include "torrent/TorrentRecords.h"
#include "ui/main/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <vector>

namespace {

using TorrentFile = manager::DownloadManagerViewModel::TorrentFile;
using TorrentInfo = manager::DownloadManagerViewModel::TorrentInfo;

// Both sizes feed the listed files and the totals; 654,311,424 + 48,210 gives the 654,359,634
// bytes used for info.totalSize and for the existing download item.
constexpr qint64 kMovieSize = 654'311'424;
constexpr qint64 kSubtitleSize = 48'210;

// sheetOver writes this file and cleanUp removes it.
QString torrentPath() { return QDir::homePath() + QStringLiteral("/Sintel.torrent"); }
// A torrent saved under a name that does not end in ".torrent": the add step refuses it.
QString misnamedTorrentPath() { return QDir::homePath() + QStringLiteral("/Sintel.txt"); }

// The files are numbered 1 and 2 under "Sintel/", the same relative paths that prepareDownloads
// recreates for the incomplete and complete views.
std::vector<TorrentFile> twoFiles() {
  return {torrent::listedTorrentFile(1, QStringLiteral("Sintel/Sintel.2010.1080p.mkv"), kMovieSize),
          torrent::listedTorrentFile(2, QStringLiteral("Sintel/Sintel.en.srt"), kSubtitleSize)};
}

// The save folder (~/Downloads) afresh, holding `files` (relative paths); none: no folder at all.
void prepareDownloads(const std::optional<QStringList>& files) {
  const QString folder = platform::Paths::downloads();
  // The folder is removed first, so each view starts from the same state whatever an earlier view
  // left behind.
  QDir(folder).removeRecursively();
  // With nullopt, no folder exists at all; the unknown-space view relies on this.
  if (!files) return;
  // An empty list still creates the folder, leaving it empty.
  QDir().mkpath(folder);
  for (const QString& file : *files) {
    const QString path = folder + QLatin1Char('/') + file;
    // Parent folders are created for nested paths such as "Sintel/Sintel.en.srt".
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    // Every file holds 4096 bytes of 'x', whatever size the listing gives it; if the open fails,
    // the file is skipped without a report.
    if (out.open(QIODevice::WriteOnly)) out.write(QByteArray(4096, 'x'));
  }
}

void cleanUp() {
  QDir(platform::Paths::downloads()).removeRecursively();
  // Both torrent paths are removed, whichever of them was written; removing a file that is absent
  // simply fails.
  for (const QString& path : {torrentPath(), misnamedTorrentPath()}) QFile::remove(path);
}

// The main window with the sheet for `files` (and `info` when the swarm has answered) over it,
// read from a torrent file at `path` (made here, as the add step checks it).
QWidget* sheetOver(shot::Context& c, std::vector<TorrentFile> files, std::optional<TorrentInfo> info = std::nullopt,
                   const QString& path = torrentPath()) {
  QFile torrent(path);
  // A small bencoded dictionary is written; if the open fails, no file is made, and calling close
  // on the unopened file is harmless.
  if (torrent.open(QIODevice::WriteOnly)) torrent.write("d4:infod4:name6:Sintelee");
  torrent.close();
  // Path, files and info are set before showTorrentFiles, so the flag is raised last, after
  // everything the sheet reads is in place.
  return shot::mainWindowWith(c, [&](ui::MainWindow&) {
    c.viewModel.pendingTorrentURL.set(path);
    c.viewModel.currentTorrentFiles.set(std::move(files));
    c.viewModel.currentTorrentInfo.set(std::move(info));
    c.viewModel.showTorrentFiles.set(true);
  });
}

void addTorrentViews(shot::ViewTable& table) {
  // All torrent views share the main window's size.
  const QSize size(1200, 800);
  table.emplace("torrent-sheet",
                shot::View{"the add-torrent sheet for a new torrent of two files, before the swarm answers", size,
                           [](shot::Context& c) {
                             // An empty list gives an existing but empty folder.
                             prepareDownloads(QStringList{});
                             return sheetOver(c, twoFiles());
                           },
                           false, cleanUp});
  table.emplace("torrent-sheet-swarm",
                shot::View{"the add-torrent sheet with the swarm's peers and seeds", size,
                           [](shot::Context& c) {
                             prepareDownloads(QStringList{});
                             TorrentInfo info;
                             info.name = QStringLiteral("Sintel");
                             info.peersCount = 7;
                             info.seedsCount = 5;
                             // The totals match twoFiles: two files whose sizes add up to
                             // 654,359,634 bytes.
                             info.totalSize = kMovieSize + kSubtitleSize;
                             info.filesCount = 2;
                             return sheetOver(c, twoFiles(), info);
                           },
                           false, cleanUp});
  table.emplace("torrent-sheet-incomplete",
                shot::View{"the add-torrent sheet for a torrent whose files lie unfinished in the folder", size,
                           [](shot::Context& c) {
                             // Only the movie is present, alongside a "Sintel.aria2" file at the
                             // folder's top level; the subtitle is missing.
                             prepareDownloads(QStringList{QStringLiteral("Sintel/Sintel.2010.1080p.mkv"),
                                                          QStringLiteral("Sintel.aria2")});
                             return sheetOver(c, twoFiles());
                           },
                           false, cleanUp});
  table.emplace("torrent-sheet-complete",
                shot::View{"the add-torrent sheet for a torrent whose files are complete in the folder", size,
                           [](shot::Context& c) {
                             // Both listed files are present at their listed paths.
                             prepareDownloads(QStringList{QStringLiteral("Sintel/Sintel.2010.1080p.mkv"),
                                                          QStringLiteral("Sintel/Sintel.en.srt")});
                             return sheetOver(c, twoFiles());
                           },
                           false, cleanUp});
  table.emplace("torrent-sheet-existing",
                shot::View{"the add-torrent sheet for a torrent already in the list, paused", size,
                           [](shot::Context& c) {
                             prepareDownloads(QStringList{});
                             // The item's path is torrentPath(), the same path later set as
                             // pendingTorrentURL.
                             auto item = std::make_shared<model::DownloadItem>(
                                 QStringLiteral("Sintel"), torrentPath(), kMovieSize + kSubtitleSize,
                                 model::DownloadItem::FileType::torrent);
                             item->setStatus(model::DownloadItem::Status::paused);
                             // The list is copied, the item is put at its front, and the copy is
                             // set back, so the earlier downloads follow it.
                             auto records = c.viewModel.downloads();
                             records.insert(records.begin(), item);
                             c.viewModel.downloads.set(records);
                             return sheetOver(c, twoFiles());
                           },
                           false, cleanUp});
  table.emplace("torrent-sheet-no-space",
                shot::View{"the add-torrent sheet for files larger than the folder's free space", size,
                           [](shot::Context& c) {
                             prepareDownloads(QStringList{});
                             // The LL suffix keeps the product in 64 bits: 40 × 1024⁴ =
                             // 43,980,465,111,040 bytes, which would overflow int.
                             constexpr qint64 kHuge = 40LL * 1024 * 1024 * 1024 * 1024;
                             return sheetOver(
                                 c, {torrent::listedTorrentFile(1, QStringLiteral("Archive/Full-Archive.tar"), kHuge),
                                     torrent::listedTorrentFile(2, QStringLiteral("Archive/Index.pdf"), 1'250'000)});
                           },
                           false, cleanUp});
  table.emplace("torrent-sheet-unknown-space",
                shot::View{"the add-torrent sheet when the folder's volume does not tell its space", size,
                           [](shot::Context& c) {
                             // nullopt removes the save folder and creates nothing.
                             prepareDownloads(std::nullopt);
                             return sheetOver(c, twoFiles());
                           },
                           false, cleanUp});
  table.emplace("torrent-sheet-refused",
                shot::View{"the add-torrent sheet for a torrent file whose name does not end in .torrent", size,
                           [](shot::Context& c) {
                             prepareDownloads(QStringList{});
                             // No info is given, and the torrent is written to the ".txt" path.
                             return sheetOver(c, twoFiles(), std::nullopt, misnamedTorrentPath());
                           },
                           false, cleanUp});
  table.emplace("torrent-sheet-empty",
                shot::View{"the add-torrent sheet for a torrent whose listing is empty", size,
                           [](shot::Context& c) {
                             prepareDownloads(QStringList{});
                             // An empty listing with no info.
                             return sheetOver(c, {});
                           },
                           false, cleanUp});
}

// A namespace-scope object is constructed with addTorrentViews during static initialization.
const shot::ViewRegistrar registrar(addTorrentViews);

}  // namespace
