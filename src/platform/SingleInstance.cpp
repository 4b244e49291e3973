#include "platform/SingleInstance.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

const QString kOpen = QStringLiteral("open");
const QString kActivate = QStringLiteral("activate");

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A folder of ours: created 0700 when missing; refused when it is a link or someone else's.
bool ownPrivateFolder(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) return false;
  return true;
}

// The user of the process at the other end of a local socket.
std::optional<uid_t> peerUid(int fd) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return std::nullopt;
  return cred.uid;
}

bool hasControlCharacter(const QString& text) {
  for (const QChar c : text) {
    if (c.category() == QChar::Other_Control) return true;
  }
  return false;
}

// The address of a socket file, when its path fits.
std::optional<sockaddr_un> addressOf(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (native.isEmpty() || static_cast<size_t>(native.size()) >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
  return address;
}

using Deadline = std::chrono::steady_clock::time_point;

int remainingMs(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// Waits for `events` on `fd` until the deadline. False on timeout or error.
bool waitFor(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, remainingMs(deadline));
    if (n > 0) return (p.revents & (events | POLLHUP)) != 0;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool writeAll(int fd, const QByteArray& bytes, Deadline deadline) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
    if (n > 0) {
      done += n;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!waitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool readExactly(int fd, char* into, size_t size, Deadline deadline) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::recv(fd, into + done, size - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      return false;  // the other end hung up
    } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      if (!waitFor(fd, POLLIN, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// One message's JSON object; nothing on a hang-up, at the deadline, or when it is over the bound
// or not an object.
std::optional<QJsonObject> readMessage(int fd, Deadline deadline) {
  uchar header[4];
  if (!readExactly(fd, reinterpret_cast<char*>(header), 4, deadline)) return std::nullopt;
  const quint32 length = qFromBigEndian<quint32>(header);
  if (length > SingleInstance::kMaxMessageBytes) return std::nullopt;
  QByteArray body(static_cast<qsizetype>(length), '\0');
  if (!readExactly(fd, body.data(), length, deadline)) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

Deadline after(int ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); }

}  // namespace

// ---- One connection of a later launch ---------------------------------------------------------

class SingleInstance::Connection : public QObject {
 public:
  Connection(SingleInstance& instance, int fd) : QObject(&instance), instance_(instance), deadline_(Clock::current()) {
    socket_ = new QLocalSocket(this);
    socket_->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite);
    socket_->setReadBufferSize(4 + kMaxMessageBytes);
    connect(socket_, &QLocalSocket::readyRead, this, [this] { read(); });
    connect(socket_, &QLocalSocket::disconnected, this, [this] { drop(); });
    deadline_.setSingleShot(true);
    deadline_.onTimeout = [this] { drop(); };
    deadline_.start(kConnectionDeadlineMs);
  }

  // Reads what the other launch has sent already (the rest arrives with readyRead). Called once
  // the instance counts the connection, since a request may be answered at once.
  void start() {
    if (socket_->bytesAvailable() > 0) read();
  }

  // Answers the request, once, and closes the connection once the answer is written.
  void answer(const QJsonObject& reply) {
    if (answered_) return;
    answered_ = true;
    deadline_.stop();
    QByteArray bytes = frame(reply);
    if (bytes.size() - 4 > kMaxMessageBytes) {
      bytes = frame({{QStringLiteral("id"), reply.value(QStringLiteral("id"))},
                     {QStringLiteral("ok"), false},
                     {QStringLiteral("error"), QStringLiteral("The answer is too large")}});
    }
    socket_->write(bytes);
    socket_->disconnectFromServer();
  }

  // Still sending its request or its confirmation (not yet being answered).
  bool reading() const { return state_ == State::request || state_ == State::confirming; }

  // Ends the connection (without an answer, unless one was written). A launch whose taken request
  // was not confirmed has given it up: it is never served.
  void drop() {
    if (state_ == State::confirming) {
      dlog(QStringLiteral("⚠️ A launch gave up before its request was taken: it is not served"));
    }
    state_ = State::dropped;
    deadline_.stop();
    socket_->abort();
    instance_.forget(this);
  }

 private:
  enum class State { request, confirming, served, dropped };

  // The body of the next message once it is all in. A length over the bound drops the connection.
  std::optional<QByteArray> nextMessage() {
    if (socket_->bytesAvailable() < 4) return std::nullopt;
    uchar header[4];
    socket_->peek(reinterpret_cast<char*>(header), 4);
    const quint32 length = qFromBigEndian<quint32>(header);
    if (length > kMaxMessageBytes) {
      if (state_ == State::request) {
        dlog(QStringLiteral("⚠️ Refused a message from another launch: ") + QString::number(length) +
             QStringLiteral(" bytes is over the limit"));
      }
      drop();
      return std::nullopt;
    }
    if (socket_->bytesAvailable() < 4 + static_cast<qint64>(length)) return std::nullopt;
    socket_->read(4);
    return socket_->read(length);
  }

  void read() {
    while (reading()) {
      const std::optional<QByteArray> body = nextMessage();
      if (!body) return;
      if (state_ == State::request) {
        takeRequest(*body);
      } else {
        takeConfirmation(*body);
      }
    }
  }

  void takeRequest(const QByteArray& body) {
    std::optional<Message> message = decode(body);
    if (!message) {
      dlog(QStringLiteral("⚠️ Refused a malformed message from another launch"));
      drop();
      return;
    }
    if (!message->confirm) {
      serve(*message);
      return;
    }
    // The launch may have given up meanwhile: nothing is done until it confirms, and it still
    // counts as reading until then.
    request_ = std::move(*message);
    state_ = State::confirming;
    deadline_.start(kConnectionDeadlineMs);
    socket_->write(frame({{QStringLiteral("id"), static_cast<double>(request_.id)}, {QStringLiteral("taken"), true}}));
  }

  void takeConfirmation(const QByteArray& body) {
    const QJsonObject go = QJsonDocument::fromJson(body).object();
    if (go.value(QStringLiteral("go")) != QJsonValue(true) ||
        go.value(QStringLiteral("id")).toDouble(-1) != static_cast<double>(request_.id)) {
      drop();
      return;
    }
    serve(request_);
  }

  void serve(const Message& message) {
    // The whole request is in: its handler may take its time to answer (a native message
    // follows a web page first), and a reading place is free for the next launch.
    state_ = State::served;
    deadline_.stop();
    instance_.resumeAccepting();
    instance_.serve(this, message);
  }

  SingleInstance& instance_;
  QLocalSocket* socket_;
  Timer deadline_;
  State state_ = State::request;
  Message request_;  // while it waits for the launch's confirmation
  bool answered_ = false;
};

// ---- The instance ------------------------------------------------------------------------------

SingleInstance::Places SingleInstance::defaultPlaces() {
  const QString socketFolder = runtimeFolder();
  return {Paths::configDir() + QStringLiteral("/instance.lock"), socketFolder, ::geteuid()};
}

SingleInstance::SingleInstance(QObject* parent) : SingleInstance(defaultPlaces(), parent) {}

SingleInstance::SingleInstance(Places places, QObject* parent) : QObject(parent), places_(std::move(places)) {}

SingleInstance::~SingleInstance() {
  // The connections go first, while what they report back to is still here.
  const std::deque<Connection*> connections = std::exchange(connections_, {});
  for (Connection* connection : connections) delete connection;
  closeListener();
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

QString SingleInstance::ownSocketPath() const {
  return places_.socketFolder.isEmpty() ? QString() : places_.socketFolder + QStringLiteral("/instance.socket");
}

bool SingleInstance::claim() {
  primary_ = true;
  const QByteArray lockPath = QFile::encodeName(places_.lockPath);
  lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    dlog(QStringLiteral("⚠️ Cannot open the instance lock: ") + errorText(errno));
    return true;
  }
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd_);
    lockFd_ = -1;
    primary_ = false;
    return false;
  }
  if (QCoreApplication::instance()) listen();
  return true;
}

bool SingleInstance::listen() {
  if (!primary_) return false;
  if (isListening()) return true;
  const QString path = ownSocketPath();
  if (path.isEmpty()) {
    dlog(QStringLiteral("⚠️ No private runtime folder: running without the single-instance socket"));
    return false;
  }
  // The lock is ours, so a socket file still there belongs to an instance that died.
  if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
    ::unlink(QFile::encodeName(path).constData());
    dlog(QStringLiteral("♻️ Replaced the socket of an instance that is no longer running"));
  }
  if (!openListener(path)) {
    dlog(QStringLiteral("⚠️ Cannot listen for other launches: ") + errorText(errno));
    return false;
  }
  return true;
}

