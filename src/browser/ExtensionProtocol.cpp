/*
 * Reads JSON messages from an extension's WebSocket connection, dispatches them by their "type"
 * member, and sends compact JSON replies back on the same connection. Each handler checks its
 * members at once and answers malformed or refused requests straight away. It then queues the work
 * that needs the host for a later turn, where the view model is checked again, because the host
 * may have lost it in the meantime. Downloads go to the host's offerDownload and captures to
 * addVideoDownload; YouTube requests are posted as a notification. Replies are sent only while the
 * Connection handle taken from the sender still tests true.
 */
#include "browser/ExtensionProtocol.h"

#include "browser/ExtensionFileNames.h"
#include "browser/ExtensionHost.h"
#include "browser/ExtensionMessageFields.h"
#include "browser/WebSocketConnection.h"
#include "model/NotificationNames.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/FileNames.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "sources/video/VideoQualityTexts.h"

#include <QJsonDocument>
#include <QMap>
#include <QStringDecoder>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace browser {
namespace {

using platform::dlog;

// Short local names for the shared member readers in ExtensionMessageFields.
std::optional<QString> text(const QJsonObject& object, const char* key) { return textMember(object, key); }
QMap<QString, QString> headerMap(const QJsonObject& object, const char* key) { return headerMember(object, key); }
QString shown(const QString& text) { return shownInLog(text); }

// The header map as a QVariantMap, so it can travel in a notification's payload.
QVariantMap variantMap(const QMap<QString, QString>& headers) {
  QVariantMap out;
  for (auto it = headers.begin(); it != headers.end(); ++it) out.insert(it.key(), it.value());
  return out;
}

// Header names only: their values (cookies among them) never reach the log.
void logHeaderNames(const QMap<QString, QString>& headers) {
  dlog(QStringLiteral("📋 Headers received from WebSocket:"));
  for (auto it = headers.begin(); it != headers.end(); ++it) dlog(QStringLiteral("   ") + shown(it.key()));
}

// Every entry reports a filesize of 0 and has_audio true; only has_video varies.
QJsonObject quality(const char* formatId, const char* resolution, const char* ext, bool hasVideo) {
  return QJsonObject{{"format_id", QString::fromLatin1(formatId)},
                     {"resolution", QString::fromLatin1(resolution)},
                     {"ext", QString::fromLatin1(ext)},
                     {"filesize", 0},
                     {"has_video", hasVideo},
                     {"has_audio", true}};
}

}  // namespace

ExtensionProtocol::ExtensionProtocol(ExtensionHost& host, QObject* parent) : QObject(parent), host_(host) {}

// A fixed list that does not depend on the page: six mp4 video entries, then one audio-only entry
// that has "audioOnly" set and "mp3" as its extension.
QJsonArray ExtensionProtocol::buildOptimizedQualities() {
  QJsonObject audio = quality("bestaudio[ext=m4a]/bestaudio", "Audio Only", "mp3", false);
  audio.insert(QStringLiteral("audioOnly"), true);
  return QJsonArray{
      quality("bestvideo[height<=1080][ext=mp4]+bestaudio[ext=m4a]/best[height<=1080][ext=mp4]/best",
              "Best Quality (up to 1080p)", "mp4", true),
      quality("bestvideo[height=1080][ext=mp4]+bestaudio[ext=m4a]/best[height=1080][ext=mp4]/22", "1080p", "mp4", true),
      quality("bestvideo[height=720][ext=mp4]+bestaudio[ext=m4a]/best[height=720]", "720p", "mp4", true),
      quality("bestvideo[height=480][ext=mp4]+bestaudio[ext=m4a]/best[height=480][ext=mp4]/135+140", "480p", "mp4", true),
      quality("bestvideo[height=360][ext=mp4]+bestaudio[ext=m4a]/best[height=360]", "360p", "mp4", true),
      quality("bestvideo[height=240][ext=mp4]+bestaudio[ext=m4a]/best[height=240][ext=mp4]/133+140", "240p", "mp4", true),
      audio,
  };
}

QString ExtensionProtocol::normalizeQuality(const QString& quality) { return sources::normalizeQuality(quality); }

// Example: errorReply("x") gives {"type":"error","message":"x"}.
QByteArray ExtensionProtocol::errorReply(const QString& message) {
  return QJsonDocument(QJsonObject{{"type", "error"}, {"message", message}}).toJson(QJsonDocument::Compact);
}

