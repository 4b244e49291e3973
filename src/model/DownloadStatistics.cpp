/*
 * Holds the download statistics and moves them to and from a JSON object whose member names match
 * the fields. A new object has every date set to the present moment from the platform clock.
 * toJson writes each field, passing floating values through finiteOrZero and dates through
 * toReferenceSeconds, and toJsonData turns that object into compact text. fromJson reads every
 * member back as required through one JsonMemberReader and gives nullopt with the reader's error
 * if any member fails. fromJsonData first parses text into an object and then hands it to
 * fromJson.
 */
#include "model/DownloadStatistics.h"

#include "model/JsonMemberReader.h"
#include "platform/Clock.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace model {

// The clock is read once, so all seven dates of a fresh object name the same moment; reading it
// per field could leave them milliseconds apart.
DownloadStatistics::DownloadStatistics() {
  const QDateTime now = platform::Clock::current().now();
  maxSpeedDate = now;
  largestFileDate = now;
  longestSessionDate = now;
  lastResetDate = now;
  firstDownloadDate = now;
  lastDownloadDate = now;
  lastDailyReset = now;
}

// Integer counters are wrapped in QJsonValue directly, while every floating-point field goes
// through finiteOrZero, since a JSON number cannot be NaN or infinite; each date is written as a
// number of reference seconds rather than as date text.
QJsonObject DownloadStatistics::toJson() const {
  QJsonObject o;
  o.insert(QStringLiteral("totalDownloads"), QJsonValue(totalDownloads));
  o.insert(QStringLiteral("downloadsToday"), QJsonValue(downloadsToday));
  o.insert(QStringLiteral("downloadsThisWeek"), QJsonValue(downloadsThisWeek));
  o.insert(QStringLiteral("downloadsThisMonth"), QJsonValue(downloadsThisMonth));
  o.insert(QStringLiteral("totalDataDownloaded"), QJsonValue(totalDataDownloaded));
  o.insert(QStringLiteral("todayDataDownloaded"), QJsonValue(todayDataDownloaded));
  o.insert(QStringLiteral("weekDataDownloaded"), QJsonValue(weekDataDownloaded));
  o.insert(QStringLiteral("monthDataDownloaded"), QJsonValue(monthDataDownloaded));
  o.insert(QStringLiteral("averageSpeed"), finiteOrZero(averageSpeed));
  o.insert(QStringLiteral("maxSpeed"), finiteOrZero(maxSpeed));
  o.insert(QStringLiteral("maxSpeedDate"), toReferenceSeconds(maxSpeedDate));
  o.insert(QStringLiteral("largestFileSize"), QJsonValue(largestFileSize));
  o.insert(QStringLiteral("largestFileDate"), toReferenceSeconds(largestFileDate));
  o.insert(QStringLiteral("largestFileName"), largestFileName);
  o.insert(QStringLiteral("longestSessionDuration"), finiteOrZero(longestSessionDuration));
  o.insert(QStringLiteral("longestSessionDate"), toReferenceSeconds(longestSessionDate));
  o.insert(QStringLiteral("totalSessionTime"), finiteOrZero(totalSessionTime));
  o.insert(QStringLiteral("successfulDownloads"), QJsonValue(successfulDownloads));
  o.insert(QStringLiteral("failedDownloads"), QJsonValue(failedDownloads));
  o.insert(QStringLiteral("successRate"), finiteOrZero(successRate));
  o.insert(QStringLiteral("lastResetDate"), toReferenceSeconds(lastResetDate));
  o.insert(QStringLiteral("firstDownloadDate"), toReferenceSeconds(firstDownloadDate));
  o.insert(QStringLiteral("lastDownloadDate"), toReferenceSeconds(lastDownloadDate));
  o.insert(QStringLiteral("averageDownloadTime"), finiteOrZero(averageDownloadTime));
  o.insert(QStringLiteral("fastestDownloadTime"), finiteOrZero(fastestDownloadTime));
  o.insert(QStringLiteral("slowestDownloadTime"), finiteOrZero(slowestDownloadTime));
  o.insert(QStringLiteral("videoDownloads"), QJsonValue(videoDownloads));
  o.insert(QStringLiteral("audioDownloads"), QJsonValue(audioDownloads));
  o.insert(QStringLiteral("documentDownloads"), QJsonValue(documentDownloads));
  o.insert(QStringLiteral("torrentDownloads"), QJsonValue(torrentDownloads));
  o.insert(QStringLiteral("otherDownloads"), QJsonValue(otherDownloads));
  o.insert(QStringLiteral("totalBandwidthUsed"), QJsonValue(totalBandwidthUsed));
  o.insert(QStringLiteral("peakBandwidthUsage"), finiteOrZero(peakBandwidthUsage));
  o.insert(QStringLiteral("averageBandwidthUsage"), finiteOrZero(averageBandwidthUsage));
  o.insert(QStringLiteral("dailyDownloadCount"), QJsonValue(dailyDownloadCount));
  o.insert(QStringLiteral("dailyDataUsage"), QJsonValue(dailyDataUsage));
  o.insert(QStringLiteral("lastDailyReset"), toReferenceSeconds(lastDailyReset));
  return o;
}

