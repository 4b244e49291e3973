#pragma once

#include "model/YtdownQuality.h"
#include "sources/Result.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace sources {

using YtdownQuality = model::YtdownQuality;

// Why a call of the video-conversion service failed. `localizedDescription` is the text the user
// sees after "Failed: ".
struct YtdownError {
  enum class Kind {
    invalidResponse,   // code 1: a listing not answered with HTTP 200
    conversionFailed,  // code 2: the service said "error"
    timeout,           // code 3: no file link after the last poll
    notConfigured,     // the program has no service origin
    badOrigin,         // the origin is not a valid https origin (or http on this machine)
    transport,         // the request itself failed; `code` is the QNetworkReply::NetworkError
    decoding,          // a listing reply that is not JSON of the expected shape
    replyTooLarge,     // a reply beyond YtdownClient::kMaxReplyBytes
    cancelled,         // YtdownCall::cancel
  };
  static constexpr const char* kDomain = "YtdownClient";

  Kind kind = Kind::transport;
  int code = 0;
  QString localizedDescription;
};

// The outcome of one call: a value or an error.
template <typename T>
using YtdownResult = Result<T, YtdownError>;

// A running call. Cancelling it ends the call with a `cancelled` error (reported to the
// completion); a finished call ignores it.
class YtdownCall {
 public:
  YtdownCall() = default;
  void cancel();
  bool isRunning() const;

 private:
  friend class YtdownClient;
  explicit YtdownCall(QObject* job) : job_(job) {}
  QPointer<QObject> job_;
};

// The program's only client of the outside video-conversion service. Given a video page it lists
// the qualities the service can produce; given one quality's media URL it has the service convert
// it and polls until a plain file link is ready. Every request is the same form POST to the
// origin's "/proxy.php".
//
// Calls run on the main thread without blocking it. Each completion is called once, on the main
// thread, unless the call's `context` object is destroyed first (then the call ends silently).
// The origin must be https; plain http is accepted only for a loopback host.
class YtdownClient : public QObject {
  Q_OBJECT
 public:
  struct DirectLink {
    QString fileUrl;
    QString fileName;
  };
  using QualitiesCompletion = std::function<void(const YtdownResult<std::vector<YtdownQuality>>&)>;
  using DirectLinkCompletion = std::function<void(const YtdownResult<DirectLink>&)>;
  using ProgressHandler = std::function<void(const QString& text)>;

  static constexpr qint64 kMaxReplyBytes = 1024 * 1024;
  static constexpr int kMaxRequests = 30;             // per conversion, the first one included
  static constexpr int64_t kPollIntervalMs = 2000;    // after each reply without a link
  static constexpr int64_t kRequestTimeoutMs = 60000;

  // The one client of the program; it reads the origin from the settings at every call.
  static YtdownClient& shared();

  // A client of the service in the settings (model::VideoServiceSettings).
  explicit YtdownClient(QObject* parent = nullptr);
  // A client of a fixed origin.
  explicit YtdownClient(const QString& origin, QObject* parent = nullptr);
  ~YtdownClient() override;

  QString origin() const;
  // The endpoint (the origin followed by "/proxy.php"), or why there is none.
  YtdownResult<QUrl> proxyUrl() const;

  // Lists the qualities of a video page, in the service's order (possibly none).
  YtdownCall fetchQualities(const QString& pageUrl, QObject* context, QualitiesCompletion completion);

  // Has one quality converted and returns its file link and file name. `progress` receives each
  // progress text of the service as received, asynchronously on the main thread.
  YtdownCall getDirectLink(const QString& mediaUrl, QObject* context, ProgressHandler progress,
                           DirectLinkCompletion completion);

  // The request body for a URL: "url=" and the URL with every character other than a letter,
  // digit or combining mark (of any script) percent-encoded byte by byte in UTF-8 (upper-case
  // hex). Only "url=" when the text is not valid Unicode.
  static QByteArray formBody(const QString& url);

 private:
  friend class YtdownJob;
  QNetworkAccessManager& network();

  std::optional<QString> fixedOrigin_;
  QNetworkAccessManager* network_ = nullptr;
};

}  // namespace sources
