#pragma once

#include "manager/ManagerServices.h"
#include "manager/Published.h"
#include "model/AppSettings.h"
#include "model/DownloadItem.h"
#include "model/Settings.h"
#include "model/YtdownQuality.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QStringList>
#include <QUuid>
#include <QByteArrayView>
#include <QVariant>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class Clock;
class Timer;
}

namespace model {
class StorageManager;
}

namespace manager {

class FileOpener;

// The one central object of the download manager: the list of downloads, the settings and every
// piece of state that the windows show, with the operations that start, pause, resume, stop,
// restart and delete downloads. Lives on the main thread and owns no widgets.
//
// Published properties notify through `changed()` (the whole view model) on every assignment;
// `downloadsChanged()` also fires when the list itself is replaced.
class DownloadManagerViewModel : public QObject {
  Q_OBJECT
 public:
  enum class DialogType { fileAlreadyDownloaded, downloadAlreadyExists, downloadAlreadyExistsComplete };
  enum class FileAction { download, resume, redownload, redownloadNewName, skip, cancel, useExisting };
  enum class ExistingFileState { complete, incomplete, notFound };

  struct UnifiedDialogInfo {
    DialogType type;
    QString fileName;
    std::optional<QString> fileSize;
    model::DownloadItemPtr item;
  };
  struct SpeedTrackerEntry {
    qint64 lastSize = 0;
    QDateTime lastTime;
    std::vector<double> speedSamples;
  };
  // The torrent being added: its summary and its files, as the torrent tool lists them. Plain
  // values identified by `id` alone; every value made (also one read from JSON) gets a new id.
  struct TorrentInfo {
    QUuid id = QUuid::createUuid();
    QString name;  // the torrent file's name without its extension
    qint64 peersCount = 0;
    qint64 seedsCount = 0;
    qint64 totalSize = 0;  // bytes of every listed file, selected or not
    qint64 filesCount = 0;
    qint64 dhtNodes = 0;
    QStringList announceList;
    QString comment;
    std::optional<QDateTime> creationDate;
  };
  struct TorrentFile {
    enum class TorrentFilePriority { skip, low, normal, high };
    QUuid id = QUuid::createUuid();
    qint64 index = 0;  // the tool's number for the file, counted from 1
    QString name;      // the file's path inside the torrent
    qint64 size = 0;
    bool isSelected = true;
    QString path;
    double downloadProgress = 0;
    TorrentFilePriority priority = TorrentFilePriority::normal;
  };
  using TorrentFilePriority = TorrentFile::TorrentFilePriority;
  // The "Incomplete Download Found" question: a file of the record's name exists but is smaller
  // than the download. The answers, in the order of `buttons`.
  enum class IncompleteAnswer { resume, startOver, newName, cancel };
  struct IncompleteDownloadQuestion {
    QString message;          // "Incomplete Download Found"
    QString informativeText;  // "The file '<name>' exists but is incomplete (<size> downloaded). Would you like to resume?"
    QStringList buttons;      // "Resume", "Start Over", "Download with New Name", "Cancel"
    model::DownloadItemPtr item;
  };

  explicit DownloadManagerViewModel(QObject* parent = nullptr);
  ~DownloadManagerViewModel() override;

  // Reports the changes of every record in the list (and of records since removed from it).
  model::RecordWatch& recordWatch() const { return *recordWatch_; }
  // Goes up whenever the list, or the status or file type of a record in it, changes: counts of
  // the list by them stay valid while it stays the same.
  quint64 countsRevision() const { return listRevision_ + recordWatch_->countsRevision(); }

