/*
 * Wraps one accepted QWebSocket. Text and binary messages both leave through messageReceived as
 * bytes, text as UTF-8, while send always sends a text message.
 */
#include "browser/WebSocketConnection.h"

#include "platform/Log.h"

#include <QWebSocket>

namespace browser {

WebSocketConnection::WebSocketConnection(QWebSocket* socket, QObject* parent) : QObject(parent), socket_(socket) {
  // Reparenting makes the socket die with this object.
  socket_->setParent(this);
  connect(socket_, &QWebSocket::textMessageReceived, this,
          [this](const QString& message) { emit messageReceived(message.toUtf8()); });
  connect(socket_, &QWebSocket::binaryMessageReceived, this, &WebSocketConnection::messageReceived);
  connect(socket_, &QWebSocket::disconnected, this, &WebSocketConnection::disconnected);
}

WebSocketConnection::~WebSocketConnection() {
  // Disconnecting first keeps the abort below from emitting disconnected into an object being
  // destroyed.
  socket_->disconnect(this);
  socket_->abort();
}

void WebSocketConnection::send(const QByteArray& data) {
  // A closed socket drops the message and only logs it; the caller learns nothing.
  if (socket_->state() != QAbstractSocket::ConnectedState) {
    platform::dlog(QStringLiteral("Send error: the connection is closed"));
    return;
  }
  socket_->sendTextMessage(QString::fromUtf8(data));
}

void WebSocketConnection::cancel() { socket_->abort(); }

}  // namespace browser