// When the sender is gone the reply is dropped silently; no handler learns of it.
void ExtensionProtocol::reply(const Connection& connection, const QJsonObject& message) {
  if (connection) connection->send(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

void ExtensionProtocol::replyError(const Connection& connection, const QString& message) {
  if (connection) connection->send(errorReply(message));
}

// The raw pointer is wrapped in a Connection at once, so replies that are queued for later turns
// can test whether the connection still exists.
void ExtensionProtocol::handleMessage(const QByteArray& payload, WebSocketConnection* from) {
  const Connection connection(from);
  // Binary messages are read like text, so the bytes must be UTF-8.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  [[maybe_unused]] const QString decoded = utf8.decode(payload);  // decodes when converted
  if (utf8.hasError()) {
    dlog(QStringLiteral("❌ Failed to decode message as string"));
    return;
  }

  QJsonParseError error{};
  // If parsing fails, the document is empty, so request is an empty object and type is absent; the
  // log line below then shows "(no type)".
  const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
  const QJsonObject request = document.object();
  const std::optional<QString> type = text(request, "type");
  // The message itself is never logged: only its type and size.
  dlog(QStringLiteral("📨 Received message: ") + (type ? shown(*type) : QStringLiteral("(no type)")) +
       QStringLiteral(", ") + QString::number(payload.size()) + QStringLiteral(" bytes"));
  // Only a JSON syntax error gets a reply, which carries the parser's message and byte offset.
  if (error.error != QJsonParseError::NoError) {
    dlog(QStringLiteral("❌ Error parsing message: ") + error.errorString());
    replyError(connection, QStringLiteral("Error parsing message: ") + error.errorString() +
                               QStringLiteral(" at offset ") + QString::number(error.offset));
    return;
  }
  // Valid JSON that is an array, an empty object, or an object without a text "type" is ignored
  // without a reply.
  if (!document.isObject() || request.isEmpty() || !type) return;

  dlog(QStringLiteral("📋 Message type: ") + shown(*type));
  if (*type == QLatin1String("download")) {
    handleDownloadRequest(request, connection);
  } else if (*type == QLatin1String("openApp")) {
    handleOpenApp(connection);
  } else if (*type == QLatin1String("extractQualities")) {
    dlog(QStringLiteral("🎬 Handling extractQualities request"));
    handleExtractQualities(request, connection);
  } else if (*type == QLatin1String("downloadYouTube")) {
    handleYouTubeDownload(request, connection);
  } else if (*type == QLatin1String("videoCapture")) {
    handleVideoCapture(request, connection);
  } else if (*type == QLatin1String("ping")) {
    // Answered at once, not on a later turn, and without touching the host.
    reply(connection, {{"type", "pong"}});
  } else if (*type == QLatin1String("pong")) {
    dlog(QStringLiteral("🏓 Pong received from client"));
  } else {
    dlog(QStringLiteral("❓ Unknown message type: ") + shown(*type));
  }
}

void ExtensionProtocol::handleDownloadRequest(const QJsonObject& request, const Connection& connection) {
  const auto url = text(request, "url");
  const auto fileName = text(request, "fileName");
  // Both "url" and "fileName" must be texts; an empty text still passes.
  if (!url || !fileName) {
    replyError(connection, QStringLiteral("Invalid download data"));
    return;
  }
  // A link that the add path refuses is answered with the reason, and nothing is offered to the
  // host.
  if (const auto reason = refusedLink(*url)) return replyError(connection, *reason);
  // The address, the name and the headers the browser would send travel on; the intake cleans the
  // name and keeps the headers to the link's host.
  QVariantMap info{{"url", *url}, {"fileName", *fileName}, {"source", QStringLiteral("websocket")}};
  // Each optional member is added only when it is present as a text; the referer may come from
  // "referrer" and loses the user information of its URL.
  for (const auto& [key, value] : {std::pair{"cookie", text(request, "cookie")},
                                   std::pair{"referer", refererMember(request)},
                                   std::pair{"userAgent", text(request, "userAgent")}}) {
    if (value) info.insert(QLatin1String(key), *value);
  }
  // The values are copied into the lambda because it runs on a later turn, after the request
  // object is gone.
  platform::Dispatch::async(this, [this, connection, info, url = *url, fileName = *fileName] {
    if (!host_.hasViewModel()) {
      replyError(connection, QStringLiteral("ViewModel not available"));
      return;
    }
    // Answered once the intake has taken the request (or dropped it: it is then told why).
    host_.offerDownload(info, [connection, url, fileName](std::optional<QString> refusal) {
      if (refusal) {
        dlog(QStringLiteral("🚫 Download not taken: ") + *refusal);
        replyError(connection, *refusal);
        return;
      }
      // Example: {"type":"downloadAccepted","url":u,"fileName":f,"status":"processing_by_app"},
      // with the name as the extension sent it, not as it was cleaned.
      reply(connection, {{"type", "downloadAccepted"}, {"url", url}, {"fileName", fileName}, {"status", "processing_by_app"}});
    });
  });
}

void ExtensionProtocol::handleOpenApp(const Connection& connection) {
  // Nothing is checked first: the app is opened and success is always reported, even when the view
  // model is gone.
  platform::Dispatch::async(this, [this, connection] {
    host_.openApp();
    reply(connection, {{"type", "appOpened"}, {"status", "success"}});
  });
}

void ExtensionProtocol::handleExtractQualities(const QJsonObject& request, const Connection& connection) {
  const auto url = text(request, "url");
  const auto requestId = text(request, "requestId");
  // Both must be texts. The requestId is echoed in both replies so the client can match them to
  // its request.
  if (!url || !requestId) {
    replyError(connection, QStringLiteral("Invalid request data"));
    return;
  }
  dlog(QStringLiteral("🎬 Extracting qualities (optimized) for: ") + shown(*url));
  // An immediate acknowledgement. The quality list follows on a later turn in a second message.
  reply(connection, {{"type", "extractionStarted"}, {"requestId", *requestId}, {"status", "processing"}});
  // The list does not depend on the page: nothing is fetched. It follows on a later turn.
  platform::Dispatch::async(this, [connection, requestId = *requestId] {
    reply(connection, {{"type", "youtubeQualities"}, {"requestId", requestId}, {"qualities", buildOptimizedQualities()}});
  });
}

void ExtensionProtocol::handleYouTubeDownload(const QJsonObject& request, const Connection& connection) {
  const auto url = text(request, "url");
  const auto quality = text(request, "quality");
  const auto title = text(request, "title");
  // All three members must be texts; the quality is then normalized with the shared video-quality
  // rule before it is posted.
  if (!url || !quality || !title) {
    replyError(connection, QStringLiteral("Invalid YouTube download data"));
    return;
  }
  if (const auto reason = refusedLink(*url)) return replyError(connection, *reason);
  // Empty when "headers" is absent, is not an object, or has any value that is not a text.
  const QMap<QString, QString> headers = headerMap(request, "headers");
  const QString normalized = normalizeQuality(*quality);
  dlog(QStringLiteral("🎬 Quality optimization: '") + shown(*quality) + QStringLiteral("' -> '") + shown(normalized) +
       QStringLiteral("'"));
  logHeaderNames(headers);
  platform::Dispatch::async(this, [this, connection, url = *url, title = *title, normalized, headers] {
    if (!host_.hasViewModel()) {
      replyError(connection, QStringLiteral("ViewModel not available"));
      return;
    }
    // The request is only posted as a notification. The reply below is sent right after posting,
    // whatever a listener does with it.
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kYoutubeDownloadRequest),
                                                       {{"url", url},
                                                        {"title", title},
                                                        {"quality", normalized},
                                                        {"headers", variantMap(headers)},
                                                        {"source", QStringLiteral("websocket")}});
    reply(connection, {{"type", "youtubeDownloadStarted"}, {"status", "processing_by_app"}, {"title", title}});
  });
}

