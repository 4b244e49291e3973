#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

namespace browser {

class ExtensionHost;
class WebSocketConnection;

// The messages a browser extension sends over the WebSocket server, and the answers. Each
// message is one JSON object whose string "type" names the request:
//   "download"          url, fileName            -> posts "newDownload"; "downloadAccepted"
//   "downloadYouTube"   url, quality, title, headers -> posts "youtubeDownloadRequest";
//                                                      "youtubeDownloadStarted"
//   "videoCapture"      data {url, headers, pageTitle, videoType} -> a download started at once;
//                                                      "videoCaptureAccepted"
//   "extractQualities"  url, requestId           -> "extractionStarted", then "youtubeQualities"
//   "openApp"                                     -> the main window comes forward; "appOpened"
//   "ping" -> "pong"; "pong" is only noted.
// "download" also carries the request's "cookie", "referer" (or "referrer") and "userAgent" texts
// on to the intake, which keeps them to the link's host. A link the add path would refuse (anything
// but http or https, or one with a user name or password) is answered with an "error" reply naming
// why, and goes no further.
// A missing member, or one of the wrong JSON type, is answered with an "error" reply; a message
// that is not an object, is empty, has no string "type" or an unknown type gets no answer.
// Parsing and the immediate answers happen at once; whatever reaches the rest of the program,
// and the answer that follows it, runs on a later turn of the main loop.
class ExtensionProtocol : public QObject {
  Q_OBJECT
 public:
  explicit ExtensionProtocol(ExtensionHost& host, QObject* parent = nullptr);

  // One received message (text or binary payload), answered on `connection`.
  void handleMessage(const QByteArray& payload, WebSocketConnection* connection);

  // The qualities offered for every video page, the same seven entries whatever the page.
  static QJsonArray buildOptimizedQualities();
  // A requested quality in the program's canonical form (the table of video qualities).
  static QString normalizeQuality(const QString& quality);
  // The reply {"type":"error","message": message}, as sent.
  static QByteArray errorReply(const QString& message);

 private:
  using Connection = QPointer<WebSocketConnection>;
  void handleDownloadRequest(const QJsonObject& request, const Connection& connection);
  void handleOpenApp(const Connection& connection);
  void handleExtractQualities(const QJsonObject& request, const Connection& connection);
  void handleYouTubeDownload(const QJsonObject& request, const Connection& connection);
  void handleVideoCapture(const QJsonObject& request, const Connection& connection);
  static void reply(const Connection& connection, const QJsonObject& message);
  static void replyError(const Connection& connection, const QString& message);

  ExtensionHost& host_;
};

}  // namespace browser
