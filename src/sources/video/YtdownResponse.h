#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace sources {

// One element of a listing's "mediaItems". Read leniently: a field that is missing or not a text
// is simply absent.
struct YtdownMediaItem {
  std::optional<QString> mediaUrl, mediaQuality, mediaRes, mediaFileSize, mediaExtension, type;

  static YtdownMediaItem fromJson(const QJsonObject& object);
};

// The object under "api": everything the service says. Read strictly: a field that is present
// (and not null) with another JSON type makes the whole reply unreadable.
struct YtdownApiData {
  std::optional<QString> status, message;
  std::optional<std::vector<YtdownMediaItem>> mediaItems;
  std::optional<QString> percent, fileUrl, fileName, progress;
  std::optional<qint64> position;
};

// A whole reply of the service.
struct YtdownResponse {
  std::optional<YtdownApiData> api;

  // Reads a reply body; nullopt with the reason in `error` when it is not JSON of this shape.
  static std::optional<YtdownResponse> decode(const QByteArray& body, QString* error = nullptr);
};

}  // namespace sources
