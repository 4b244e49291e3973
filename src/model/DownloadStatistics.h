#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <optional>

namespace model {

// Running statistics of completed downloads. Speeds are bytes per second (the two bandwidth
// figures kilobytes per second), durations seconds. A default-constructed record has every number
// at 0, the name empty and every date at the current time.
struct DownloadStatistics {
  DownloadStatistics();

  qint64 totalDownloads = 0;
  qint64 downloadsToday = 0;
  qint64 downloadsThisWeek = 0;
  qint64 downloadsThisMonth = 0;
  qint64 totalDataDownloaded = 0;
  qint64 todayDataDownloaded = 0;
  qint64 weekDataDownloaded = 0;
  qint64 monthDataDownloaded = 0;
  double averageSpeed = 0;
  double maxSpeed = 0;
  QDateTime maxSpeedDate;
  qint64 largestFileSize = 0;
  QDateTime largestFileDate;
  QString largestFileName;
  double longestSessionDuration = 0;
  QDateTime longestSessionDate;
  double totalSessionTime = 0;
  qint64 successfulDownloads = 0;
  qint64 failedDownloads = 0;
  double successRate = 0;
  QDateTime lastResetDate;
  QDateTime firstDownloadDate;
  QDateTime lastDownloadDate;
  double averageDownloadTime = 0;
  double fastestDownloadTime = 0;
  double slowestDownloadTime = 0;
  qint64 videoDownloads = 0;
  qint64 audioDownloads = 0;
  qint64 documentDownloads = 0;
  qint64 torrentDownloads = 0;
  qint64 otherDownloads = 0;
  qint64 totalBandwidthUsed = 0;
  double peakBandwidthUsage = 0;
  double averageBandwidthUsage = 0;
  qint64 dailyDownloadCount = 0;
  qint64 dailyDataUsage = 0;
  QDateTime lastDailyReset;

  bool operator==(const DownloadStatistics&) const = default;

  // JSON form: one object with the 37 field names as keys, dates as seconds since
  // 2001-01-01 00:00:00 UTC, non-finite numbers written as 0.
  QJsonObject toJson() const;
  QByteArray toJsonData() const;
  // All 37 keys are required with their types; other keys are ignored.
  static std::optional<DownloadStatistics> fromJson(const QJsonObject& object, QString* error = nullptr);
  static std::optional<DownloadStatistics> fromJsonData(const QByteArray& json, QString* error = nullptr);
};

}  // namespace model

Q_DECLARE_METATYPE(model::DownloadStatistics)
