#pragma once

#include "manager/ports/ShellServices.h"
#include "platform/RouteWatcher.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace app {

// Where the monitor learns of the network path. The program plugs in the system's routes; tests
// and the headless harness drive one by hand.
class ConnectivitySource {
 public:
  virtual ~ConnectivitySource() = default;
  // Starts reporting; `onPath` is called on the main thread with the first path and every change.
  virtual void start(std::function<void(const platform::NetworkPath&)> onPath) = 0;
};

// A source moved by hand (tests, the headless harness).
class ManualConnectivitySource : public ConnectivitySource {
 public:
  void start(std::function<void(const platform::NetworkPath&)> onPath) override { onPath_ = std::move(onPath); }
  void setPath(const platform::NetworkPath& path) {
    if (onPath_) onPath_(path);
  }
  // A usable path over an interface of no particular kind, or none.
  void setOnline(bool online) {
    platform::NetworkPath path;
    path.satisfied = online;
    setPath(path);
  }

 private:
  std::function<void(const platform::NetworkPath&)> onPath_;
};

// The system's routes and links, watched by platform::RouteWatcher.
class RouteConnectivitySource : public ConnectivitySource {
 public:
  void start(std::function<void(const platform::NetworkPath&)> onPath) override;

 private:
  platform::RouteWatcher watcher_;
};

// Watches the network path and tells the program when connectivity is lost ("internetDisconnected"
// with the downloads that were running) and when it returns ("internetReconnected" with the same
// set). Only those two transitions are announced; `changed` tells views of every update.
class NetworkMonitor : public QObject, public manager::ConnectivityService {
  Q_OBJECT
 public:
  enum class ConnectionType { wifi, cellular, ethernet, unknown, none };

  explicit NetworkMonitor(std::unique_ptr<ConnectivitySource> source, QObject* parent = nullptr);

  bool isConnected() const { return isConnected_; }
  ConnectionType connectionType() const { return connectionType_; }
  std::optional<QDateTime> lastDisconnectTime() const { return lastDisconnectTime_; }

  void addPausedDownloadBeforeDisconnect(const QUuid& id) override { pausedDownloadsBeforeDisconnect_.insert(id); }
  QSet<QUuid> pausedDownloadsBeforeDisconnect() const override { return pausedDownloadsBeforeDisconnect_; }

  // Applies one path update (main thread).
  void updateConnectionStatus(const platform::NetworkPath& path);

  ConnectivitySource& source() { return *source_; }

 signals:
  void changed();

 private:
  void handleDisconnection();
  void handleReconnection();

  std::unique_ptr<ConnectivitySource> source_;
  bool isConnected_ = true;
  ConnectionType connectionType_ = ConnectionType::unknown;
  std::optional<QDateTime> lastDisconnectTime_;
  QSet<QUuid> pausedDownloadsBeforeDisconnect_;
};

}  // namespace app
