#pragma once

#include <QByteArray>
#include <QObject>

class QWebSocket;

namespace browser {

// One accepted client of the WebSocket server, after its handshake. Owns its socket.
class WebSocketConnection : public QObject {
  Q_OBJECT
 public:
  explicit WebSocketConnection(QWebSocket* socket, QObject* parent = nullptr);
  ~WebSocketConnection() override;

  // Sends one text message with `data` as its payload; returns at once.
  void send(const QByteArray& data);
  // Drops the connection at once (no closing handshake).
  void cancel();

  QWebSocket& socket() { return *socket_; }

 signals:
  // A whole message, text or binary alike.
  void messageReceived(const QByteArray& payload);
  void disconnected();

 private:
  QWebSocket* socket_;
};

}  // namespace browser
