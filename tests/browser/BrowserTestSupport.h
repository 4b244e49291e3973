#pragma once

#include "browser/ExtensionHost.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QWebSocket>

#include <functional>
#include <optional>
#include <ostream>
#include <memory>

namespace platform {
class ManualClock;
}

namespace browsertest {

// Runs the event loop (and what is due on `clock`, when given) until `done` holds; false when it
// still does not after a generous bound of real time (a hang, never a timing assertion).
bool pumpUntil(const std::function<bool()>& done, platform::ManualClock* clock = nullptr);

// Runs the event loop and the clock's due steps for a few rounds.
void settle(platform::ManualClock* clock);

// What the server's requests reached.
struct FakeHost : browser::ExtensionHost {
  struct VideoDownload {
    QString url, fileName, pageTitle, videoType;
    QMap<QString, QString> headers;
  };
  bool viewModel = true;
  int windowsOpened = 0;
  // What the intake makes of an offered download: nothing (taken), or why it dropped it.
  std::optional<QString> offerRefusal;
  QList<VideoDownload> videos;

  bool hasViewModel() const override { return viewModel; }
  // The WebSocket protocol offers downloads to the intake, never straight to the add path.
  void addDownload(sources::AddRequest, Added) override {}
  void offerDownload(const QVariantMap& request, Taken taken) override;
  void resolveWrapperPage(const QUrl&, Resolved completion) override { completion(std::nullopt, QStringLiteral("unused")); }
  void addVideoDownload(const QString& url, const QString& fileName, const QMap<QString, QString>& headers,
                        const QString& pageTitle, const QString& videoType) override {
    videos.append({url, fileName, pageTitle, videoType, headers});
  }
  void openApp() override { ++windowsOpened; }
};

// A WebSocket client with a chosen Origin (empty: none is sent).
class Client {
 public:
  explicit Client(const QString& origin = {});
  // Opens ws://host:port/; true once connected.
  bool open(const QHostAddress& host, quint16 port, platform::ManualClock* clock);
  bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
  // Waits for the server to close the connection.
  bool waitClosed(platform::ManualClock* clock);
  QWebSocketProtocol::CloseCode closeCode() const { return socket_.closeCode(); }

  void sendText(const QByteArray& text) { socket_.sendTextMessage(QString::fromUtf8(text)); }
  void sendBinary(const QByteArray& data) { socket_.sendBinaryMessage(data); }
  // Every reply that the message `text` brings, in order, answers that wait for a later turn of
  // the server's loop included (the message is followed by two requests that mark the end).
  QList<QJsonObject> exchange(const QByteArray& text, platform::ManualClock* clock, bool binary = false);
  // Waits for `count` messages in all since the client opened.
  bool waitForMessages(int count, platform::ManualClock* clock);

  QList<QJsonObject> messages;

 private:
  QWebSocket socket_;
};

// A plain TCP client that speaks the handshake itself.
class RawClient {
 public:
  bool connectTo(const QHostAddress& host, quint16 port, platform::ManualClock* clock);
  // Sends a handshake (with `origin` when not null) and returns the HTTP status of the answer, or 0
  // when the connection closed without one.
  int handshake(const QString& origin, platform::ManualClock* clock);
  bool waitClosed(platform::ManualClock* clock);
  QTcpSocket socket;
};

QByteArray json(const QJsonObject& object);

}  // namespace browsertest

// Readable failure messages.
void PrintTo(const QJsonObject& object, std::ostream* out);
void PrintTo(const QString& text, std::ostream* out);

namespace browsertest {

}  // namespace browsertest