bool SingleInstance::openListener(const QString& path) {
  const std::optional<sockaddr_un> address = addressOf(path);
  if (!address) {
    errno = ENAMETOOLONG;
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // A burst of launches waits in the backlog while the connections taken are served.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::chmod(address->sun_path, 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  listenFd_ = fd;
  if (spareFd_ < 0) spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
  return true;
}

void SingleInstance::closeListener() {
  delete notifier_;
  notifier_ = nullptr;
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  if (spareFd_ >= 0) ::close(spareFd_);
  spareFd_ = -1;
}

// The undefined-behaviour sanitizer checks an object's type through a pipe of its own, which this
// path cannot give it when the process has run out of descriptors: that check is left out here.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("vptr")))
#endif
void SingleInstance::acceptConnections() {
  for (;;) {
    if (!hasRoom()) {
      // The rest wait in the backlog until a connection ends or has sent its request.
      notifier_->setEnabled(false);
      return;
    }
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      acceptOne(fd);
      continue;
    }
    const int error = errno;
    if (error == EINTR || error == ECONNABORTED) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) return;
    if (error == EMFILE || error == ENFILE) {
      // Out of descriptors: the spare one lets the waiting connection be taken and closed, so
      // that it neither stays nor wakes the socket again and again; the socket stays open.
      dlog(QStringLiteral("⚠️ Out of file descriptors: dropped a connection from another launch"));
      if (spareFd_ >= 0) ::close(spareFd_);
      spareFd_ = -1;
      const int dropped = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (dropped >= 0) ::close(dropped);
      spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (dropped >= 0) continue;
      // Nothing could be freed: look again a little later instead of at once.
      notifier_->setEnabled(false);
      QPointer<QSocketNotifier> notifier(notifier_);
      QTimer::singleShot(100, this, [notifier] {
        if (notifier) notifier->setEnabled(true);
      });
      return;
    }
    // Any other failure of the socket: it is opened again.
    dlog(QStringLiteral("⚠️ The instance socket failed (") + errorText(error) + QStringLiteral("): listening again"));
    closeListener();
    listen();
    return;
  }
}

