#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace model {

// One quality that the video-conversion service offers for a page: the handle to have it
// converted (`mediaUrl`) and the texts the quality sheet shows. Kept in memory only. Two records
// with the same media URL are the same entry of a list.
struct YtdownQuality {
  QString mediaUrl;
  QString mediaQuality = QStringLiteral("Unknown");
  QString mediaRes;
  std::optional<QString> mediaFileSize;
  QString mediaExtension = QStringLiteral("MP4");
  QString mediaType = QStringLiteral("Video");

  bool operator==(const YtdownQuality& other) const { return mediaUrl == other.mediaUrl; }

  // The height in pixels read from `mediaRes` ("1920x1080" gives 1080, "720" 720); 0 when there is
  // none or it is not a plain decimal number.
  qint64 heightFromResolution() const;

  // JSON form: "mediaUrl", "mediaQuality", "mediaRes", "mediaExtension", "mediaType" (required
  // texts) and "mediaFileSize" (only when there is one).
  QJsonObject toJson() const;
  static std::optional<YtdownQuality> fromJson(const QJsonObject& object);
};

}  // namespace model
