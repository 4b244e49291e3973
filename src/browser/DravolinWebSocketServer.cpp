#include "browser/DravolinWebSocketServer.h"

#include "browser/ConnectionOwner.h"
#include "browser/ExtensionHost.h"
#include "browser/ExtensionProtocol.h"
#include "browser/ExtensionStatus.h"
#include "browser/WebSocketConnection.h"
#include "model/NotificationNames.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <cmath>
#include <unistd.h>

namespace browser {
namespace {

using platform::dlog;

// A QPointer, so it reads null once the server it names is destroyed.
QPointer<DravolinWebSocketServer> g_currentInstance;

QString endpointText(const QHostAddress& address, quint16 port) {
  const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']'
                                                                            : address.toString();
  return host + u':' + QString::number(port);
}

QString portText(quint16 port) { return QString::number(port); }

}  // namespace

DravolinWebSocketServer::DravolinWebSocketServer(std::unique_ptr<ExtensionHost> host, QObject* parent)
    : QObject(parent),
      host_(std::move(host)),
      protocol_(std::make_unique<ExtensionProtocol>(*host_)),
      webSockets_(new QWebSocketServer(QStringLiteral("Dravolin"), QWebSocketServer::NonSecureMode, this)) {
  // Connections come only through our own listeners (handleConnection), never its own.
  connect(webSockets_, &QWebSocketServer::originAuthenticationRequired, this, &DravolinWebSocketServer::checkOrigin);
  connect(webSockets_, &QWebSocketServer::newConnection, this, &DravolinWebSocketServer::handleUpgraded);
  dlog(QStringLiteral("🔧 DravolinWebSocketServer initialized"));
}

DravolinWebSocketServer::~DravolinWebSocketServer() {
  // Stops only when something is still active; stop also withdraws a waiting retry.
  if (isRunning_ || !listeners_.empty() || connectionCount() > 0 || retryScheduled_) stop();
  if (g_currentInstance == this) g_currentInstance = nullptr;
}

DravolinWebSocketServer* DravolinWebSocketServer::currentInstance() { return g_currentInstance; }

std::optional<quint16> DravolinWebSocketServer::savedPort() {
  // Only a finite whole number from 0 to 65535 stored as a number counts: 8080.5, -1 or 70000 all
  // give nullopt.
  const auto stored = platform::Defaults::standard().object(QString::fromLatin1(kPortKey));
  if (!stored || !stored->isDouble()) return std::nullopt;
  const double n = stored->toDouble();
  if (!std::isfinite(n) || n != std::floor(n) || n < 0 || n > 65535) return std::nullopt;
  return static_cast<quint16>(n);
}

std::optional<quint16> DravolinWebSocketServer::listeningPort() const { return listeningPort_; }

// ---- Start, port choice, listeners -------------------------------------------------------------

void DravolinWebSocketServer::start(quint16 /*port*/) {
  // Only one server runs at a time: starting a second stops the first.
  if (g_currentInstance && g_currentInstance != this) {
    dlog(QStringLiteral("⚠️ Another WebSocket server instance already exists, stopping it first"));
    g_currentInstance->stop();
    g_currentInstance = nullptr;
  }
  if (isRunning_) {
    dlog(QStringLiteral("⚠️ WebSocket server is already running on port ") + portText(savedPort().value_or(0)));
    return;
  }
  // The wait before a retry counts as a retry in progress: a second port choice meanwhile would
  // only collide with the first.
  if (isRetrying_ || retryScheduled_) {
    dlog(QStringLiteral("⚠️ WebSocket server retry already in progress"));
    return;
  }
  g_currentInstance = this;
  // The settings are read again on every start, so changes to the port list apply at the next
  // start.
  settings_ = WebSocketServerSettings::read(platform::Defaults::standard());
  dlog(QStringLiteral("🚀 Starting WebSocket server on port ") +
       portText(settings_.firstPort()) + QStringLiteral("..."));
  startOnAvailablePort();
}

void DravolinWebSocketServer::startOnAvailablePort() {
  // Ports are tried in order and the first success wins. An address-in-use result also returns
  // true, which ends the loop with isRunning_ set until handleAddressInUse clears it and schedules
  // a retry of the same list.
  for (const quint16 port : settings_.ports) {
    if (startListener(port)) {
      isRunning_ = true;
      return;
    }
  }
  isRunning_ = false;
  dlog(QStringLiteral("❌ Failed to start WebSocket server on any available port"));
}

bool DravolinWebSocketServer::startListener(quint16 port) {
  closeListeners();  // a new listener replaces the previous one
  // Read after closeListeners has incremented it, so a later closeListeners turns these queued
  // callbacks into no-ops.
  const uint64_t generation = listenerGeneration_;
  auto addressInUse = [this, generation, port](const QString& error) {
    // Reported as the listener's failure on a later turn, like any state change of a listener.
    platform::Dispatch::async(this, [this, generation, port, error] {
      if (generation == listenerGeneration_) handleAddressInUse(port, error);
    });
    return true;
  };
  auto failed = [port](const QString& error) {
    dlog(QStringLiteral("❌ Failed to start WebSocket server on port ") + portText(port) + QStringLiteral(": ") + error);
    return false;
  };

  auto* v4 = new QTcpServer(this);
  // On failure the v4 server is deleted, and any error but address-in-use returns false so the
  // next port is tried.
  if (!v4->listen(QHostAddress::LocalHost, port)) {
    const auto error = v4->serverError();
    const QString text = v4->errorString();
    delete v4;
    return error == QAbstractSocket::AddressInUseError ? addressInUse(text) : failed(text);
  }
  // Both loopback addresses or neither: a half-bound server would leave ::1 to another program.
  auto* v6 = new QTcpServer(this);
  if (!v6->listen(QHostAddress::LocalHostIPv6, port)) {
    const auto error = v6->serverError();
    const QString text = v6->errorString();
    delete v6;
    v6 = nullptr;
    if (error != QAbstractSocket::UnsupportedSocketOperationError &&
        error != QAbstractSocket::SocketAddressNotAvailableError) {
      delete v4;
      return error == QAbstractSocket::AddressInUseError ? addressInUse(text) : failed(text);
    }
    dlog(QStringLiteral("ℹ️ No IPv6 loopback on this system: listening on 127.0.0.1 only"));
  }

  listeners_.push_back(v4);
  if (v6) listeners_.push_back(v6);
  for (QTcpServer* listener : listeners_) {
    connect(listener, &QTcpServer::newConnection, this, [this, listener] { handleNewConnection(listener); });
    connect(listener, &QTcpServer::acceptError, this, [port](QAbstractSocket::SocketError) {
      dlog(QStringLiteral("⏳ WebSocket server waiting on port ") + portText(port) +
           QStringLiteral(": a connection could not be accepted"));
    });
  }
  // The port counts as listening at once; logging, saving it and the ready notice wait for the
  // next turn.
  listeningPort_ = port;
  dlog(QStringLiteral("🔧 WebSocket server setup on port ") + portText(port));
  platform::Dispatch::async(this, [this, generation, port] {
    if (generation == listenerGeneration_) handleListenerReady(port);
  });
  return true;
}

void DravolinWebSocketServer::handleListenerReady(quint16 port) {
  dlog(QStringLiteral("✅ WebSocket server listening on port ") + portText(port));
  dlog(QStringLiteral("🌐 Server URL: ws://localhost:") + portText(port));
  dlog(QStringLiteral("🌐 Server URL: ws://127.0.0.1:") + portText(port));
  auto& defaults = platform::Defaults::standard();
  // Stored as a plain number, which savedPort reads back as a double and range-checks.
  defaults.setObject(QString::fromLatin1(kPortKey), static_cast<int>(port));
  // Only this program reads the port back: a launch's first frame need not wait for the write.
  defaults.synchronizeUnlessHeld();
  // Posted with no context object, so the notice goes out even if the server is gone by then.
  platform::Dispatch::async(nullptr, [port] {
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kWebSocketServerReady),
                                                       {{QStringLiteral("port"), QVariant::fromValue<quint16>(port)}});
  });
  // The ping timer starts only once a listener is ready, and a restart replaces it.
  startPingTimer();
}

