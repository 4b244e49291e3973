#pragma once

namespace model {

// Program-wide notification names of the default notification centre.
inline constexpr const char* kDownloadProgressUpdated = "downloadProgressUpdated";  // {"downloadId": QUuid}
inline constexpr const char* kDownloadSpeedUpdated = "downloadSpeedUpdated";
inline constexpr const char* kShowSafariExtensionStatus = "showSafariExtensionStatus";
inline constexpr const char* kNewDownload = "newDownload";
inline constexpr const char* kYoutubeDownloadRequest = "youtubeDownloadRequest";
inline constexpr const char* kStatisticsUpdated = "statisticsUpdated";  // {"statistics": DownloadStatistics}
inline constexpr const char* kSessionExpired = "sessionExpired";  // a session check ended the session; no payload

}  // namespace model