void SingleInstance::acceptOne(int fd) {
  if (peerUid(fd) != places_.peerUid) {
    dlog(QStringLiteral("⚠️ Refused a connection from another user"));
    ::close(fd);
    return;
  }
  auto* connection = new Connection(*this, fd);
  connections_.push_back(connection);
  connection->start();
}

bool SingleInstance::hasRoom() const {
  const auto reading = std::count_if(connections_.begin(), connections_.end(),
                                     [](const Connection* connection) { return connection->reading(); });
  return static_cast<int>(connections_.size()) < kMaxConnections && reading < kMaxReadingConnections;
}

void SingleInstance::resumeAccepting() {
  if (notifier_ && !notifier_->isEnabled() && hasRoom()) notifier_->setEnabled(true);
}

void SingleInstance::forget(Connection* connection) {
  const auto it = std::find(connections_.begin(), connections_.end(), connection);
  if (it == connections_.end()) return;
  connections_.erase(it);
  connection->deleteLater();
  resumeAccepting();
}

void SingleInstance::setHandler(const QString& type, Handler handler) { handlers_.insert(type, std::move(handler)); }

void SingleInstance::serve(Connection* connection, const Message& message) {
  QPointer<Connection> target(connection);
  const qint64 id = message.id;
  const Reply reply = [target, id](bool ok, const QJsonObject& payload, const QString& error) {
    if (!target) return;
    QJsonObject answer{{QStringLiteral("id"), static_cast<double>(id)}, {QStringLiteral("ok"), ok}};
    if (ok) {
      answer.insert(QStringLiteral("payload"), payload);
    } else {
      answer.insert(QStringLiteral("error"), error);
    }
    target->answer(answer);
  };
  if (message.type == kActivate) {
    reply(true, {}, {});
    emit activationRequested();
    return;
  }
  if (message.type == kOpen) {
    const std::optional<QStringList> urls = openURLs(message.payload);
    if (!urls) {
      reply(false, {}, QStringLiteral("No usable URL"));
      return;
    }
    reply(true, {}, {});
    emit urlsReceived(*urls);
    return;
  }
  const auto handler = handlers_.constFind(message.type);
  if (handler == handlers_.constEnd()) {
    reply(false, {}, QStringLiteral("Unknown request: ") + message.type);
    return;
  }
  (*handler)(message.payload, reply);
}

// ---- A later launch ----------------------------------------------------------------------------

