/*
 * Serves the browser's native messages. A request arrives as JSON bytes, either directly or
 * relayed as base64 together with a caller name, and is answered through a callback with the text
 * of a JSON reply. `handleMessage` parses the request and dispatches on its "type" to handlers.
 * These read and check the link, build a `Download` and pass it to `addDownload`, which answers
 * only once the host's add path has taken or refused the request. Callbacks that run later hold a
 * `QPointer` to this object and do nothing once it is destroyed.
 */
#include "browser/NativeMessagingHost.h"

#include "browser/ExtensionFileNames.h"
#include "browser/ExtensionHost.h"
#include "browser/ExtensionMessageFields.h"
#include "browser/ExtensionStatus.h"
#include "model/SiteDomains.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/FileNames.h"
#include "platform/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <array>
#include <initializer_list>
#include <optional>
#include <utility>

namespace browser {
namespace {

using platform::dlog;
using FileType = model::DownloadItem::FileType;

// Compact JSON text of an object whose members keep the given order.
QByteArray ordered(std::initializer_list<std::pair<const char*, QString>> members) {
  // For example, {"type","error"},{"message","a\"b"} gives {"type":"error","message":"a\"b"}, with
  // the members in the listed order.
  QByteArray out = "{";
  for (const auto& [key, value] : members) {
    // `out` holds more than "{" only after the first member, so a comma goes before every member
    // but the first.
    if (out.size() > 1) out += ',';
    // A one-element array serializes the text with JSON's escapes; its brackets are dropped.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // The array's text `["x"]` loses its first and last bytes and becomes `"x"`.
    out += '"' + QByteArray(key) + "\":" + text.mid(1, text.size() - 2);
  }
  return out + '}';
}

QByteArray error(const QString& message) { return ordered({{"type", QStringLiteral("error")}, {"message", message}}); }

QByteArray accepted(const char* type, const QString& url, const QString& fileName) {
  return ordered({{"type", QLatin1String(type)}, {"url", url}, {"fileName", fileName}, {"status", QStringLiteral("success")}});
}

// Whole seconds since the epoch; the file-name builders use them when a request names no file.
qint64 nowSeconds() { return platform::Clock::current().now().toSecsSinceEpoch(); }

}  // namespace

// The optional members stay absent when the request lacks them and are passed unchanged to the add
// request.
struct DravolinNativeMessagingHost::Download {
  QString url;
  QString fileName;
  std::optional<QString> contentType;
  std::optional<QString> userAgent;
  std::optional<QString> referer;
  std::optional<QString> cookie;
  bool video = false;
  // The URL the headers came with, when the download's URL is no longer that one (a followed file
  // host's page): they stay with its host.
  std::optional<QUrl> headersOrigin = std::nullopt;
};

DravolinNativeMessagingHost::DravolinNativeMessagingHost(std::unique_ptr<ExtensionHost> host, QObject* parent)
    : QObject(parent), host_(std::move(host)) {}

DravolinNativeMessagingHost::~DravolinNativeMessagingHost() = default;

QByteArray DravolinNativeMessagingHost::errorReply(const QString& message) { return error(message); }

FileType DravolinNativeMessagingHost::fileTypeForName(const QString& name, const QString& mimeType) {
  struct Group {
    // Eight slots fit the largest groups; groups with six extensions leave null entries, and these
    // are skipped.
    std::array<const char*, 8> extensions;
    FileType type;
  };
  static const std::array<Group, 5> groups{{
      {{".mp4", ".avi", ".mkv", ".mov", ".wmv", ".webm"}, FileType::video},
      {{".mp3", ".wav", ".flac", ".aac", ".m4a", ".ogg"}, FileType::audio},
      {{".pdf", ".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".txt"}, FileType::document},
      {{".exe", ".dmg", ".pkg", ".deb", ".rpm", ".msi", ".apk", ".ipa"}, FileType::executable},
      {{".zip", ".rar", ".7z", ".tar", ".gz", ".bz2"}, FileType::compressed},
  }};
  const QString lower = name.toLower();
  // Groups are tested in order and the extension may appear anywhere in the text, so the first
  // group with a match wins. "a.mp4.zip" is video and "b.tar.gz" is compressed.
  for (const Group& group : groups) {
    for (const char* extension : group.extensions) {
      if (extension && lower.contains(QLatin1String(extension))) return group.type;
    }
  }
  // The MIME type is consulted only when no extension matched; image comes only from it.
  const QString mime = mimeType.toLower();
  if (mime.contains(QLatin1String("video"))) return FileType::video;
  if (mime.contains(QLatin1String("audio"))) return FileType::audio;
  if (mime.contains(QLatin1String("image"))) return FileType::image;
  if (mime.contains(QLatin1String("application/pdf"))) return FileType::document;
  return FileType::other;
}

QJsonObject DravolinNativeMessagingHost::relayPayload(const QString& caller, const QByteArray& request) {
  // Base64 carries arbitrary request bytes through a JSON string.
  return {{QStringLiteral("caller"), caller},
          {QStringLiteral("requestBase64"), QString::fromLatin1(request.toBase64())}};
}

void DravolinNativeMessagingHost::handleRelayed(const QJsonObject& payload, platform::Defaults& defaults,
                                                const RelayReply& reply) {
  const std::optional<QString> caller = textMember(payload, "caller");
  const std::optional<QString> encoded = textMember(payload, "requestBase64");
  std::optional<QByteArray> request;
  if (encoded) {
    // With `AbortOnBase64DecodingErrors`, malformed base64 leaves `request` empty, and the answer
    // is "Not a native message".
    auto decoded = QByteArray::fromBase64Encoding(encoded->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded) request = std::move(decoded.decoded);
  }
  if (!caller || !request) {
    reply(false, {}, QStringLiteral("Not a native message"));
    return;
  }
  // Contact is recorded for every well-formed relay before the message is examined, even if it
  // then fails to parse.
  ExtensionStatusCheck::recordContact(defaults, platform::Clock::current().now());
  dlog(QStringLiteral("🔌 Native message from ") + (caller->isEmpty() ? QStringLiteral("(unnamed caller)") : shownInLog(*caller)));
  // Every answer, error replies included, is relayed with success true and its text under "reply".
  handleMessage(*request,
                [reply](const QByteArray& answer) { reply(true, {{"reply", QString::fromUtf8(answer)}}, {}); });
}

void DravolinNativeMessagingHost::handleMessage(const QByteArray& bytes, Respond respond) {
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
  // Malformed JSON is answered with the parser's message; well-formed JSON that is not an object
  // gets "Invalid JSON message".
  if (parseError.error != QJsonParseError::NoError) {
    respond(error(QStringLiteral("Error parsing message: ") + parseError.errorString()));
    return;
  }
  if (!document.isObject()) {
    respond(error(QStringLiteral("Invalid JSON message")));
    return;
  }
  const QJsonObject request = document.object();
  const std::optional<QString> type = textMember(request, "type");
  // The request itself is never logged (it may carry cookies): only its type and size.
  dlog(QStringLiteral("📨 Received message: ") + (type ? shownInLog(*type) : QStringLiteral("(no type)")) +
       QStringLiteral(", ") + QString::number(bytes.size()) + QStringLiteral(" bytes"));
  // An empty object, a missing "type", or a "type" that is not a string all get "Missing message
  // type".
  if (request.isEmpty() || !type) {
    respond(error(QStringLiteral("Missing message type")));
  } else if (*type == QLatin1String("download")) {
    handleDownloadRequest(request, respond);
  } else if (*type == QLatin1String("videoStream")) {
    handleVideoStreamRequest(request, respond);
  } else if (*type == QLatin1String("videoCapture")) {
    handleVideoCaptureRequest(request, respond);
  } else if (*type == QLatin1String("ping")) {
    respond(ordered({{"type", QStringLiteral("pong")}, {"status", QStringLiteral("ok")}}));
  } else {
    respond(error(QStringLiteral("Unknown message type: ") + *type));
  }
}

void DravolinNativeMessagingHost::handleDownloadRequest(const QJsonObject& request, const Respond& respond) {
  const std::optional<QString> url = textMember(request, "url");
  if (!url) {
    respond(error(QStringLiteral("Missing URL in download request")));
    return;
  }
  // A refused link is answered with its reason before any other field is read.
  if (const auto reason = refusedLink(*url)) return respond(error(*reason));
  Download download{*url,
                    textMember(request, "fileName").value_or(downloadFileName(*url, nowSeconds())),
                    textMember(request, "contentType"),
                    textMember(request, "userAgent"),
                    refererMember(request),
                    textMember(request, "cookie")};
  // Only file-host download pages are resolved first; every other link is added at once.
  if (!model::SiteDomains::current().isFileHostDownloadPage(*url)) {
    addDownload(download, "downloadAccepted", respond);
    return;
  }
  dlog(QStringLiteral("🔄 Akirabox wrapper URL detected - resolving redirect..."));
  const QUrl page(*url, QUrl::StrictMode);
  if (!page.isValid()) {
    respond(error(QStringLiteral("Invalid URL for redirect resolution")));
    return;
  }
  QPointer<DravolinNativeMessagingHost> self(this);
  // `mutable` lets the callback update its own copy of `download` with the resolved link.
  host_->resolveWrapperPage(page, [self, download, page, respond](std::optional<QUrl> finalUrl, const QString& failure) mutable {
    if (!self) return;
    // When resolution fails, the download still goes ahead with the page's own URL and the
    // request's file name.
    if (!finalUrl) {
      dlog(QStringLiteral("❌ Redirect resolution error: ") + failure);
    } else {
      download.url = finalUrl->toString(QUrl::FullyEncoded);
      // The page URL is kept so that the request's cookie and headers stay with the page's host
      // and are not sent to the resolved one.
      download.headersOrigin = page;
      dlog(QStringLiteral("✅ Resolved final URL: ") + shownInLog(download.url));
      // The name is rebuilt from the resolved URL and replaces any name the request gave.
      download.fileName = downloadFileName(download.url, nowSeconds());
    }
    self->addDownload(download, "downloadAccepted", respond);
  });
}

void DravolinNativeMessagingHost::handleVideoStreamRequest(const QJsonObject& request, const Respond& respond) {
  const std::optional<QString> url = textMember(request, "url");
  if (!url) {
    respond(error(QStringLiteral("Missing URL in video stream request")));
    return;
  }
  if (const auto reason = refusedLink(*url)) return respond(error(*reason));
  // There is no content type, and `video` is set, so the file type is video whatever the URL.
  Download download{*url,
                    textMember(request, "fileName").value_or(streamFileName(*url, nowSeconds())),
                    std::nullopt,
                    textMember(request, "userAgent"),
                    refererMember(request),
                    textMember(request, "cookie"),
                    true};
  addDownload(download, "videoStreamAccepted", respond);
}

void DravolinNativeMessagingHost::handleVideoCaptureRequest(const QJsonObject& request, const Respond& respond) {
  const QJsonValue dataValue = request.value(QLatin1String("data"));
  if (!dataValue.isObject()) {
    respond(error(QStringLiteral("Missing video data in capture request")));
    return;
  }
  const QJsonObject data = dataValue.toObject();
  const std::optional<QString> url = textMember(data, "url");
  if (!url) {
    respond(error(QStringLiteral("Missing URL in video capture data")));
    return;
  }
  if (const auto reason = refusedLink(*url)) return respond(error(*reason));
  if (!host_->hasViewModel()) {
    respond(error(QStringLiteral("ViewModel not available")));
    return;
  }
  const QString pageTitle = textMember(data, "pageTitle").value_or(QStringLiteral("Video"));
  const QString videoType = textMember(data, "videoType").value_or(QStringLiteral("unknown"));
  const QString fileName = platform::FileNames::sanitize(videoFileName(*url, pageTitle, videoType, nowSeconds()));
  // A capture goes straight to the host and is answered at once, without waiting on the add path
  // as `addDownload` does.
  host_->addVideoDownload(*url, fileName, headerMember(data, "headers"), pageTitle, videoType);
  respond(accepted("videoCaptureAccepted", *url, fileName));
}

void DravolinNativeMessagingHost::addDownload(const Download& download, const char* acceptedType, const Respond& respond) {
  if (!host_->hasViewModel()) {
    respond(error(QStringLiteral("ViewModel not available")));
    return;
  }
  sources::AddRequest request;
  request.url = download.url;
  request.fileName = platform::FileNames::sanitize(download.fileName);
  // Apart from video requests, the type comes from the URL text first, then from the content type
  // (empty when missing).
  request.fileType = download.video ? FileType::video : fileTypeForName(download.url, download.contentType.value_or(QString()));
  request.userAgent = download.userAgent;
  request.referer = download.referer;
  request.cookie = download.cookie;
  request.headersOrigin = download.headersOrigin;
  dlog(QStringLiteral("📥 Adding download: ") + shownInLog(download.url));
  // Answered once the add path has taken the request or refused it (the limit of active downloads
  // among the reasons), with the name its record has: the add path may name a file anew (a name
  // the sanitizer leaves nothing of takes the link's).
  QPointer<DravolinNativeMessagingHost> self(this);
  host_->addDownload(std::move(request), [self, respond, acceptedType, url = download.url](
                                             std::optional<QString> refusal, const QString& fileName) {
    if (!self) return;
    if (refusal) dlog(QStringLiteral("🚫 Download not added: ") + *refusal);
    // The accepted reply carries the file name the add path gave the record, which may differ from
    // the sanitized one sent.
    respond(refusal ? error(*refusal) : accepted(acceptedType, url, fileName));
  });
}

}  // namespace browser
