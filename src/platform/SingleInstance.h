#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace platform {

// One running instance per user. The first start takes a lock in a private runtime folder and
// listens on a user-only local socket beside it; a later start hands its arguments to that
// instance and ends. A socket left behind by an instance that died is taken over.
//
// On the wire a message is a 32-bit big-endian length followed by that many bytes of JSON:
// {"type": "open", "urls": [...]} or {"type": "activate"}. Messages are bounded and come from
// another process, so they are checked before anything reads them; the answer is one byte.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kMaxMessageBytes = 64 * 1024;

  struct Message {
    bool activate = false;  // show and raise the main window
    QStringList urls;       // otherwise: URLs to open
  };

  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  // $XDG_RUNTIME_DIR/Dravolin, else /tmp/Dravolin-<uid>: a folder of ours, mode 0700, created on
  // demand. Empty when no such folder can be had (a path owned by someone else, a link).
  static QString runtimeFolder();
  static QString socketPath();

  // Takes the instance lock. True when this process is the running instance: it then listens
  // (replacing a stale socket). Also true, without listening, when no private folder exists.
  bool claim();
  bool isPrimary() const { return primary_; }
  bool isListening() const;

  // Sends `arguments` (none: show the window) to the running instance and waits for its answer.
  bool handOver(const QStringList& arguments, int timeoutMs = 5000);

  // The frame for `arguments`, and the message a received payload (without its length) holds.
  static QByteArray encode(const QStringList& arguments);
  static std::optional<Message> decode(const QByteArray& payload);

 signals:
  void urlsReceived(const QStringList& urls);
  void activationRequested();

 private:
  void acceptConnections();
  void readFrom(QLocalSocket* socket);

  QLocalServer* server_ = nullptr;
  int lockFd_ = -1;
  bool primary_ = false;
};

}  // namespace platform