  // ---- Published state -------------------------------------------------------------------
  Published<model::DownloadList> downloads{[this] { notifyDownloads(); }};
  Published<bool> showAddDownload{notifier(), false};
  Published<bool> showYouTubeDownload{notifier(), false};
  Published<bool> showSettings{notifier(), false};
  Published<model::DownloadItemPtr> selectedDownload{notifier()};
  Published<QString> searchText{notifier()};
  Published<std::optional<TorrentInfo>> currentTorrentInfo{notifier()};
  Published<QString> selectedCategory{notifier(), QStringLiteral("all")};
  Published<double> downloadSpeed{notifier(), 0.0};
  Published<model::AppSettings> settings{notifier()};
  Published<bool> showQualitySelection{notifier(), false};
  Published<bool> isFetchingQualities{notifier(), false};
  Published<std::vector<model::YtdownQuality>> ytdownQualities{notifier()};
  Published<QString> ytdownPendingURL{notifier()};
  Published<QString> ytdownPendingSavePath{notifier()};
  Published<QString> ytdownPendingFileName{notifier()};
  Published<QString> ytdownPendingUserAgent{notifier()};
  Published<QString> ytdownPendingReferer{notifier()};
  Published<QString> ytdownPendingCookie{notifier()};
  Published<QString> ytdownProcessingMessage{notifier()};
  Published<bool> isProcessingYtdown{notifier(), false};
  Published<QVariant> torrentEngine{notifier()};
  Published<bool> showTorrentFiles{notifier(), false};
  Published<std::vector<TorrentFile>> currentTorrentFiles{notifier()};
  Published<QString> pendingTorrentURL{notifier()};
  Published<bool> showDiskAccessAlert{notifier(), false};
  Published<bool> hasFullDiskAccess{notifier(), true};
  Published<bool> firstLaunch{notifier(), true};
  Published<QSet<QUuid>> selectedDownloadIDs{notifier()};
  Published<bool> showSafariExtensionWindow{notifier(), false};
  Published<bool> showDownloadLimitWarning{notifier(), false};
  Published<bool> showUnifiedDownloadDialog{notifier(), false};
  Published<std::optional<UnifiedDialogInfo>> unifiedDialogInfo{notifier()};
  Published<QString> pendingURL{notifier()};
  Published<QString> pendingFileName{notifier()};
  Published<qint64> pendingFileSize{notifier(), 0};
  Published<QString> pendingUserAgent{notifier()};
  Published<QString> pendingReferer{notifier()};
  Published<bool> isResolvingLink{notifier(), false};
  Published<QString> resolvedFileSize{notifier()};
  Published<QString> pendingResolvedURL{notifier()};
  Published<QString> pendingCookie{notifier()};
  // The URL the pending user agent, referer and cookie came with; empty: `pendingURL`.
  Published<QString> pendingHeadersOrigin{notifier()};
  // The open "Incomplete Download Found" question (one at a time; later ones wait in order and
  // open when it is answered). The window shows it while the flag is true and answers it through
  // `answerIncompleteDownloadQuestion`.
  Published<bool> showIncompleteDownloadQuestion{notifier(), false};
  Published<std::optional<IncompleteDownloadQuestion>> incompleteDownloadQuestion{notifier()};
  // Why the list could not be saved (empty while it saves). The window tells the user once, while
  // `showListSaveError` is up, each time saving starts failing.
  Published<QString> listSaveError{notifier()};
  Published<bool> showListSaveError{notifier(), false};

  // ---- Plain state -----------------------------------------------------------------------
  std::unique_ptr<WebSocketServerService> webSocketServer;
  std::map<QUuid, SpeedTrackerEntry> downloadSpeedTrackers;
  model::StorageManager& storageManager;
  // The stored keys the view model reads and follows (the completion-window switch).
  model::Settings storedSettings;
  std::unique_ptr<platform::Timer> speedUpdateTimer;
  std::unique_ptr<platform::Timer> torrentSpeedUpdateTimer;
  std::unique_ptr<platform::Timer> statusMonitoringTimer;
  bool isUpdatingNormalFiles = false;
  bool isUpdatingTorrents = false;
  bool environmentSetup = false;
  std::function<void(FileAction)> unifiedDialogCompletion;

  NotificationService& notificationManager() const { return ManagerServices::shared().notifications(); }
  PerformanceService& performanceManager() const { return ManagerServices::shared().performance(); }
  TorrentService& torrentResumeManager() const { return ManagerServices::shared().torrents(); }

  // Sends the view model's change announcement (every window redraws).
  void objectWillChange() { emit changed(); }

  // ---- The list as the download list shows it -------------------------------------------
  model::DownloadList filteredDownloads() const;
  model::DownloadItemPtr findDownload(const QUuid& id) const;

