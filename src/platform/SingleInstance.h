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
//
// A launch may wait long in the backlog before the instance takes its connection, and its request
// sits in the socket meanwhile: so that a launch that gives up is never acted on later, `send`
// confirms. Its request carries "confirm": true; the instance that has read it answers
// {"id": number, "taken": true} and acts only on the launch's {"id": number, "go": true} (within a
// fresh kConnectionDeadlineMs); a hang-up, any other message or the deadline before it drops the
// request unserved. A request without "confirm" is served at once, and a launch that gets a reply
// where it waits for "taken" (an instance that does not confirm) takes that as the answer.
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
  // A connection that sends no whole message within this time (platform clock) is dropped; so
  // is one that does not confirm its taken request within it.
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
  // How long a launch waits, in milliseconds: to reach the socket (retried while it is not there
  // yet: the instance may still be starting), for the instance to take its request (it may first
  // wait out other launches' silent connections), and for the answer once taken.
  struct Bounds {
    int connectMs = 5000;
    int takenMs = 30000;
    int answerMs = 5000;
  };
  // Sends one request to the running instance and waits for its answer within `bounds` (plain
  // system calls: no application object or event loop needed). Nothing when the instance could
  // not be reached, was not our user's, or did not answer in time. When the request was not yet
  // taken, the instance never acts on it.
  std::optional<Answer> send(const QString& type, const QJsonObject& payload, const Bounds& bounds) const;
  std::optional<Answer> send(const QString& type, const QJsonObject& payload) const { return send(type, payload, Bounds()); }
  // Whether an instance of our user listens on the socket; tries for up to `timeoutMs` (0: once).
  // An instance too busy to take the connection now (a full backlog) counts as listening.
  bool reachable(int timeoutMs = 0) const;
  // The hand-over of a launch's arguments: "open" with them, or "activate" without any. True
  // when the instance took them; one that gives up before they are taken leaves them undone.
  bool handOver(const QStringList& arguments, const Bounds& bounds) const;
  bool handOver(const QStringList& arguments) const { return handOver(arguments, Bounds()); }

  // ---- The wire ----------------------------------------------------------------------------
  struct Message {
    QString type;
    qint64 id = 0;
    QJsonObject payload;
    bool confirm = false;  // the sender confirms once its request is taken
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

// A launch waits to be taken clearly longer than silent connections ahead of it are kept.
static_assert(SingleInstance::Bounds{}.takenMs >= 2 * SingleInstance::kConnectionDeadlineMs);

// Raises the soft limit of open descriptors to the hard one, so that a burst of connections or
// files does not run the program out of them.
void raiseDescriptorLimit();

}  // namespace platform
