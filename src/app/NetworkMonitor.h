#pragma once

#include "manager/ports/ShellServices.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace app {

// Where the monitor learns whether the network path is usable. The program plugs in the system's
// view; tests and the headless harness drive one by hand.
class ConnectivitySource {
 public:
  virtual ~ConnectivitySource() = default;
  // Starts reporting; `onChange(online)` is called on the main thread whenever the state changes.
  virtual void start(std::function<void(bool online)> onChange) = 0;
};

// A source moved by hand (tests, the headless harness).
class ManualConnectivitySource : public ConnectivitySource {
 public:
  void start(std::function<void(bool)> onChange) override { onChange_ = std::move(onChange); }
  void setOnline(bool online) {
    if (onChange_) onChange_(online);
  }

 private:
  std::function<void(bool)> onChange_;
};

// Watches connectivity and tells the program when it is lost ("internetDisconnected" with the
// downloads that were running) and when it returns ("internetReconnected" with the same set).
class NetworkMonitor : public QObject, public manager::ConnectivityService {
  Q_OBJECT
 public:
  explicit NetworkMonitor(std::unique_ptr<ConnectivitySource> source, QObject* parent = nullptr);

  bool isConnected() const { return isConnected_; }
  std::optional<QDateTime> lastDisconnectTime() const { return lastDisconnectTime_; }

  void addPausedDownloadBeforeDisconnect(const QUuid& id) override { pausedDownloadsBeforeDisconnect_.insert(id); }
  QSet<QUuid> pausedDownloadsBeforeDisconnect() const override { return pausedDownloadsBeforeDisconnect_; }

  ConnectivitySource& source() { return *source_; }

 private:
  void pathChanged(bool online);

  std::unique_ptr<ConnectivitySource> source_;
  bool isConnected_ = true;
  std::optional<QDateTime> lastDisconnectTime_;
  QSet<QUuid> pausedDownloadsBeforeDisconnect_;
};

}  // namespace app