  // ---- Records entering and leaving the list ---------------------------------------------
  // The list's views follow these row by row (replacing `downloads` as a whole is a load).
  // Inserts the record at `position` (0, the top, is where new downloads go; past the end: the
  // end). A record already in the list (same id) is not added again: false.
  bool addDownload(const model::DownloadItemPtr& item, size_t position = 0);
  // Takes the matching records out of the list, keeping the others in order; how many went.
  size_t removeDownloads(const std::function<bool(const model::DownloadItem&)>& matches);

  // ---- Saving and loading ----------------------------------------------------------------
  // Asks for the list to be written with the store's next write, at most half a second away (all
  // requests meanwhile share it). During the quit sequence it writes at once. Every change of a
  // record's status asks for it. A write that fails is logged, keeps the change for the next one
  // and is told in `listSaveError`.
  void saveDownloads();
  // Writes the list and synchronizes the store now. False (logged) when the store could not write;
  // the list is then written with the store's next write.
  bool saveDownloadsNow();
  void loadDownloads();
  void restoreDownloadProgress();
  void saveSettings();
  void loadSettings();

  // ---- Saving at quit --------------------------------------------------------------------
  void applicationWillTerminate();
  void saveProgressFromFilesBeforeTermination();
  void stopAllActiveDownloadsBeforeTermination();
  void saveActualProgressFromFiles();
  void saveDownloadStatesBeforeTermination();
  void saveCurrentDownloadStates();

  // ---- Auto-save, status monitor and process clean-up ------------------------------------
  void autoSaveActiveDownloads();
  void startStatusMonitoringTimer();
  void updatePerformanceState();
  void cleanupOrphanProcesses();
  void stopAllDownloadProcesses();

  // ---- Start-up helpers ------------------------------------------------------------------
  void refreshUIAfterLaunch();
  void forceRefreshUI();
  void checkRequirements();
  void setupNotificationObservers();

  // ---- Connectivity ----------------------------------------------------------------------
  void handleInternetDisconnected();
  void handleInternetReconnected();

  // ---- Selection and bulk actions --------------------------------------------------------
  void toggleSelection(const QUuid& id);
  void selectAllDownloads();
  void pauseAllDownloads();
  void resumeAllDownloads();
  void deleteSelectedDownloads();
  void deleteCompletedDownloads();
  void deleteIncompleteDownloads();
  void forceCleanDownloadFiles();

  // ---- How a record leaves the list -------------------------------------------------------
  // The ways a record is retired, and what each does besides ending the record's transfer. Every
  // way ends the transfer alike (its process, its engine download, its cookie files): deleting
  // several records or clearing the list cancels like deleting one.
  enum class RetireWay { deleteOne, deleteOneKeepingFiles, deleteSeveral, clearAll };
  struct RetireSteps {
    bool endsTransfer = true;
    bool logsTorrentRemoval = false;
    // The record's working files: kept; removed by its status (a completed record keeps its file,
    // an incomplete one loses its partial files); or every temporary file, its monitor stopped.
    enum class Files { kept, byStatus, everyTemporary } files = Files::byStatus;
    // The single delete's extra care: the browser's cached bundle, the file manager's clean-up in
    // the save folder, and the helper-process clean-up afterwards.
    bool cleansSaveFolder = false;
    // The file manager's completed copies in the application folder.
    bool cleansApplicationFolder = false;
  };
  static RetireSteps retireSteps(RetireWay way);
  void retireRecord(const model::DownloadItemPtr& item, RetireWay way);
  void checkDownloadsFolderAccess();

  // ---- Speed and progress timers ---------------------------------------------------------
  void startSpeedTimersIfNeeded();
  void startTorrentSpeedTimerIfNeeded();
  void stopAllSpeedTimers();
  void checkTimers();
  void speedTimerTick();
  void torrentSpeedTimerTick();
  void updateNormalDownloadSpeeds();
  void updateItemSpeed();
  bool isHeldByEngine(const model::DownloadItem& item) const;
  void applyLiveStats(const model::DownloadItemPtr& item, double speed, const QString& speedText,
                      const QString& remainingText);
  void updateTorrentSpeeds();
  struct LiveStats {
    double speed = 0;
    QString speedText;
    QString remainingText;
  };
  LiveStats liveDownloadStats(const model::DownloadItemPtr& item);
  static double smoothLiveSpeed(model::DownloadItem& item, double instant);
  static QString formatLiveSpeed(double bytesPerSecond);
  static QString formatLiveRemainingTime(qint64 remainingBytes, double bytesPerSecond);
  // The time of the last periodic save is program-wide; this forgets it (tests).
  static void resetLastPeriodicSaveTime();

