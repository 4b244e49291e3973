#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace browser {

class ExtensionHost;

// A request interface for browser extensions beside native messaging, over the same add path.
// Nothing in the program creates or publishes it; its operations each call their completion once,
// on a later turn of the main loop.
class DravolinXPCService : public QObject {
 public:
  using Completion = std::function<void(bool ok, const QString& message)>;
  // `host` null: no download manager ("ViewModel not available").
  explicit DravolinXPCService(std::unique_ptr<ExtensionHost> host, QObject* parent = nullptr);
  ~DravolinXPCService() override;

  void handleDownloadRequest(const QString& url, const QMap<QString, QString>& headers,
                             const std::optional<QString>& contentType, Completion completion);
  void handleVideoStreamRequest(const QString& url, const QMap<QString, QString>& headers,
                                const std::optional<QString>& contentType, Completion completion);
  // `videoData`: "url", "headers", "pageTitle", "videoType", "contentType".
  void handleVideoCaptureRequest(const QVariantMap& videoData, Completion completion);
  void ping(std::function<void(const QString& message)> completion);

 private:
  void add(const QString& url, const QMap<QString, QString>& headers, const std::optional<QString>& contentType,
           bool video, const QString& done, Completion completion);
  std::unique_ptr<ExtensionHost> host_;
};

// Holds the service (none at first).
struct DravolinXPCServiceManager {
  std::unique_ptr<DravolinXPCService> service;
};

}  // namespace browser