std::optional<SingleInstance::Answer> SingleInstance::send(const QString& type, const QJsonObject& payload,
                                                           const Bounds& bounds) const {
  const Deadline connectDeadline = after(bounds.connectMs);
  const qint64 id = 1 + static_cast<qint64>(QRandomGenerator::global()->bounded(1 << 30));
  const QByteArray bytes = request({type, id, payload, true});
  const std::optional<sockaddr_un> address = addressOf(ownSocketPath());
  if (!address || bytes.size() - 4 > kMaxMessageBytes) {
    dlog(QStringLiteral("⚠️ Cannot hand the request to the running instance"));
    return std::nullopt;
  }

  // The running instance may still be on its way to listening.
  int fd = -1;
  for (;;) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) break;
    const int error = errno;
    ::close(fd);
    fd = -1;
    const bool later = error == ENOENT || error == ECONNREFUSED || error == EAGAIN || error == EINTR;
    if (!later || remainingMs(connectDeadline) == 0) {
      dlog(QStringLiteral("⚠️ The running instance does not answer"));
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, remainingMs(connectDeadline))));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (peerUid(fd) != places_.peerUid) {
    dlog(QStringLiteral("⚠️ The instance socket belongs to another user"));
    return std::nullopt;
  }
  // The connection may wait in the backlog while the instance serves other launches; until the
  // instance says it has taken the request, giving up leaves it unserved.
  const Deadline takenDeadline = after(bounds.takenMs);
  if (!writeAll(fd, bytes, takenDeadline)) return std::nullopt;
  std::optional<QJsonObject> reply = readMessage(fd, takenDeadline);
  const auto ours = [id](const QJsonObject& message) {
    return message.value(QStringLiteral("id")).toDouble(-1) == static_cast<double>(id);
  };
  if (reply && ours(*reply) && reply->value(QStringLiteral("taken")) == QJsonValue(true)) {
    const Deadline answerDeadline = after(bounds.answerMs);
    if (!writeAll(fd, frame({{QStringLiteral("id"), static_cast<double>(id)}, {QStringLiteral("go"), true}}), answerDeadline)) {
      return std::nullopt;
    }
    reply = readMessage(fd, answerDeadline);
  }
  // Otherwise the first reply is the answer (an instance that does not confirm).
  if (!reply || !ours(*reply) || !reply->value(QStringLiteral("ok")).isBool()) return std::nullopt;
  Answer answer;
  answer.ok = reply->value(QStringLiteral("ok")).toBool();
  answer.payload = reply->value(QStringLiteral("payload")).toObject();
  answer.error = reply->value(QStringLiteral("error")).toString();
  return answer;
}

bool SingleInstance::reachable(int timeoutMs) const {
  const std::optional<sockaddr_un> address = addressOf(ownSocketPath());
  if (!address) return false;
  const Deadline deadline = after(timeoutMs);
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
    const int error = errno;
    const bool ours = connected && peerUid(fd) == places_.peerUid;
    ::close(fd);
    if (connected) return ours;
    // A full backlog: the instance listens (the socket sits in our private folder) and is busy
    // with a burst of launches; a request to it waits for its turn.
    if (error == EAGAIN) return true;
    if (remainingMs(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, remainingMs(deadline))));
  }
}

bool SingleInstance::handOver(const QStringList& arguments, const Bounds& bounds) const {
  const std::optional<Answer> answer =
      arguments.isEmpty() ? send(kActivate, {}, bounds)
                          : send(kOpen, {{QStringLiteral("urls"), QJsonArray::fromStringList(arguments)}}, bounds);
  return answer && answer->ok;
}

// ---- The wire ----------------------------------------------------------------------------------

QByteArray SingleInstance::frame(const QJsonObject& object) {
  const QByteArray payload = QJsonDocument(object).toJson(QJsonDocument::Compact);
  QByteArray bytes(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(payload.size()), bytes.data());
  return bytes + payload;
}

QByteArray SingleInstance::request(const Message& message) {
  QJsonObject object{{QStringLiteral("type"), message.type},
                     {QStringLiteral("id"), static_cast<double>(message.id)},
                     {QStringLiteral("payload"), message.payload}};
  if (message.confirm) object.insert(QStringLiteral("confirm"), true);
  return frame(object);
}

std::optional<SingleInstance::Message> SingleInstance::decode(const QByteArray& payload) {
  if (payload.size() > kMaxMessageBytes) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  const QJsonValue type = object.value(QStringLiteral("type"));
  const QJsonValue id = object.value(QStringLiteral("id"));
  const QJsonValue body = object.value(QStringLiteral("payload"));
  const QJsonValue confirm = object.value(QStringLiteral("confirm"));
  if (!type.isString() || type.toString().isEmpty()) return std::nullopt;
  if (!id.isDouble() || id.toDouble() != static_cast<double>(static_cast<qint64>(id.toDouble()))) return std::nullopt;
  if (!body.isUndefined() && !body.isObject()) return std::nullopt;
  if (!confirm.isUndefined() && !confirm.isBool()) return std::nullopt;
  return Message{type.toString(), static_cast<qint64>(id.toDouble()), body.toObject(), confirm.toBool()};
}

std::optional<QStringList> SingleInstance::openURLs(const QJsonObject& payload) {
  const QJsonValue list = payload.value(QStringLiteral("urls"));
  if (!list.isArray()) return std::nullopt;
  QStringList urls;
  for (const QJsonValue& value : list.toArray()) {
    const QString url = value.toString().trimmed();
    if (!value.isString() || url.isEmpty() || hasControlCharacter(url)) continue;
    urls << url;
  }
  if (urls.isEmpty()) return std::nullopt;
  return urls;
}

void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  const rlim_t previous = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) {
    dlog(QStringLiteral("🔧 Open file limit raised from ") + QString::number(previous) + QStringLiteral(" to ") +
         QString::number(limit.rlim_max));
  }
}

}  // namespace platform