  // ---- Progress from working files -------------------------------------------------------
  struct PartialFile {
    qint64 bytes = 0;
    double progress = 0;
  };
  std::optional<PartialFile> searchPartialFiles(const model::DownloadItem& item) const;
  std::optional<PartialFile> detectPartialFileProgress(const model::DownloadItem& item) const;

  // ---- Starting a download ---------------------------------------------------------------
  void startDownload(const model::DownloadItemPtr& item, bool autoResume);
  void resolveAkiraboxWithWebView(const model::DownloadItemPtr& item, bool autoResume);
  void startDownloadAfterResolution(const model::DownloadItemPtr& item, bool autoResume);
  void markDownloadStarting(const model::DownloadItemPtr& item);
  void startNormalDownload(const model::DownloadItemPtr& item, bool autoResume);

  // ---- Pause, resume, stop, restart, delete ----------------------------------------------
  void pauseDownload(const model::DownloadItemPtr& item);
  void resumeDownload(const model::DownloadItemPtr& item);
  void stopDownload(const model::DownloadItemPtr& item);
  void restartDownload(const model::DownloadItemPtr& item);
  void deleteDownload(const model::DownloadItemPtr& item);

  // ---- The limit of concurrent downloads ------------------------------------------------
  // A record holds one of the ten places from the moment its start (or resume) is decided until
  // it stops running (completed, failed, paused, stopped, waiting again, deleted). The count of
  // places is what the performance manager shows and what the limit reads.
  static constexpr int kDownloadLimit = 10;
  int activeDownloadCount() const { return static_cast<int>(runningSlots_.size()); }
  bool holdsSlot(const QUuid& id) const { return runningSlots_.count(id) != 0; }

  // ---- Waiting downloads and buffered requests -------------------------------------------
  void startWaitingDownloads();
  void processBufferedAppDelegateDownloads();

  // ---- Existing files and the conflict dialog --------------------------------------------
  struct ExistingFileCheck {
    qint64 size = 0;
    ExistingFileState state = ExistingFileState::notFound;
  };
  ExistingFileCheck checkExistingFiles(const model::DownloadItem& item) const;
  void handleExistingFileCheck(qint64 size, ExistingFileState state, bool isResume, const model::DownloadItemPtr& item,
                               std::function<void(FileAction)> completion);
  void handleFileAction(FileAction action, const model::DownloadItemPtr& item);
  void showFileAlreadyDownloadedDialog(const model::DownloadItemPtr& item, qint64 size,
                                       std::function<void(FileAction)> completion);
  void cleanupExistingFiles(const model::DownloadItem& item);
  void startWithEngine(const model::DownloadItemPtr& item);
  void handleUnifiedDialogPrimaryAction();
  void handleUnifiedDialogSecondaryAction();
  void handleUnifiedDialogTertiaryAction();
  void handleUnifiedDialogCancel();
  // "name_<number>.ext" within a name's 255 bytes: the number and the extension stay whole, the
  // name gives way.
  static QString nameWithTimestamp(const QString& fileName, qint64 number);
  // The name a second download of `item`'s file gets: "name_<seconds since 1970>.ext", counting on
  // from the current second while a record in the same folder has that name or a file of that name
  // is where the existing-file check looks. A second download never writes over another's file.
  QString nameForSecondDownload(const model::DownloadItem& item) const;

  // Answers the open "Incomplete Download Found" question (nothing when none is open): its
  // completion runs once, then the next waiting question opens.
  void answerIncompleteDownloadQuestion(IncompleteAnswer answer);
  // Questions asked and not yet open.
  size_t waitingIncompleteDownloadQuestions() const { return incompleteQuestionQueue_.size(); }

  // ---- Working folders and clean-up ------------------------------------------------------
  QString applicationSupportDirectory() const;
  QString tempDirectoryPath(const model::DownloadItem& item) const;
  void ensureDirectoryExists(const QString& path) const;
  QString newTempDirectoryPath() const;
  // Ends the record's process (a torrent's through the torrent service); `removing`: the record
  // leaves the list.
  void stopItemProcess(const model::DownloadItemPtr& item, bool removing = false);
  void removeHiddenDownloadingFile(const model::DownloadItem& item);
  void cleanupTempFiles(const model::DownloadItem& item);
  void cleanupTempFilesPreservingResume(const model::DownloadItem& item);
  void cleanupTempFilesOnly(const model::DownloadItem& item);
  void deleteIncompleteDownloadFiles(const model::DownloadItem& item);
  void cleanAllTempFilesInDownloads();

