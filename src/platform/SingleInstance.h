#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

#include <sys/types.h>

class QLocalSocket;
class QSocketNotifier;

namespace platform {

// One running instance per user, and the channel through which later launches talk to it.
//
// The instance lock lives in the user's own 0700 configuration folder, which nobody else can
// create; the socket lives apart from it, in a private runtime folder. Whoever holds the lock is
// the running instance, whether or not it could open its socket: a later launch that finds the
// lock held never runs as a second instance (when it cannot reach the socket it gives up).
// Claiming needs no application object, so a second launch hands its request over before it
// builds one.
//
// On the wire a message is a 32-bit big-endian length followed by that many bytes (at most 2 MiB:
// room for a native-messaging request of 1 MiB carried in base64) of JSON: a request
// {"type": name, "id": number, "payload": object} and one reply
// {"id": number, "ok": true, "payload": object} or {"id": number, "ok": false, "error": text}.
// "open" (payload {"urls": [text]}) hands URLs over, "activate" (payload {}) asks for the main
// window; other types are served by handlers registered for them. Messages come from another
// process: both ends check that the peer runs as our user, and everything is checked before use.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kMaxMessageBytes = 2 * 1024 * 1024;
  // Connections still sending their request (each may buffer up to kMaxMessageBytes), and
  // connections in all (those whose request is being answered included). At either bound no
  // further connection is taken: later launches wait in the socket's backlog for their turn
  // (their connect is retried) instead of cutting a connection short. A connection whose request
  // is being answered is never dropped for a newcomer.
  static constexpr int kMaxReadingConnections = 16;
  static constexpr int kMaxConnections = 128;
  // A connection that sends no whole message within this time (platform clock) is dropped.
  static constexpr int64_t kConnectionDeadlineMs = 5000;

  // Where the lock and the socket live.
  struct Places {
    QString lockPath;      // a file in a folder only our user can create
    QString socketFolder;  // a private folder of ours; empty: no socket
    uid_t peerUid;         // the user whose peers are served (ours)
  };
  // The lock in the configuration folder, the socket in the runtime folder, our user.
  static Places defaultPlaces();

  explicit SingleInstance(QObject* parent = nullptr);
  explicit SingleInstance(Places places, QObject* parent = nullptr);
  ~SingleInstance() override;

  // $XDG_RUNTIME_DIR/Dravolin, else /tmp/Dravolin-<uid>: a folder of ours, mode 0700, created on
  // demand. Empty when no such folder can be had (a path owned by someone else, a link).
  static QString runtimeFolder();
  static QString socketPath();  // in the default places
  QString ownSocketPath() const;

  // Takes the instance lock. True when this process is the running instance (also when the lock
  // cannot be had for want of a folder: then nobody holds it); false when another holds it.
  // Listens at once when an application object exists; otherwise `listen` does it later.
  bool claim();
  bool isPrimary() const { return primary_; }
  // Opens the socket (replacing one left by an instance that died). Needs the application
  // object. False when no socket could be opened (the instance then runs without one).
  bool listen();
  bool isListening() const { return listenFd_ >= 0; }

  // Requests of one type are answered by its handler: `reply` may be called later, once.
  using Reply = std::function<void(bool ok, const QJsonObject& payload, const QString& error)>;
  using Handler = std::function<void(const QJsonObject& payload, const Reply& reply)>;
  void setHandler(const QString& type, Handler handler);

  // ---- A later launch ---------------------------------------------------------------------
  struct Answer {
    bool ok = false;
    QJsonObject payload;
    QString error;
  };
  // Sends one request to the running instance and waits for its answer, at most `timeoutMs`
  // (plain system calls: no application object or event loop needed). Nothing when the instance
  // could not be reached, was not our user's, or did not answer in time.
  std::optional<Answer> send(const QString& type, const QJsonObject& payload, int timeoutMs = 5000) const;
  // Whether an instance of our user listens on the socket; tries for up to `timeoutMs` (0: once).
  // An instance too busy to take the connection now (a full backlog) counts as listening.
  bool reachable(int timeoutMs = 0) const;
  // The hand-over of a launch's arguments: "open" with them, or "activate" without any. True
  // when the instance took them.
  bool handOver(const QStringList& arguments, int timeoutMs = 5000) const;

  // ---- The wire ----------------------------------------------------------------------------
  struct Message {
    QString type;
    qint64 id = 0;
    QJsonObject payload;
  };
  // A frame (length and JSON) holding `object`.
  static QByteArray frame(const QJsonObject& object);
  static QByteArray request(const Message& message);
  // The request a received payload (without its length) holds; nothing when it is not one.
  static std::optional<Message> decode(const QByteArray& payload);
  // The URLs of an "open" payload that may be used (text, trimmed, without control characters);
  // nothing when none is left.
  static std::optional<QStringList> openURLs(const QJsonObject& payload);

 signals:
  void urlsReceived(const QStringList& urls);
  void activationRequested();

 private:
  class Connection;
  void acceptConnections();
  void acceptOne(int fd);
  // Whether another connection may be taken now; accepting pauses while it may not.
  bool hasRoom() const;
  void resumeAccepting();
  void serve(Connection* connection, const Message& message);
  void forget(Connection* connection);
  bool openListener(const QString& path);
  void closeListener();

  Places places_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  int spareFd_ = -1;  // given up to accept one connection when descriptors run out
  QSocketNotifier* notifier_ = nullptr;
  bool primary_ = false;
  std::deque<Connection*> connections_;
  QHash<QString, Handler> handlers_;
};

// Raises the soft limit of open descriptors to the hard one, so that a burst of connections or
// files does not run the program out of them.
void raiseDescriptorLimit();

}  // namespace platform