void DravolinWebSocketServer::handleAddressInUse(quint16 port, const QString& error) {
  dlog(QStringLiteral("❌ WebSocket server failed on port ") + portText(port) + QStringLiteral(": ") + error);
  // The log names the first configured port, which may differ from the port that failed.
  isRunning_ = false;
  dlog(QStringLiteral("⚠️ Port ") + portText(settings_.firstPort()) +
       QStringLiteral(" is already in use - stopping and retrying"));
  if (isRetrying_ || retryScheduled_) {
    dlog(QStringLiteral("❌ Retry already in progress, skipping to prevent infinite loop"));
    return;
  }
  // Closes listeners, aborts pending handshakes and drops every connection before the wait.
  stopListening();
  // Never the next port: the same list again once the holder may have let go.
  retryScheduled_ = true;
  const uint64_t generation = retryGeneration_;
  // If stop runs during the wait it increments retryGeneration_, and this callback returns without
  // restarting.
  platform::Dispatch::asyncAfter(kAddressInUseRetrySeconds, this, [this, generation] {
    if (generation != retryGeneration_) return;
    retryScheduled_ = false;
    dlog(QStringLiteral("🔄 Retrying WebSocket server after cleanup..."));
    isRetrying_ = false;
    startOnAvailablePort();
  });
}