  // ---- Opening finished files and byte counts --------------------------------------------
  void openDownloadedFile(const model::DownloadItem& item);
  void openWith(const model::DownloadItem& item);
  void openFolder(const model::DownloadItem& item);
  static QString formatBytes(qint64 count);
  // Where opening goes (the desktop by default; tests put in their own).
  void setFileOpener(std::shared_ptr<FileOpener> opener) { fileOpener_ = std::move(opener); }

  // ---- Dropped files and torrent files ---------------------------------------------------
  // A drop on the download list: every local ".torrent" file among `urls` is handed to the torrent
  // queue on the main queue and the drop is accepted (true); other files and folders are refused
  // with a log line each, and a drop with no torrent file (text, web links, other files) is
  // refused (false).
  bool handleDrop(const QList<QUrl>& urls);
  // Torrent files chosen or dropped join one queue: the first is read at once (its file list,
  // then the torrent sheet, then the swarm summary), each next one when the sheet before it has
  // closed, so every file gets a sheet of its own. `pendingTorrentURL`, `currentTorrentFiles` and
  // `currentTorrentInfo` always belong to the file on show. Without the torrent tool's service
  // nothing is read.
  void parseTorrentFile(const QString& path);
  void parseTorrentFiles(const QStringList& paths);
  // Files handed over and not yet read.
  size_t waitingTorrentFiles() const;

  // ---- Adding a torrent download ---------------------------------------------------------
  struct TorrentAddRequest {
    QString torrentPath;
    QString savePath;                // as chosen, "~" kept; empty: the record's default folder
    bool makeUnique = false;         // no reuse; the name gets "_<seconds since 1970>"
    bool redownload = false;         // the launch may write over complete files
    bool startDownloading = true;    // false: the record is added paused and not started
    std::optional<std::vector<qint64>> selectedFileIndices;  // the tool's indices; nothing: all
  };
  enum class TorrentAddResult { added, reused, alreadyDownloading, notFound, invalid };
  struct TorrentAdded {
    TorrentAddResult result = TorrentAddResult::invalid;
    model::DownloadItemPtr item;  // the new or reused record
  };
  // Why the add step refuses a torrent file, in words for the user; nothing when it takes the
  // file: it exists, its name ends in ".torrent" in any case and its first byte opens a bencoded
  // dictionary. The add-torrent sheet asks before it offers its main button.
  struct TorrentFileRefusal {
    TorrentAddResult result = TorrentAddResult::invalid;  // notFound or invalid
    QString reason;
  };
  static std::optional<TorrentFileRefusal> torrentFileRefusal(const QString& path);
  // The bytes of the listed files that `counts` takes (all without it), held at the largest
  // count instead of wrapping round: the sizes come from a listing of a file from anywhere.
  static qint64 torrentFilesSize(const std::vector<TorrentFile>& files,
                                 const std::function<bool(const TorrentFile&)>& counts = {});
  // Checks the file (`torrentFileRefusal`), reuses a download of the same file into the same
  // folder (exact texts) unless it is downloading, or inserts a new record at the top and saves;
  // then starts it (or leaves it paused). Does not touch the sheet's state.
  TorrentAdded addTorrent(const TorrentAddRequest& request);
  // The sheet's add: the ticked files of `currentTorrentFiles` are the selection; when a record
  // was added or reused the sheet's state is cleared (`isResume` changes nothing).
  void addTorrentDownload(const QString& torrentPath, const QString& savePath, bool isResume, bool makeUnique,
                          bool redownload = false, bool startDownloading = true);

