#pragma once

#include "browser/WebSocketServerSettings.h"
#include "manager/ports/NeighbourServices.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocketServer;
class QWebSocketCorsAuthenticator;

namespace platform {
class Timer;
}

namespace browser {

class ExtensionHost;
class ExtensionProtocol;
class WebSocketConnection;

// The WebSocket server that browser extensions talk to: it listens on 127.0.0.1 and ::1 (both or
// neither) on the first port of its settings that can be bound, announces "WebSocketServerReady"
// with the port, and hands every message to the extension protocol.
//
// Binding: a port held by another program is never given up for the next one: the server stops
// and tries the same list again 3 s later, for as long as it takes. Any other error of a port
// moves on to the next port of the list. A system without an IPv6 loopback listens on 127.0.0.1
// alone.
//
// Admission, before any byte of the handshake is answered: the peer must run as this program's
// user; at most 32 connections at once; a handshake must be complete within 10 s; the Origin must
// be one the settings admit (or absent). A message larger than 1 MiB closes its connection (code
// 1009). Every client is sent {"type":"ping"} every 120 s.
//
// Everything runs on the main thread; times come from the platform clock.
class DravolinWebSocketServer : public QObject, public manager::WebSocketServerService {
  Q_OBJECT
 public:
  static constexpr int kMaxConnections = 32;
  static constexpr int64_t kHandshakeTimeoutMs = 10000;
  static constexpr qint64 kMaxMessageBytes = 1024 * 1024;
  static constexpr double kAddressInUseRetrySeconds = 3.0;
  static constexpr int64_t kPingIntervalMs = 120000;
  static constexpr const char* kPortKey = "DravolinWebSocketPort";

  explicit DravolinWebSocketServer(std::unique_ptr<ExtensionHost> host, QObject* parent = nullptr);
  ~DravolinWebSocketServer() override;

  // Starts listening (the settings are read now). `port` is not used: the ports come from the
  // settings, and the log names the first of them. Stops the server that was started before this
  // one, if any.
  void start(quint16 port) override;
  // Stops listening and drops every client; a pending retry is withdrawn.
  void stop() override;

  bool isRunning() const { return isRunning_; }
  bool isRetrying() const { return isRetrying_; }
  // The port bound now, if any.
  std::optional<quint16> listeningPort() const;
  // Clients held now: those still in their handshake and those connected.
  int connectionCount() const { return static_cast<int>(handshakes_.size() + connections_.size()); }

  // The server started last and not stopped since.
  static DravolinWebSocketServer* currentInstance();
  // The last port the server was ready on, as stored in the standard defaults.
  static std::optional<quint16> savedPort();

 private:
  struct Handshake {
    QPointer<QTcpSocket> socket;
    QHostAddress peer;
    quint16 peerPort = 0;
    uint64_t id = 0;
  };

  void startOnAvailablePort();
  // False when the port cannot be used for another reason than another program holding it.
  bool startListener(quint16 port);
  void handleListenerReady(quint16 port);
  void handleAddressInUse(quint16 port, const QString& error);
  void stopListening();
  void closeListeners();

  void handleNewConnection(QTcpServer* listener);
  void refuse(QTcpSocket* socket, const QString& reason);
  void handshakeTimedOut(uint64_t id);
  void forgetHandshake(QTcpSocket* socket);
  void checkOrigin(QWebSocketCorsAuthenticator* authenticator);
  void handleUpgraded();
  void removeConnection(WebSocketConnection* connection);

  void startPingTimer();
  void sendPingToAll();

  std::unique_ptr<ExtensionHost> host_;
  std::unique_ptr<ExtensionProtocol> protocol_;
  QWebSocketServer* webSockets_;
  WebSocketServerSettings settings_;
  std::vector<QTcpServer*> listeners_;
  std::optional<quint16> listeningPort_;
  std::vector<Handshake> handshakes_;
  uint64_t nextHandshakeId_ = 1;
  QSet<WebSocketConnection*> connections_;
  bool isRunning_ = false;
  bool isRetrying_ = false;
  uint64_t listenerGeneration_ = 0;  // a report of a listener that was closed meanwhile is ignored
  uint64_t retryGeneration_ = 0;  // a retry scheduled before an outside stop does nothing
  bool retryScheduled_ = false;
  std::unique_ptr<platform::Timer> pingTimer_;
};

}  // namespace browser