void DravolinWebSocketServer::closeListeners() {
  // Incrementing voids every queued ready or address-in-use callback from the listeners closed
  // here.
  ++listenerGeneration_;
  for (QTcpServer* listener : listeners_) {
    listener->close();
    // Disconnecting before deleteLater keeps a closing listener's pending signals from reaching
    // this server.
    listener->disconnect(this);
    listener->deleteLater();
  }
  listeners_.clear();
  listeningPort_.reset();
}

// ---- Stop --------------------------------------------------------------------------------------

void DravolinWebSocketServer::stop() {
  // An outside stop also withdraws a retry that is waiting.
  ++retryGeneration_;
  retryScheduled_ = false;
  stopListening();
}

void DravolinWebSocketServer::stopListening() {
  dlog(QStringLiteral("🛑 Stopping WebSocket server..."));
  closeListeners();
  // Moved out first because aborting a socket can emit disconnected, whose handler edits
  // handshakes_; clearing leaves the member empty whatever the move left behind.
  const std::vector<Handshake> handshakes = std::move(handshakes_);
  handshakes_.clear();
  for (const Handshake& handshake : handshakes) {
    if (handshake.socket) handshake.socket->abort();
  }
  // Iterates a copy because removeConnection erases from connections_.
  const QSet<WebSocketConnection*> connections = connections_;
  for (WebSocketConnection* connection : connections) {
    connection->cancel();
    removeConnection(connection);
  }
  connections_.clear();
  isRunning_ = false;
  isRetrying_ = false;
  pingTimer_.reset();
  if (g_currentInstance == this) g_currentInstance = nullptr;
  dlog(QStringLiteral("🛑 WebSocket server stopped"));
}

// ---- Admission ---------------------------------------------------------------------------------

void DravolinWebSocketServer::handleNewConnection(QTcpServer* listener) {
  // One signal may stand for several sockets, so the queue is drained in full.
  while (listener->hasPendingConnections()) {
    QTcpSocket* socket = listener->nextPendingConnection();
    // Parented to the server so a socket that never finishes its handshake is destroyed with it.
    socket->setParent(this);
    dlog(QStringLiteral("🔗 New connection attempt from: ") + endpointText(socket->peerAddress(), socket->peerPort()));

    // Every local user reaches the loopback addresses: only our own user's programs are served.
    const std::optional<uint> owner = peerOwner(*socket);
    // A socket whose owner cannot be found is refused like one owned by another user.
    if (!owner) {
      refuse(socket, QStringLiteral("the peer's socket was not found"));
      continue;
    }
    if (*owner != ::geteuid()) {
      refuse(socket, QStringLiteral("the peer runs as another user"));
      continue;
    }
    // At the cap, new sockets are refused before any handshake state is kept for them.
    if (connectionCount() >= kMaxConnections) {
      refuse(socket, QString::number(kMaxConnections) + QStringLiteral(" connections are open"));
      continue;
    }

    // Our own clock: the server applies its handshake timeout only to sockets it accepted itself.
    const uint64_t id = nextHandshakeId_++;
    handshakes_.push_back(Handshake{socket, socket->peerAddress(), socket->peerPort(), id});
    platform::Clock::current().schedule(kHandshakeTimeoutMs, this, [this, id] { handshakeTimedOut(id); });
    // Both a disconnect and a deletion remove the entry, so no record outlives its socket.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forgetHandshake(socket); });
    connect(socket, &QObject::destroyed, this, [this, socket] { forgetHandshake(socket); });
    webSockets_->handleConnection(socket);
  }
}

void DravolinWebSocketServer::refuse(QTcpSocket* socket, const QString& reason) {
  dlog(QStringLiteral("🚫 Connection refused: ") + reason);
  socket->abort();
  socket->deleteLater();
}