  // ---- The torrent tool ------------------------------------------------------------------
  // Where the tool is (see the torrent service).
  std::optional<QString> findBundledExecutable(const QString& name);
  // The tool's console readout for the record with `id` (nothing when it is not in the list),
  // then one change announcement on the main queue.
  void parseHelperOutput(const QString& output, const QUuid& id);
  void parseTorrentStatsLine(const QString& output, const model::DownloadItemPtr& item);
  void updateAccurateProgress(const model::DownloadItemPtr& item);
  std::optional<qint64> parseSizeString(const QString& text);
  std::vector<qint64> extractNumbers(const QString& text);
  // The description and suggestion texts of a tool exit status.
  QString torrentErrorDescription(int status);
  QString torrentErrorSuggestion(int status);

 signals:
  void changed();
  void downloadsChanged();

 private:
  std::function<void()> notifier() {
    return [this] { emit changed(); };
  }
  void notifyDownloads() {
    // The records of the list report to its watch before anyone hears of the change.
    watchRecords();
    emit changed();
    emit downloadsChanged();
  }

  // Saving.
  void watchRecords();
  void recordStatusChanged();
  void listWritten(bool ok, const QString& error);
  // Start road.
  bool refuseAtLimit(const QString& message, const model::DownloadItemPtr& item);
  bool waitsForWorkingFiles(const model::DownloadItemPtr& item);
  // The places of the limit.
  struct RunningSlot {
    std::weak_ptr<model::DownloadItem> item;
    QMetaObject::Connection statusWatch;
    bool ran = false;  // its status has read downloading since the place was taken
  };
  void takeSlot(const model::DownloadItemPtr& item);
  void releaseSlot(const QUuid& id, bool ended);
  void slotStatusChanged(const QUuid& id, model::DownloadItem::Status status);
  void publishActiveCount();
  void scheduleWaitingCheck();
  // The "Incomplete Download Found" question.
  void askIncompleteDownloadQuestion(IncompleteDownloadQuestion question, std::function<void(IncompleteAnswer)> completion);
  void openNextIncompleteDownloadQuestion();
  void pruneIncompleteDownloadQuestions();
  void beginStart(const model::DownloadItemPtr& item, bool autoResume, bool afterResolution);
  void startingLookTick(const model::DownloadItemPtr& item, int ticks);
  // Existing files and the dialog.
  void markCompletedFromExistingFile(const model::DownloadItemPtr& item, qint64 size);
  void restartExistingFromDialog(const model::DownloadItemPtr& item);
  void finishFromDialog(const model::DownloadItemPtr& item);
  void openExistingFromDialog(const model::DownloadItemPtr& item);
  void finishDialog(FileAction action);
  void openFileAt(const QString& path);
  // Control.
  static void showPausedTexts(model::DownloadItem& item);
  void removeRecord(const model::DownloadItemPtr& item, bool keepFoundFiles);
  void removeDownloadKeepingFiles(const model::DownloadItemPtr& item);
  void removeRecords(const std::function<bool(const model::DownloadItem&)>& matches);
  void interruptDownloadProcesses(double stepSeconds);
  // Start-up.
  void handleBrowserBundle(const DownloadInfo& info);
  void webSocketServerReady(const QVariantMap& userInfo);

  std::map<QUuid, RunningSlot> runningSlots_;
  QSet<QUuid> resumeWhenFree_;  // waiting records whose resume was refused at the limit
  bool waitingCheckQueued_ = false;
  bool terminating_ = false;
  bool listPending_ = false;  // a save of the list was asked for and not yet written
  struct PendingIncompleteQuestion {
    IncompleteDownloadQuestion question;
    std::function<void(IncompleteAnswer)> completion;
  };
  std::deque<PendingIncompleteQuestion> incompleteQuestionQueue_;
  std::function<void(IncompleteAnswer)> incompleteQuestionCompletion_;
  // Encodes `downloads` when the store writes; the store holds it weakly.
  std::shared_ptr<const std::function<bool(const std::function<bool(QByteArrayView)>&)>> listProducer_;
  // Every record of the list reports its changes here (set as records join the list).
  std::shared_ptr<model::RecordWatch> recordWatch_ = std::make_shared<model::RecordWatch>();
  quint64 listRevision_ = 0;
  FileOpener& fileOpener();
  std::shared_ptr<FileOpener> fileOpener_;
  std::unique_ptr<platform::Timer> autoSaveTimer_;
  std::unique_ptr<platform::Timer> waitingDownloadsTimer_;
  std::unique_ptr<platform::Timer> extensionQueueTimer_;
};

}  // namespace manager
