/*
 * Helpers for the browser tests. pumpUntil drives the Qt event loop, and optionally a manual
 * clock, until a condition holds or 60 s pass; the waits in the clients below are built on it.
 * Client keeps a WebSocket and appends each text message received, parsed as JSON, to messages.
 * exchange sends barrier requests after a message so it knows when the server has finished with
 * it. RawClient writes the WebSocket handshake by hand so a test can read the HTTP status.
 */
#include "BrowserTestSupport.h"

#include "model/NotificationNames.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QUrl>

namespace browsertest {

// Posts the request under kNewDownload, then calls taken with offerRefusal right away.
void FakeHost::offerDownload(const QVariantMap& request, Taken taken) {
  // As the program does: the request is posted for the intake, which answers.
  platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(model::kNewDownload), request);
  taken(offerRefusal);
}

// Returns false once 60 s have passed. Due manual-clock timers run before each pass, and each pass
// waits at most 10 ms for events.
bool pumpUntil(const std::function<bool()>& done, platform::ManualClock* clock) {
  const QDeadlineTimer bound(60000);
  while (!done()) {
    if (bound.hasExpired()) return false;
    if (clock) clock->runPending();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Always runs five rounds, giving work posted for later turns of the loop a chance to run.
void settle(platform::ManualClock* clock) {
  for (int i = 0; i < 5; ++i) {
    if (clock) clock->runPending();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

Client::Client(const QString& origin) : socket_(origin) {
  // A text that is not a JSON object is appended as an empty object, so indices still match the
  // messages received.
  QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_, [this](const QString& text) {
    messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
  });
}

bool Client::open(const QHostAddress& host, quint16 port, platform::ManualClock* clock) {
  QUrl url;
  url.setScheme("ws");
  url.setHost(host.toString());
  url.setPort(port);
  url.setPath("/");
  socket_.open(url);
  // Stops on either final state, so a refused connection returns false without waiting for the
  // bound.
  pumpUntil([&] { return socket_.state() == QAbstractSocket::ConnectedState || socket_.state() == QAbstractSocket::UnconnectedState; },
            clock);
  return connected();
}

bool Client::waitClosed(platform::ManualClock* clock) {
  return pumpUntil([&] { return socket_.state() == QAbstractSocket::UnconnectedState; }, clock);
}

bool Client::waitForMessages(int count, platform::ManualClock* clock) {
  // Returns false if the socket closes or the time runs out before count messages are held.
  return pumpUntil([&] { return messages.size() >= count || !connected(); }, clock) && messages.size() >= count;
}

QList<QJsonObject> Client::exchange(const QByteArray& text, platform::ManualClock* clock, bool binary) {
  // Shared by all clients, so each barrier id is unique across every call.
  static int barriers = 0;
  const qsizetype before = messages.size();
  binary ? sendBinary(text) : sendText(text);
  // Two requests answered at once mark the end: once the first is answered, the message was
  // handled; what it left for a later turn of the server's loop is sent before the second is read.
  for (int round = 0; round < 2; ++round) {
    const QString id = QStringLiteral("barrier-") + QString::number(++barriers);
    sendText(json({{"type", "extractQualities"}, {"url", "https://barrier.test/"}, {"requestId", id}}));
    const bool answered = pumpUntil(
        [&] {
          for (qsizetype i = before; i < messages.size(); ++i) {
            if (messages[i].value("requestId") == id) return true;
          }
          return !connected();
        },
        clock);
    // Returns an empty list if a barrier goes unanswered or the socket closes.
    if (!answered || !connected()) return {};
    settle(clock);
  }
  QList<QJsonObject> answer;
  for (qsizetype i = before; i < messages.size(); ++i) {
    // The barriers' own answers (the quality lists of earlier ones may come late) are left out.
    if (!messages[i].value("requestId").toString().startsWith(QStringLiteral("barrier-"))) answer.append(messages[i]);
  }
  return answer;
}

bool RawClient::connectTo(const QHostAddress& host, quint16 port, platform::ManualClock* clock) {
  socket.connectToHost(host, port);
  pumpUntil([&] { return socket.state() == QAbstractSocket::ConnectedState || socket.state() == QAbstractSocket::UnconnectedState; },
            clock);
  return socket.state() == QAbstractSocket::ConnectedState;
}

int RawClient::handshake(const QString& origin, platform::ManualClock* clock) {
  QByteArray request =
      "GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  // A null origin leaves the header out, while an empty but non-null one sends an empty Origin
  // header.
  if (!origin.isNull()) request += "Origin: " + origin.toUtf8() + "\r\n";
  request += "\r\n";
  socket.write(request);
  QByteArray answer;
  pumpUntil(
      [&] {
        answer += socket.readAll();
        return answer.contains("\r\n\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
      },
      clock);
  answer += socket.readAll();
  if (!answer.startsWith("HTTP/1.1 ")) return 0;
  // The three characters after "HTTP/1.1 ": "HTTP/1.1 403 Forbidden" gives 403. It is 0 when no
  // status line came.
  return answer.mid(9, 3).toInt();
}

bool RawClient::waitClosed(platform::ManualClock* clock) {
  return pumpUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, clock);
}

}  // namespace browsertest

// Lets gtest print these types in failure messages, as compact JSON and as quoted text.
void PrintTo(const QJsonObject& object, std::ostream* out) { *out << browsertest::json(object).toStdString(); }
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
