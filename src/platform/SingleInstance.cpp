#include "platform/SingleInstance.h"

#include "platform/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr char kAccepted = 'K';
constexpr int kMaxConnections = 8;
constexpr int kConnectionDeadlineMs = 5000;

// A folder of ours: created 0700 when missing; refused when it is a link or someone else's.
bool ownPrivateFolder(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) return false;
  return true;
}

// The process at the other end of a local socket runs as our user.
bool peerIsOurUser(qintptr descriptor) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  return cred.uid == ::geteuid();
}

bool hasControlCharacter(const QString& text) {
  for (const QChar c : text) {
    if (c.category() == QChar::Other_Control) return true;
  }
  return false;
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
  if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::runtimeFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
    const QString folder = QDir::cleanPath(runtime) + QStringLiteral("/Dravolin");
    if (ownPrivateFolder(folder)) return folder;
  }
  const QString fallback = QStringLiteral("/tmp/Dravolin-") + QString::number(::geteuid());
  return ownPrivateFolder(fallback) ? fallback : QString();
}

QString SingleInstance::socketPath() {
  const QString folder = runtimeFolder();
  return folder.isEmpty() ? QString() : folder + QStringLiteral("/instance.socket");
}

bool SingleInstance::isListening() const { return server_ && server_->isListening(); }

bool SingleInstance::claim() {
  primary_ = true;
  const QString folder = runtimeFolder();
  if (folder.isEmpty()) {
    dlog(QStringLiteral("⚠️ No private runtime folder: running without the single-instance socket"));
    return true;
  }
  const QByteArray lockPath = QFile::encodeName(folder + QStringLiteral("/instance.lock"));
  lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    dlog(QStringLiteral("⚠️ Cannot open the instance lock: ") + QString::fromLocal8Bit(std::strerror(errno)));
    return true;
  }
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd_);
    lockFd_ = -1;
    primary_ = false;
    return false;
  }

  // The lock is ours, so a socket file still there belongs to an instance that died.
  const QString path = socketPath();
  if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
    QLocalServer::removeServer(path);
    dlog(QStringLiteral("♻️ Replaced the socket of an instance that is no longer running"));
  }
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  server_->setMaxPendingConnections(kMaxConnections);
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
  if (!server_->listen(path)) {
    dlog(QStringLiteral("⚠️ Cannot listen for other launches: ") + server_->errorString());
  }
  return true;
}

void SingleInstance::acceptConnections() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsOurUser(socket->socketDescriptor())) {
      dlog(QStringLiteral("⚠️ Refused a connection from another user"));
      socket->abort();
      socket->deleteLater();
      continue;
    }
    socket->setReadBufferSize(4 + kMaxMessageBytes);
    QTimer::singleShot(kConnectionDeadlineMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    if (socket->bytesAvailable() > 0) readFrom(socket);
  }
}

void SingleInstance::readFrom(QLocalSocket* socket) {
  if (socket->property("handled").toBool() || socket->bytesAvailable() < 4) return;
  uchar header[4];
  socket->peek(reinterpret_cast<char*>(header), 4);
  const quint32 length = qFromBigEndian<quint32>(header);
  if (length > kMaxMessageBytes) {
    dlog(QStringLiteral("⚠️ Refused a message from another launch: ") + QString::number(length) +
         QStringLiteral(" bytes is over the limit"));
    socket->abort();
    return;
  }
  if (socket->bytesAvailable() < 4 + static_cast<qint64>(length)) return;
  socket->read(4);
  const std::optional<Message> message = decode(socket->read(length));
  socket->setProperty("handled", true);
  if (!message) {
    dlog(QStringLiteral("⚠️ Refused a malformed message from another launch"));
    socket->abort();
    return;
  }
  socket->write(&kAccepted, 1);
  socket->flush();
  socket->disconnectFromServer();
  if (message->activate) {
    emit activationRequested();
  } else {
    emit urlsReceived(message->urls);
  }
}

bool SingleInstance::handOver(const QStringList& arguments, int timeoutMs) {
  const QString path = socketPath();
  const QByteArray frame = encode(arguments);
  if (path.isEmpty() || frame.size() - 4 > kMaxMessageBytes) {
    dlog(QStringLiteral("⚠️ Cannot hand the request to the running instance"));
    return false;
  }
  QElapsedTimer elapsed;
  elapsed.start();
  auto remaining = [&] { return static_cast<int>(std::max<qint64>(1, timeoutMs - elapsed.elapsed())); };

  QLocalSocket socket;
  // The running instance may still be on its way to listening.
  for (;;) {
    socket.connectToServer(path);
    if (socket.waitForConnected(remaining())) break;
    socket.abort();
    if (elapsed.elapsed() >= timeoutMs) {
      dlog(QStringLiteral("⚠️ The running instance does not answer"));
      return false;
    }
    QThread::msleep(50);
  }
  if (!peerIsOurUser(socket.socketDescriptor())) {
    dlog(QStringLiteral("⚠️ The instance socket belongs to another user"));
    return false;
  }
  socket.write(frame);
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(remaining())) return false;
  }
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(remaining())) return false;
  }
  char answer = 0;
  return socket.read(&answer, 1) == 1 && answer == kAccepted;
}

QByteArray SingleInstance::encode(const QStringList& arguments) {
  QJsonObject object;
  if (arguments.isEmpty()) {
    object.insert(QStringLiteral("type"), QStringLiteral("activate"));
  } else {
    object.insert(QStringLiteral("type"), QStringLiteral("open"));
    object.insert(QStringLiteral("urls"), QJsonArray::fromStringList(arguments));
  }
  const QByteArray payload = QJsonDocument(object).toJson(QJsonDocument::Compact);
  QByteArray frame(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(payload.size()), frame.data());
  return frame + payload;
}

std::optional<SingleInstance::Message> SingleInstance::decode(const QByteArray& payload) {
  if (payload.size() > kMaxMessageBytes) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  const QString type = object.value(QStringLiteral("type")).toString();
  Message message;
  if (type == QLatin1String("activate")) {
    message.activate = true;
    return message;
  }
  if (type != QLatin1String("open") || !object.value(QStringLiteral("urls")).isArray()) return std::nullopt;
  for (const QJsonValue& value : object.value(QStringLiteral("urls")).toArray()) {
    const QString url = value.toString().trimmed();
    if (!value.isString() || url.isEmpty() || hasControlCharacter(url)) continue;
    message.urls << url;
  }
  if (message.urls.isEmpty()) return std::nullopt;
  return message;
}

}  // namespace platform
