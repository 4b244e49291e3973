#pragma once

#include "manager/DownloadManagerViewModel.h"
#include "model/DownloadItem.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace torrent {

// The add-torrent sheet's state and operations, without widgets: the overlay draws it and the
// harness drives it. One object per presentation: made when the view model's `showTorrentFiles`
// turns true, told `appear()` once, and done after `dismiss()` (which sets the flag back to false).
// It reads the torrent on show (`pendingTorrentURL`, `currentTorrentFiles`, `currentTorrentInfo`)
// from the view model and writes the selection back there. Main thread.
class TorrentFilesSheet : public QObject {
  Q_OBJECT
 public:
  using TorrentFile = manager::DownloadManagerViewModel::TorrentFile;
  using TorrentInfo = manager::DownloadManagerViewModel::TorrentInfo;

  // What the download list and the save folder already hold for this torrent.
  struct TorrentStatus {
    enum class Kind { complete, incomplete, existingDownload, newTorrent };
    Kind kind = Kind::newTorrent;
    qint64 size = 0;        // complete: the matching files' summed size
    qint64 downloaded = 0;  // incomplete: both carry the matching files' summed size
    qint64 total = 0;
    model::DownloadItemPtr item;  // existingDownload: the download of this torrent into this folder

    // "new", "incomplete", "complete" or "existingDownload".
    QString name() const;
  };

  // The user's choice, as the button row hands it over.
  struct TorrentAction {
    enum class Kind { resume, start, add, redownload };
    Kind kind = Kind::start;
    model::DownloadItemPtr item;  // resume: the existing download
    bool isResume = false;        // start: the folder holds unfinished files of this torrent
  };

  // The main button of the button row for a status.
  struct MainButton {
    QString label;   // "Add", "Resume" or "Re-download"
    QString symbol;  // "plus.circle.fill", "play.fill" or "arrow.clockwise"
    TorrentAction action;
    bool enabled = true;
  };

  // The swarm's health badge by peers + seeds.
  enum class HealthColour { red, orange, yellow, green };
  struct HealthLevel {
    QString label;  // "Poor", "Fair", "Good", "Excellent"
    HealthColour colour;
    QString symbol;
  };

  // The capacities of the volume that holds a folder, in bytes; nothing when they cannot be read.
  struct VolumeCapacity {
    qint64 available = 0;
    qint64 total = 0;
  };
  using VolumeQuery = std::function<std::optional<VolumeCapacity>(const QString& folder)>;
  // The file system's answer for the folder (nothing for a folder that does not exist or a volume
  // that does not answer).
  static VolumeQuery systemVolumeQuery();

  explicit TorrentFilesSheet(manager::DownloadManagerViewModel& viewModel, VolumeQuery volumeQuery = systemVolumeQuery(),
                             QObject* parent = nullptr);
  ~TorrentFilesSheet() override;

  // ---- State ------------------------------------------------------------------------------
  // The target folder, "~" kept as typed ("~/Downloads" at first).
  const QString& savePath() const { return savePath_; }
  // A new folder (Browse): then the status and the disk figures are worked out again. The same
  // folder again changes nothing.
  void setSavePath(const QString& path);
  const TorrentStatus& torrentStatus() const { return torrentStatus_; }
  bool startDownloadingWhenAdded() const { return startDownloadingWhenAdded_; }
  void setStartDownloadingWhenAdded(bool on);
  // Held for the sheet's life only.
  bool dontShowDialogAgain() const { return dontShowDialogAgain_; }
  void setDontShowDialogAgain(bool on);
  // The volume's capacities as last read; nothing: unknown ("Unknown" is shown and the space test
  // is skipped).
  std::optional<qint64> availableDiskSpace() const { return availableDiskSpace_; }
  std::optional<qint64> totalDiskSpace() const { return totalDiskSpace_; }
  bool isDismissed() const { return dismissed_; }