void ExtensionProtocol::handleVideoCapture(const QJsonObject& request, const Connection& connection) {
  // The request's members are nested under "data", which must be an object.
  const QJsonValue dataValue = request.value(QLatin1String("data"));
  if (!dataValue.isObject()) {
    replyError(connection, QStringLiteral("Invalid video capture data"));
    return;
  }
  const QJsonObject data = dataValue.toObject();
  const auto url = text(data, "url");
  if (!url) {
    replyError(connection, QStringLiteral("Missing URL in video capture data"));
    return;
  }
  if (const auto reason = refusedLink(*url)) return replyError(connection, *reason);
  const QMap<QString, QString> headers = headerMap(data, "headers");
  // The defaults apply when the member is missing or is not a text.
  const QString pageTitle = text(data, "pageTitle").value_or(QStringLiteral("Video"));
  const QString videoType = text(data, "videoType").value_or(QStringLiteral("unknown"));
  dlog(QStringLiteral("📹 Video capture request received: ") + shown(pageTitle));
  platform::Dispatch::async(this, [this, connection, url = *url, headers, pageTitle, videoType] {
    if (!host_.hasViewModel()) {
      replyError(connection, QStringLiteral("ViewModel not available"));
      return;
    }
    // The name the record gets: the title's cleaning, then the program's file-name sanitizer.
    const qint64 now = platform::Clock::current().now().toSecsSinceEpoch();
    const QString fileName = platform::FileNames::sanitize(videoFileName(url, pageTitle, videoType, now));
    host_.addVideoDownload(url, fileName, headers, pageTitle, videoType);
    // The reply carries the final sanitized name that the record was given, unlike the download
    // reply, which echoes the name as sent.
    reply(connection, {{"type", "videoCaptureAccepted"}, {"url", url}, {"fileName", fileName}, {"status", "processing_with_headers"}});
  });
}

}  // namespace browser
