#pragma once

#include "model/DownloadItem.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform {
class Defaults;
}

namespace browser {

class ExtensionHost;

// The requests of a browser extension that reach the program through native messaging. The
// browser starts `dravolin` in host mode (NativeHostMode), which relays each request over the
// instance socket as a "nativeMessage" {"caller": origin or add-on id, "requestBase64": the
// request's bytes in base64, so that its size does not depend on what it holds}; the running
// instance answers it here with one reply object:
//   "download"      url, fileName, contentType, userAgent, referer|referrer, cookie -> "downloadAccepted"
//   "videoStream"   url, fileName, userAgent, referer|referrer, cookie              -> "videoStreamAccepted"
//   "videoCapture"  data {url, headers, pageTitle, videoType}                        -> "videoCaptureAccepted"
//   "ping"                                                                           -> "pong"
// Every malformed request gets an {"type":"error","message":...} reply. Downloads go straight to
// the add path (no window); a file host's download page is followed first, and the reply waits
// for the add path's answer: a link it does not take (anything but http or https, or one with a
// user name or password) or the limit of
// active downloads is answered with an "error" reply naming why. Every name passes through the
// program's file-name sanitizer.
class DravolinNativeMessagingHost : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kMessageType = "nativeMessage";
  // The reply's compact JSON text, its members in the order the extension's protocol lists them.
  using Respond = std::function<void(const QByteArray& reply)>;

  explicit DravolinNativeMessagingHost(std::unique_ptr<ExtensionHost> host, QObject* parent = nullptr);
  ~DravolinNativeMessagingHost() override;

  // One request (the JSON text as the browser sent it); `respond` is called once, now or later
  // on the main thread (not after the host is gone).
  void handleMessage(const QByteArray& request, Respond respond);
  // The "nativeMessage" payload that carries `request` (the bytes as the browser sent them) from
  // `caller`.
  static QJsonObject relayPayload(const QString& caller, const QByteArray& request);
  // A relayed "nativeMessage" payload: notes the extension's contact in `defaults`, then answers
  // {"reply": the reply's JSON text}. False with an error text for a payload that is not one.
  using RelayReply = std::function<void(bool ok, const QJsonObject& payload, const QString& error)>;
  void handleRelayed(const QJsonObject& payload, platform::Defaults& defaults, const RelayReply& reply);

  // {"type":"error","message": message} as sent.
  static QByteArray errorReply(const QString& message);

  // The file type of a download from its URL text (extensions contained anywhere, in a fixed
  // order of groups), else from its MIME type.
  static model::DownloadItem::FileType fileTypeForName(const QString& name, const QString& mimeType = {});

 private:
  struct Download;
  void handleDownloadRequest(const QJsonObject& request, const Respond& respond);
  void handleVideoStreamRequest(const QJsonObject& request, const Respond& respond);
  void handleVideoCaptureRequest(const QJsonObject& request, const Respond& respond);
  void addDownload(const Download& download, const char* acceptedType, const Respond& respond);

  std::unique_ptr<ExtensionHost> host_;
};

}  // namespace browser
