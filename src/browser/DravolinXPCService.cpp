/*
 * Takes download, stream and capture requests with their headers, and answers each through its
 * completion on a later turn of the main loop, queued with platform::Dispatch::async. Download and
 * stream requests share add: it builds an AddRequest with a file name, a file type and three
 * headers looked up without regard to case, hands it to the host's add path, and turns the outcome
 * into (false, refusal) or (true, a fixed success text). Capture requests go to the host's
 * addVideoDownload directly. Each operation that needs the host first checks that it exists and
 * still has its view model; ping never touches the host.
 */
#include "browser/DravolinXPCService.h"

#include "browser/ExtensionFileNames.h"
#include "browser/ExtensionHost.h"
#include "browser/NativeMessagingHost.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/FileNames.h"

namespace browser {
namespace {

// Whole seconds since 1970 from the platform clock; it is the time part of every generated
// fallback name here.
qint64 nowSeconds() { return platform::Clock::current().now().toSecsSinceEpoch(); }

const QString kNoViewModel = QStringLiteral("ViewModel not available");

// The URL's last component; else a name from the content type's subtype and the time.
QString fileNameFor(const QString& url, const std::optional<QString>& contentType, bool video) {
  const QString last = lastPathComponent(url);
  if (!last.isEmpty()) return last;
  QString extension = video ? QStringLiteral("mp4") : QStringLiteral("bin");
  if (contentType) {
    // Example: "video/webm; codecs=vp9" gives "webm; codecs=vp9" after the "/", then "webm" before
    // the ";", trimmed and lowercased. A type without "/" gives an empty subtype and keeps the
    // default extension.
    const QString subtype = contentType->section(u'/', 1).section(u';', 0, 0).trimmed().toLower();
    if (!subtype.isEmpty()) extension = subtype;
  }
  // Example: a video with content type "video/webm" at time 1000 gives "video_1000.webm"; a plain
  // download without a content type gives "download_1000.bin".
  return (video ? QStringLiteral("video_") : QStringLiteral("download_")) + QString::number(nowSeconds()) + u'.' + extension;
}

// A linear scan, because QMap keys compare with case. If both "Cookie" and "cookie" are present,
// the one that comes first in the map's key order wins.
std::optional<QString> header(const QMap<QString, QString>& headers, const QString& name) {
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.value();
  }
  return std::nullopt;
}

}  // namespace

// `host` may be null; every request is then answered (false, "ViewModel not available").
DravolinXPCService::DravolinXPCService(std::unique_ptr<ExtensionHost> host, QObject* parent)
    : QObject(parent), host_(std::move(host)) {}

DravolinXPCService::~DravolinXPCService() = default;

void DravolinXPCService::add(const QString& url, const QMap<QString, QString>& headers,
                             const std::optional<QString>& contentType, bool video, const QString& done,
                             Completion completion) {
  // The arguments are captured by copy because the work runs after this call has returned.
  platform::Dispatch::async(this, [this, url, headers, contentType, video, done, completion] {
    // The host is null, or its download manager is gone.
    if (!host_ || !host_->hasViewModel()) {
      completion(false, kNoViewModel);
      return;
    }
    sources::AddRequest request;
    request.url = url;
    // The chosen name goes through the program's file-name sanitizer. The add path may still
    // rename it, and that new name is ignored below.
    request.fileName = platform::FileNames::sanitize(fileNameFor(url, contentType, video));
    // Streams are always typed as video. Other downloads take their type from the native messaging
    // host's rule, given the URL and the content type (empty text when there is none).
    request.fileType = video ? model::DownloadItem::FileType::video
                             : DravolinNativeMessagingHost::fileTypeForName(url, contentType.value_or(QString()));
    request.userAgent = header(headers, QStringLiteral("User-Agent"));
    request.referer = header(headers, QStringLiteral("Referer"));
    request.cookie = header(headers, QStringLiteral("Cookie"));
    // The host's file name is dropped. The completion gets either the refusal in the user's words
    // or the fixed text in `done`.
    host_->addDownload(std::move(request), [completion, done](std::optional<QString> refusal, const QString&) {
      if (refusal) {
        completion(false, *refusal);
      } else {
        completion(true, done);
      }
    });
  });
}

void DravolinXPCService::handleDownloadRequest(const QString& url, const QMap<QString, QString>& headers,
                                               const std::optional<QString>& contentType, Completion completion) {
  // An ordinary download: its extension falls back to "bin" and its name prefix to "download_".
  add(url, headers, contentType, false, QStringLiteral("Download added successfully"), std::move(completion));
}

void DravolinXPCService::handleVideoStreamRequest(const QString& url, const QMap<QString, QString>& headers,
                                                  const std::optional<QString>& contentType, Completion completion) {
  // The same path as a download, but the type is forced to video and the fallbacks are "mp4" and
  // "video_".
  add(url, headers, contentType, true, QStringLiteral("Video download added successfully"), std::move(completion));
}

void DravolinXPCService::handleVideoCaptureRequest(const QVariantMap& videoData, Completion completion) {
  platform::Dispatch::async(this, [this, videoData, completion] {
    if (!host_ || !host_->hasViewModel()) {
      completion(false, kNoViewModel);
      return;
    }
    const QVariant url = videoData.value(QStringLiteral("url"));
    // A missing "url", or one of another variant type, is refused; nothing reaches the host.
    if (url.typeId() != QMetaType::QString) {
      completion(false, QStringLiteral("Missing URL in video capture data"));
      return;
    }
    QMap<QString, QString> headers;
    const QVariantMap given = videoData.value(QStringLiteral("headers")).toMap();
    for (auto it = given.begin(); it != given.end(); ++it) {
      // A header whose value is not a string is dropped on its own; the other headers are kept.
      if (it.value().typeId() == QMetaType::QString) headers.insert(it.key(), it.value().toString());
    }
    // The defaults apply only when the key is absent. A value that is present but of another type
    // is converted with toString, which can give empty text.
    const QString pageTitle = videoData.value(QStringLiteral("pageTitle"), QStringLiteral("Video")).toString();
    const QString videoType = videoData.value(QStringLiteral("videoType"), QStringLiteral("unknown")).toString();
    // The title-based name from videoFileName, then the program's sanitizer: the same naming as
    // the WebSocket capture path.
    const QString name = platform::FileNames::sanitize(videoFileName(url.toString(), pageTitle, videoType, nowSeconds()));
    host_->addVideoDownload(url.toString(), name, headers, pageTitle, videoType);
    // Success is reported as soon as the host has been given the stream, because addVideoDownload
    // reports no outcome.
    completion(true, QStringLiteral("Video capture processed successfully"));
  });
}

void DravolinXPCService::ping(std::function<void(const QString& message)> completion) {
  // Always the same fixed message, on a later turn, whatever the host's state.
  platform::Dispatch::async(this, [completion] { completion(QStringLiteral("Dravolin XPC Service is running")); });
}

}  // namespace browser
