#pragma once

namespace model {

// Every name posted or observed on the default notification centre, with its payload. Posters and
// observers use these constants, never a literal.

// ---- The program's life ----------------------------------------------------------------------
// Posted once when the program quits, after the termination steps (the desktop's "will terminate").
inline constexpr const char* kApplicationWillTerminate = "ApplicationWillTerminate";
// Twice after the launch (0.5 s and 2 s): the views and the download manager refresh.
inline constexpr const char* kRefreshUIAfterLaunch = "RefreshUIAfterLaunch";
// The quit sequence's two saves of the download manager.
inline constexpr const char* kSaveActualProgressFromFiles = "SaveActualProgressFromFiles";
inline constexpr const char* kSaveDownloadStatesBeforeTermination = "SaveDownloadStatesBeforeTermination";

// ---- Requests for new downloads ----------------------------------------------------------------
inline constexpr const char* kNewDownload = "newDownload";  // the request's fields (see DownloadIntake)
inline constexpr const char* kYoutubeDownloadRequest = "youtubeDownloadRequest";  // {"url", "title", "quality", ...}

// ---- Downloads -----------------------------------------------------------------------------------
inline constexpr const char* kDownloadProgressUpdated = "downloadProgressUpdated";  // {"downloadId": QUuid}
inline constexpr const char* kDownloadSpeedUpdated = "downloadSpeedUpdated";
inline constexpr const char* kDownloadCompleted = "downloadCompleted";  // {"downloadItem": DownloadItemPtr}
// {"count", "performanceMode", "animationsEnabled", "shouldReduceAnimations"}
inline constexpr const char* kDownloadCountChanged = "downloadCountChanged";
inline constexpr const char* kStatisticsUpdated = "statisticsUpdated";  // {"statistics": DownloadStatistics}

// ---- Connectivity --------------------------------------------------------------------------------
inline constexpr const char* kInternetDisconnected = "internetDisconnected";  // {"pausedDownloads": [QUuid]}
inline constexpr const char* kInternetReconnected = "internetReconnected";    // {"resumeDownloads": [QUuid]}

// ---- Windows and menus ---------------------------------------------------------------------------
inline constexpr const char* kShowAddDownload = "ShowAddDownload";
inline constexpr const char* kShowSafariExtensionStatus = "showSafariExtensionStatus";

// ---- Browser integration and accounts ------------------------------------------------------------
inline constexpr const char* kWebSocketServerReady = "WebSocketServerReady";  // {"port": int}
inline constexpr const char* kSessionExpired = "sessionExpired";

}  // namespace model