void DravolinWebSocketServer::handshakeTimedOut(uint64_t id) {
  for (auto it = handshakes_.begin(); it != handshakes_.end(); ++it) {
    if (it->id != id) continue;
    // The QPointer is copied before erasing the entry; the entry goes first because abort can emit
    // disconnected, whose handler walks handshakes_.
    const QPointer<QTcpSocket> alive = it->socket;
    handshakes_.erase(it);
    dlog(QStringLiteral("⏱️ Handshake not completed within 10 s: connection dropped"));
    if (alive) alive->abort();
    return;
  }
}

void DravolinWebSocketServer::forgetHandshake(QTcpSocket* socket) {
  for (auto it = handshakes_.begin(); it != handshakes_.end();) {
    // A socket being destroyed reads as null already.
    if (it->socket.isNull() || it->socket == socket) {
      it = handshakes_.erase(it);
    } else {
      ++it;
    }
  }
}

void DravolinWebSocketServer::checkOrigin(QWebSocketCorsAuthenticator* authenticator) {
  // Whether an empty origin is admitted is up to the settings; contact is recorded only for a
  // non-empty admitted origin.
  const bool admitted = settings_.admitsOrigin(authenticator->origin());
  authenticator->setAllowed(admitted);
  if (!admitted) {
    dlog(QStringLiteral("🚫 Handshake refused: the origin is not a browser extension's"));
  } else if (!authenticator->origin().isEmpty()) {
    // An extension's page reached us: the extension is in use.
    ExtensionStatusCheck::recordContact(platform::Defaults::standard(), platform::Clock::current().now());
  }
}

// ---- Connections -------------------------------------------------------------------------------

void DravolinWebSocketServer::handleUpgraded() {
  while (webSockets_->hasPendingConnections()) {
    QWebSocket* socket = webSockets_->nextPendingConnection();
    for (auto it = handshakes_.begin(); it != handshakes_.end(); ++it) {
      // The upgraded QWebSocket is a different object from the accepted QTcpSocket, so its
      // handshake entry is matched by peer address and port.
      if (it->peer == socket->peerAddress() && it->peerPort == socket->peerPort()) {
        handshakes_.erase(it);
        break;
      }
    }
    // No listeners and not running means the server stopped while this handshake was in flight.
    if (!isRunning_ && listeners_.empty()) {
      // Finished its handshake after the server stopped.
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Both a single frame and a whole message are capped at the same byte limit.
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    auto* connection = new WebSocketConnection(socket, this);
    connections_.insert(connection);
    dlog(QStringLiteral("🔗 New WebSocket connection established (total connections: ") +
         QString::number(connections_.size()) + QStringLiteral(")"));
    dlog(QStringLiteral("✅ WebSocket client connected"));
    connect(connection, &WebSocketConnection::messageReceived, this, [this, connection](const QByteArray& payload) {
      // An empty message asks for nothing; the connection stays.
      if (!payload.isEmpty()) protocol_->handleMessage(payload, connection);
    });
    connect(connection, &WebSocketConnection::disconnected, this, [this, connection] {
      // stopListening may already have removed this connection; a second removal is skipped.
      if (!connections_.contains(connection)) return;
      const auto code = connection->socket().closeCode();
      // Normal and going-away closes are expected; only other codes are logged with their reason.
      if (code != QWebSocketProtocol::CloseCodeNormal && code != QWebSocketProtocol::CloseCodeGoingAway) {
        dlog(QStringLiteral("❌ Receive error: ") + QString::number(static_cast<int>(code)) + u' ' +
             connection->socket().closeReason());
      }
      removeConnection(connection);
    });
  }
}

void DravolinWebSocketServer::removeConnection(WebSocketConnection* connection) {
  // remove returns false for a connection already removed, so a repeated call does nothing.
  if (!connections_.remove(connection)) return;
  dlog(QStringLiteral("🛑 WebSocket client disconnected (active connections: ") + QString::number(connections_.size()) +
       QStringLiteral(")"));
  connection->deleteLater();
}

// ---- Ping --------------------------------------------------------------------------------------

void DravolinWebSocketServer::startPingTimer() {
  pingTimer_ = std::make_unique<platform::Timer>(platform::Clock::current());
  pingTimer_->onTimeout = [this] { sendPingToAll(); };
  pingTimer_->start(kPingIntervalMs);
  dlog(QStringLiteral("🏓 Ping timer started for connection health check"));
}

void DravolinWebSocketServer::sendPingToAll() {
  // Every connection gets the same compact payload {"type":"ping"}.
  const QByteArray ping = QJsonDocument(QJsonObject{{"type", "ping"}}).toJson(QJsonDocument::Compact);
  for (WebSocketConnection* connection : std::as_const(connections_)) connection->send(ping);
}

}  // namespace browser