  // ---- The torrent on show (the view model's) ---------------------------------------------
  QString torrentPath() const;
  const std::vector<TorrentFile>& files() const;
  // The summary when it has arrived, else the stand-by summary made from the path and the files.
  TorrentInfo displayedInfo() const;
  bool hasSummary() const;

  // ---- Derived values (follow the view model's files and summary) -------------------------
  qint64 selectedCount() const;
  qint64 selectedSize() const;
  // The summary's total when above 0, else the listed files' total, else 1,048,576.
  qint64 totalSize() const;
  // The free share of the volume in percent; 0 when the total is unknown or not above 0.
  double diskSpacePercentage() const;
  bool hasSelectedFiles() const { return selectedCount() != 0; }
  // The selected bytes fit strictly within the available space; true when the space is unknown.
  bool hasEnoughSpace() const;
  bool isComplete() const { return torrentStatus_.kind == TorrentStatus::Kind::complete; }
  // Off, whatever the choices, for a torrent file that the add step refuses.
  MainButton mainButton() const;
  // Why the add step refuses the torrent file, in words for the user, as read when the sheet
  // appeared; nothing when it takes it.
  const std::optional<QString>& refusal() const { return refusal_; }
  HealthLevel health() const;

  // ---- Selection (written back into the view model's list) --------------------------------
  // Ticks or unticks the file with `id` (a row of the table) or with the tool's `index`. False
  // when there is no such file.
  bool setFileSelected(const QUuid& id, bool selected);
  bool setFileSelectedByIndex(qint64 index, bool selected);
  bool toggleFile(const QUuid& id);
  // The header's box: every file on or off.
  void setAllSelected(bool selected);

  // ---- Operations -------------------------------------------------------------------------
  // The sheet came on screen: whether the add step takes the file, status, disk figures, and for
  // a new torrent every file ticked.
  void appear();
  // The download list's matching download wins; else the save folder's files decide.
  void detectTorrentStatus();
  void updateDiskSpace();
  // Carries out the action, then dismisses the sheet.
  void handleAction(const TorrentAction& action);
  // The main button (Ctrl+Return): acts only while it is enabled. Whether it acted.
  bool pressMainButton();
  // Cancel (Esc): dismisses and leaves the torrent's state in the view model as it is.
  void cancel();
  // Closes the sheet: `showTorrentFiles` becomes false. Once; later calls do nothing.
  void dismiss();

  // ---- Pure tables ------------------------------------------------------------------------
  // What the save folder holds of the torrent: `complete`, `incomplete` or `newTorrent`, never
  // `existingDownload`. Entries whose names contain the torrent's base name count, except marker
  // files (".aria2", ".Dravolin") and torrent files; an entry with a marker beside it is
  // unfinished. Reads only the file system.
  static TorrentStatus checkTorrentFiles(const QString& torrentPath, const QString& saveFolder);
  static MainButton mainButtonFor(const TorrentStatus& status, bool hasSelectedFiles, bool hasEnoughSpace);
  static HealthLevel healthLevel(qint64 peersCount, qint64 seedsCount);
  static double diskSpacePercentage(std::optional<qint64> available, std::optional<qint64> total);
  // The summary shown while the probe has not answered.
  static TorrentInfo standByInfo(const QString& torrentPath, const std::vector<TorrentFile>& files, qint64 totalSize);

 signals:
  // Any state of the sheet or the torrent on show changed.
  void changed();
  // The sheet closed (cancel, an action, or `dismiss`).
  void dismissed();

 private:
  manager::DownloadManagerViewModel& viewModel_;
  VolumeQuery volumeQuery_;
  QString savePath_ = QStringLiteral("~/Downloads");
  TorrentStatus torrentStatus_;
  bool startDownloadingWhenAdded_ = true;
  bool dontShowDialogAgain_ = false;
  std::optional<qint64> availableDiskSpace_;
  std::optional<qint64> totalDiskSpace_;
  std::optional<QString> refusal_;  // the add step's reason to refuse the torrent file
  bool dismissed_ = false;
};

}  // namespace torrent
