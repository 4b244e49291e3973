#pragma once

#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace sources {

// What a poster of "newDownload" hears of its request when it puts one in the request under
// kIntakeReceiptKey: called once, on the main thread, with nothing when the intake took the request
// (shown in the quick-download window, or waiting for it), else with why it dropped it, in the
// words the user is shown.
using IntakeReceipt = std::function<void(std::optional<QString> refusal)>;
inline constexpr const char* kIntakeReceiptKey = "intakeReceipt";

// Download requests as they arrive from outside, read once at the edge into typed values. Values of
// the wrong type count as missing; file names go through the program's one sanitizer.

// A "newDownload" request. Keys read: "url" (required text), "fileName", "fileSize", "source",
// "showAddDownloadOnly", "userAgent", "referer" (else "referrer"), "cookie", "headersOrigin" and
// the receipt; all others are ignored.
struct NewDownloadRequest {
  QString url;
  QString fileName;  // the given name cleaned, else the URL's last path component, else "download"
  bool fileNameGiven = false;  // the request named the file (otherwise the name only stands in)
  qint64 fileSize = 0;
  QString source = QStringLiteral("unknown");
  bool showAddDownloadOnly = false;
  QString userAgent;
  QString referer;
  QString cookie;
  QString headersOrigin;  // the URL the headers came with ("headersOrigin"); empty: `url`
  IntakeReceipt receipt;  // empty: the poster does not ask
};
// Nothing when the request carries no "url" text.
std::optional<NewDownloadRequest> readNewDownloadRequest(const QVariantMap& info);

// One entry of the browser extension's queue "pendingDownloads".
struct QueueEntry {
  enum class Kind {
    video,           // a video-site page with its title and quality
    file,            // any other download, with its file name
    incomplete,      // a required text is missing: nothing is done with it
    notADictionary,  // not an object at all
  };
  Kind kind = Kind::incomplete;
  QString url;
  QString title;
  QString quality;
  QString fileName;  // cleaned
  QString detectionMethod = QStringLiteral("unknown");
  bool hasRedirects = false;
  bool isIntermediatePage = false;
  QString userAgent;
  QString referrer;
  QString cookie;
};
QueueEntry readQueueEntry(const QJsonValue& entry);

// A "youtubeDownloadRequest". Keys read: "url", "title" and "quality" (each required as text) and
// "headers" (a dictionary whose values are all texts; anything else counts as no headers).
struct VideoRequest {
  QString url;
  QString title;
  QString quality;
  QMap<QString, QString> headers;
};
std::optional<VideoRequest> readVideoRequest(const QVariantMap& info);

// A browser header of a video request: under its usual spelling ("User-Agent"), else in lower
// case ("user-agent"), else under any other spelling of the name (header names know no case).
std::optional<QString> headerValue(const QMap<QString, QString>& headers, const char* name);

// A value of the request dictionaries, when it has the expected type.
std::optional<QString> textValue(const QVariant& value);
std::optional<bool> boolValue(const QVariant& value);
// A whole number that fits in 64 signed bits (an integral floating-point value counts).
std::optional<qint64> int64Value(const QVariant& value);

}  // namespace sources

Q_DECLARE_METATYPE(sources::IntakeReceipt)