// Compact form without whitespace; QJsonObject keeps its members sorted by key, so the text does
// not follow the insertion order used in toJson.
QByteArray DownloadStatistics::toJsonData() const { return QJsonDocument(toJson()).toJson(QJsonDocument::Compact); }

// Every member is required, so an object missing any one of them, or holding one in the wrong
// form, does not load at all. The reads are not checked one by one: the reader collects the
// outcome, and it is looked at once, after the last member.
std::optional<DownloadStatistics> DownloadStatistics::fromJson(const QJsonObject& object, QString* error) {
  JsonMemberReader r(object);
  // Default-constructed first, which reads the clock once even though every date it sets is
  // overwritten by the reads below.
  DownloadStatistics s;
  s.totalDownloads = r.requiredInteger("totalDownloads");
  s.downloadsToday = r.requiredInteger("downloadsToday");
  s.downloadsThisWeek = r.requiredInteger("downloadsThisWeek");
  s.downloadsThisMonth = r.requiredInteger("downloadsThisMonth");
  s.totalDataDownloaded = r.requiredInteger("totalDataDownloaded");
  s.todayDataDownloaded = r.requiredInteger("todayDataDownloaded");
  s.weekDataDownloaded = r.requiredInteger("weekDataDownloaded");
  s.monthDataDownloaded = r.requiredInteger("monthDataDownloaded");
  s.averageSpeed = r.requiredNumber("averageSpeed");
  s.maxSpeed = r.requiredNumber("maxSpeed");
  s.maxSpeedDate = r.requiredDate("maxSpeedDate");
  s.largestFileSize = r.requiredInteger("largestFileSize");
  s.largestFileDate = r.requiredDate("largestFileDate");
  s.largestFileName = r.requiredText("largestFileName");
  s.longestSessionDuration = r.requiredNumber("longestSessionDuration");
  s.longestSessionDate = r.requiredDate("longestSessionDate");
  s.totalSessionTime = r.requiredNumber("totalSessionTime");
  s.successfulDownloads = r.requiredInteger("successfulDownloads");
  s.failedDownloads = r.requiredInteger("failedDownloads");
  s.successRate = r.requiredNumber("successRate");
  s.lastResetDate = r.requiredDate("lastResetDate");
  s.firstDownloadDate = r.requiredDate("firstDownloadDate");
  s.lastDownloadDate = r.requiredDate("lastDownloadDate");
  s.averageDownloadTime = r.requiredNumber("averageDownloadTime");
  s.fastestDownloadTime = r.requiredNumber("fastestDownloadTime");
  s.slowestDownloadTime = r.requiredNumber("slowestDownloadTime");
  s.videoDownloads = r.requiredInteger("videoDownloads");
  s.audioDownloads = r.requiredInteger("audioDownloads");
  s.documentDownloads = r.requiredInteger("documentDownloads");
  s.torrentDownloads = r.requiredInteger("torrentDownloads");
  s.otherDownloads = r.requiredInteger("otherDownloads");
  s.totalBandwidthUsed = r.requiredInteger("totalBandwidthUsed");
  s.peakBandwidthUsage = r.requiredNumber("peakBandwidthUsage");
  s.averageBandwidthUsage = r.requiredNumber("averageBandwidthUsage");
  s.dailyDownloadCount = r.requiredInteger("dailyDownloadCount");
  s.dailyDataUsage = r.requiredInteger("dailyDataUsage");
  s.lastDailyReset = r.requiredDate("lastDailyReset");
  // On failure the partly filled statistics are dropped; the reason is copied out only when the
  // caller passed somewhere to put it.
  if (!r.ok()) {
    if (error) *error = r.error();
    return std::nullopt;
  }
  return s;
}

// Text that does not parse to an object ends here with nullopt, any reason left to
// parseJsonObject; otherwise the same error pointer goes on to fromJson.
std::optional<DownloadStatistics> DownloadStatistics::fromJsonData(const QByteArray& json, QString* error) {
  const auto object = parseJsonObject(json, error);
  return object ? fromJson(*object, error) : std::nullopt;
}

}  // namespace model
