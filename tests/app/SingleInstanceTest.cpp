#include "QtTestSupport.h"
#include "TempHome.h"

#include "platform/Clock.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using platform::SingleInstance;

// Runs `client` on its own thread (a second launch) while this thread serves the events of the
// running instance, until the client is done.
void asSecondLaunch(const std::function<void()>& client) {
  std::atomic<bool> done{false};
  std::thread thread([&] {
    client();
    done = true;
  });
  const QDeadlineTimer deadline(30000);
  while (!done && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  thread.join();
  QCoreApplication::processEvents();
}

struct Received {
  QStringList urls;
  int activations = 0;
  explicit Received(SingleInstance& instance) {
    QObject::connect(&instance, &SingleInstance::urlsReceived, [this](const QStringList& u) { urls << u; });
    QObject::connect(&instance, &SingleInstance::activationRequested, [this] { ++activations; });
  }
};

mode_t modeOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return st.st_mode;
}

sockaddr_un addressOf(const QString& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray native = QFile::encodeName(path);
  std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
  return address;
}

// A connected client socket (blocking), or -1.
int connectTo(const QString& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = addressOf(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends one raw frame whose header announces `length` bytes; returns the reply's JSON, or nothing
// when the instance hung up without one.
std::optional<QJsonObject> sendRaw(quint32 length, const QByteArray& body) {
  const int fd = connectTo(SingleInstance::socketPath());
  if (fd < 0) return std::nullopt;
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  QByteArray frame(4, '\0');
  qToBigEndian<quint32>(length, frame.data());
  frame += body;
  ::send(fd, frame.constData(), static_cast<size_t>(frame.size()), MSG_NOSIGNAL);
  QByteArray reply;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, n);
  ::close(fd);
  if (reply.size() < 4) return std::nullopt;
  return QJsonDocument::fromJson(reply.mid(4)).object();
}

// A socket bound at `path` (not listening yet), or -1.
int boundSocket(const QString& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = addressOf(path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void sendMessage(int fd, const QJsonObject& object) {
  const QByteArray bytes = SingleInstance::frame(object);
  ::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
}

// The next message on a blocking socket (at most 10 s), or nothing when the other end hung up.
std::optional<QJsonObject> receiveMessage(int fd) {
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  uchar header[4];
  if (::recv(fd, header, 4, MSG_WAITALL) != 4) return std::nullopt;
  QByteArray body(static_cast<qsizetype>(qFromBigEndian<quint32>(header)), '\0');
  if (::recv(fd, body.data(), static_cast<size_t>(body.size()), MSG_WAITALL) != body.size()) return std::nullopt;
  return QJsonDocument::fromJson(body).object();
}

// Whether something (a message or the end) waits to be read on `fd`.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// Connects and sends an "open" request for `url` that asks to confirm; returns the connection
// once the instance has said it took the request (-1 when it did not).
int takenRequest(const QString& url, qint64 id) {
  const int fd = connectTo(SingleInstance::socketPath());
  if (fd < 0) return -1;
  sendMessage(fd, {{"type", "open"}, {"id", static_cast<double>(id)}, {"payload", QJsonObject{{"urls", QJsonArray{url}}}},
                   {"confirm", true}});
  const bool answered = testsupport::processEventsUntil([&] { return readable(fd); });
  const std::optional<QJsonObject> reply = answered ? receiveMessage(fd) : std::nullopt;
  if (reply != QJsonObject{{"id", static_cast<double>(id)}, {"taken", true}}) {
    ::close(fd);
    return -1;
  }
  return fd;
}

const QString kGaveUp = QStringLiteral("A launch gave up before its request was taken");

QByteArray request(const char* type, const QJsonObject& payload, qint64 id = 7) {
  return SingleInstance::request({QString::fromLatin1(type), id, payload}).mid(4);
}

int openDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++count;
    ::closedir(dir);
  }
  return count;
}

}  // namespace

TEST(SingleInstance, OneRunningInstanceInAPrivateFolder) {
  testsupport::TempHome home;
  SingleInstance first;
  ASSERT_TRUE(first.claim());
  ASSERT_TRUE(first.isListening());
  const QString folder = SingleInstance::runtimeFolder();
  EXPECT_EQ(folder, QString::fromStdString(home.path()) + "/.run/Dravolin");
  EXPECT_EQ(modeOf(folder) & 07777, 0700u);
  const mode_t socketMode = modeOf(SingleInstance::socketPath());
  EXPECT_TRUE(S_ISSOCK(socketMode));
  EXPECT_EQ(socketMode & 077, 0u) << "the socket is for our user only";
  const QString lock = QString::fromStdString(home.configDir()) + "/Dravolin/instance.lock";
  EXPECT_EQ(SingleInstance::defaultPlaces().lockPath, lock) << "the lock lives in the user's own folder";
  EXPECT_EQ(modeOf(QString::fromStdString(home.configDir()) + "/Dravolin") & 07777, 0700u);

  SingleInstance second;
  EXPECT_FALSE(second.claim()) << "while the first runs, a second start is not the running instance";
  EXPECT_FALSE(second.isListening());

  ::chmod(QFile::encodeName(folder).constData(), 0755);
  EXPECT_EQ(SingleInstance::runtimeFolder(), folder);
  EXPECT_EQ(modeOf(folder) & 07777, 0700u) << "a loosened folder is closed again";
}

TEST(SingleInstance, ALinkInPlaceOfTheFolderIsNotUsed) {
  testsupport::TempHome home;
  testsupport::TempDir elsewhere;
  const QString runtime = QString::fromStdString(home.path()) + "/.run";
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), QFile::encodeName(runtime + "/Dravolin").constData()), 0);
  const QString folder = SingleInstance::runtimeFolder();
  EXPECT_FALSE(folder.startsWith(runtime)) << folder.toStdString();
  EXPECT_EQ(folder, "/tmp/Dravolin-" + QString::number(::geteuid()));
  EXPECT_EQ(modeOf(folder) & 07777, 0700u);
}

// Without a socket folder of its own (another user took the shared one first), the running
// instance still holds its lock: a later launch never becomes a second instance, and tells that
// it could not hand its request over.
TEST(SingleInstance, TheLockHoldsEvenWithoutASocket) {
  testsupport::TempHome home;
  testsupport::TempDir elsewhere;
  const QString lock = QString::fromStdString(home.path()) + "/instance.lock";
  const SingleInstance::Places noSocket{lock, QString(), ::geteuid()};
  SingleInstance first(noSocket);
  ASSERT_TRUE(first.claim());
  EXPECT_FALSE(first.isListening());

  SingleInstance second(noSocket);
  EXPECT_FALSE(second.claim()) << "the lock is held";
  EXPECT_FALSE(second.handOver({"https://example.com/a.zip"}, {200, 200, 200}));

  // Another folder for the socket changes nothing: the lock decides.
  SingleInstance third({lock, QString::fromStdString(elsewhere.path()), ::geteuid()});
  EXPECT_FALSE(third.claim());
}

TEST(SingleInstance, HandsArgumentsOrAWindowRequestToTheRunningInstance) {
  testsupport::TempHome home;
  SingleInstance first;
  ASSERT_TRUE(first.claim());
  Received received(first);
  bool urlsTaken = false;
  bool activationTaken = false;
  asSecondLaunch([&] {
    SingleInstance second;
    urlsTaken = second.handOver({"https://example.com/a.zip", "dravolin://open"});
    activationTaken = second.handOver({});
  });
  EXPECT_TRUE(urlsTaken);
  EXPECT_TRUE(activationTaken);
  EXPECT_EQ(received.urls, (QStringList{"https://example.com/a.zip", "dravolin://open"}));
  EXPECT_EQ(received.activations, 1);
}

// Each request gets one reply by its type; a type of its own is served by its handler.
TEST(SingleInstance, RequestsAreAnsweredByType) {
  testsupport::TempHome home;
  SingleInstance first;
  ASSERT_TRUE(first.claim());
  Received received(first);
  first.setHandler("echo", [](const QJsonObject& payload, const SingleInstance::Reply& reply) {
    reply(true, {{"echoed", payload.value("text")}}, {});
  });
  const struct {
    const char* type;
    QJsonObject payload;
    bool ok;
    QJsonObject replied;
    const char* error;
  } cases[] = {
      {"activate", {}, true, {}, ""},
      {"open", {{"urls", QJsonArray{"https://a.test/1"}}}, true, {}, ""},
      {"open", {{"urls", QJsonArray{"", 3, "\u0007"}}}, false, {}, "No usable URL"},
      {"echo", {{"text", "hello"}}, true, {{"echoed", "hello"}}, ""},
      {"quit", {}, false, {}, "Unknown request: quit"},
  };
  std::vector<std::optional<SingleInstance::Answer>> answers;
  asSecondLaunch([&] {
    SingleInstance second;
    for (const auto& c : cases) answers.push_back(second.send(c.type, c.payload));
  });
  ASSERT_EQ(answers.size(), std::size(cases));
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(cases[i].type);
    ASSERT_TRUE(answers[i].has_value());
    EXPECT_EQ(answers[i]->ok, cases[i].ok);
    EXPECT_EQ(answers[i]->payload, cases[i].replied);
    EXPECT_EQ(answers[i]->error, QString::fromUtf8(cases[i].error));
  }
  EXPECT_EQ(received.activations, 1);
  EXPECT_EQ(received.urls, QStringList{"https://a.test/1"});

  // The reply carries the request's id.
  std::optional<QJsonObject> raw;
  asSecondLaunch([&] { raw = sendRaw(static_cast<quint32>(request("activate", {}, 4242).size()), request("activate", {}, 4242)); });
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->value("id").toDouble(), 4242);
  EXPECT_EQ(raw->value("ok"), QJsonValue(true));
}

TEST(SingleInstance, MessagesOverTheBoundAreRefusedWithoutHarm) {
  testsupport::TempHome home;
  SingleInstance first;
  ASSERT_TRUE(first.claim());
  Received received(first);
  // A valid message of exactly the bound, and one byte more.
  const QByteArray head = R"({"type":"open","id":1,"payload":{"urls":["https://h/)";
  const QByteArray tail = R"("]}})";
  const QByteArray fits = head + QByteArray(SingleInstance::kMaxMessageBytes - head.size() - tail.size(), 'a') + tail;
  ASSERT_EQ(fits.size(), SingleInstance::kMaxMessageBytes);
  std::optional<QJsonObject> atBound, overBound, hugeHeader, malformed;
  bool stillServes = false;
  asSecondLaunch([&] {
    atBound = sendRaw(static_cast<quint32>(fits.size()), fits);
    overBound = sendRaw(static_cast<quint32>(fits.size() + 1), fits + "a");
    hugeHeader = sendRaw(0xFFFFFFFFu, "{}");
    malformed = sendRaw(5, "hello");
    stillServes = SingleInstance().handOver({"https://example.com/after.zip"});
  });
  ASSERT_TRUE(atBound);
  EXPECT_EQ(atBound->value("ok"), QJsonValue(true));
  EXPECT_FALSE(overBound) << "refused without a reply";
  EXPECT_FALSE(hugeHeader);
  EXPECT_FALSE(malformed);
  EXPECT_TRUE(stillServes);
  ASSERT_EQ(received.urls.size(), 2);
  EXPECT_EQ(received.urls.last(), "https://example.com/after.zip");
}

// Only peers of our own user are served, in both directions.
TEST(SingleInstance, PeersOfAnotherUserAreRefused) {
  testsupport::TempHome home;
  const SingleInstance::Places ours = SingleInstance::defaultPlaces();
  SingleInstance::Places someoneElse = ours;
  someoneElse.peerUid = ::geteuid() + 1;

  {
    // An instance that serves another user refuses us.
    SingleInstance first(someoneElse);
    ASSERT_TRUE(first.claim());
    Received received(first);
    testsupport::LogCapture log;
    bool taken = true;
    asSecondLaunch([&] { taken = SingleInstance(ours).handOver({"https://example.com/a.zip"}, {2000, 2000, 2000}); });
    EXPECT_FALSE(taken);
    EXPECT_TRUE(received.urls.isEmpty());
    EXPECT_TRUE(log.contains("⚠️ Refused a connection from another user"));
  }
  {
    // A launch that expects another user's instance does not talk to ours.
    SingleInstance first(ours);
    ASSERT_TRUE(first.claim());
    Received received(first);
    testsupport::LogCapture log;
    bool taken = true;
    asSecondLaunch([&] { taken = SingleInstance(someoneElse).handOver({"https://example.com/b.zip"}, {2000, 2000, 2000}); });
    EXPECT_FALSE(taken);
    EXPECT_TRUE(received.urls.isEmpty());
    EXPECT_TRUE(log.contains("⚠️ The instance socket belongs to another user"));
  }
}

TEST(SingleInstance, AStaleSocketIsTakenOver) {
  testsupport::TempHome home;
  // What a killed instance leaves behind: a socket file nobody listens on.
  const int fd = boundSocket(SingleInstance::socketPath());
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_TRUE(QFileInfo::exists(SingleInstance::socketPath()));

  testsupport::LogCapture log;
  SingleInstance first;
  ASSERT_TRUE(first.claim());
  EXPECT_TRUE(first.isListening());
  EXPECT_TRUE(log.contains("♻️ Replaced the socket of an instance that is no longer running"));
  Received received(first);
  bool taken = false;
  asSecondLaunch([&] { taken = SingleInstance().handOver({"https://example.com/x"}); });
  EXPECT_TRUE(taken);
  EXPECT_EQ(received.urls, QStringList{"https://example.com/x"});
}

// Connections that never send anything are bounded (the oldest go first), and a moment without
// free descriptors never ends the socket: the next launch is served.
TEST(SingleInstance, IdleConnectionsAndAMomentWithoutDescriptorsLeaveTheSocketServing) {
  testsupport::TempHome home;
  platform::ScopedManualClock clock;  // the idle connections' deadline passes when the test says
  SingleInstance first;
  ASSERT_TRUE(first.claim());
  Received received(first);
  const QString path = SingleInstance::socketPath();

  // More idle connections than are read at once: the newest wait for their turn, none is cut short;
  // the silent ones are dropped at their deadline, and the waiting ones are taken then.
  const int reading = SingleInstance::kMaxReadingConnections;
  std::vector<int> idle;
  for (int i = 0; i < reading + 4; ++i) {
    const int fd = connectTo(path);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
    QCoreApplication::processEvents();
  }
  const auto hungUp = [](int fd) {
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
  };
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  for (size_t i = 0; i < idle.size(); ++i) EXPECT_FALSE(hungUp(idle[i])) << i;
  clock->advance(SingleInstance::kConnectionDeadlineMs);
  EXPECT_TRUE(testsupport::processEventsUntil([&] { return hungUp(idle[reading - 1]); })) << "the silent ones are dropped";
  for (int i = 0; i < reading; ++i) EXPECT_TRUE(hungUp(idle[i])) << i;
  for (size_t i = reading; i < idle.size(); ++i) EXPECT_FALSE(hungUp(idle[i])) << "taken in their turn: " << i;
  // Their own deadline starts when they are taken.
  EXPECT_TRUE(testsupport::processEventsUntil([&] {
    clock->advance(SingleInstance::kConnectionDeadlineMs);
    return hungUp(idle.back());
  })) << "and dropped at their own deadline";

  // No free descriptor at the moment a connection waits to be taken.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(openDescriptors() + 16);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> filler;
  for (;;) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    filler.push_back(fd);
  }
  ASSERT_FALSE(filler.empty());
  ::close(filler.back());
  filler.pop_back();
  testsupport::LogCapture log;
  const int waiting = connectTo(path);  // takes the last free descriptor
  ASSERT_GE(waiting, 0);
  EXPECT_TRUE(testsupport::processEventsUntil([&] { return log.contains("⚠️ Out of file descriptors"); }))
      << "the instance met the moment without descriptors";
  for (int fd : filler) ::close(fd);
  ::close(waiting);
  for (int fd : idle) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  EXPECT_TRUE(first.isListening());
  bool taken = false;
  asSecondLaunch([&] { taken = SingleInstance().handOver({"https://example.com/after.zip"}); });
  EXPECT_TRUE(taken) << "the socket still serves";
  EXPECT_EQ(received.urls, QStringList{"https://example.com/after.zip"});
}

// A request that asks to confirm is acted on only once its launch confirms; without that (a
// hang-up, another message, silence past the deadline) it is dropped unserved.
TEST(SingleInstance, ARequestIsServedOnlyOnceItsLaunchConfirms) {
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  SingleInstance first;
  ASSERT_TRUE(first.claim());
  Received received(first);
  testsupport::LogCapture log;
  enum class Then { go, hangUp, refuse, otherId, silence };
  const struct {
    const char* name;
    Then then;
  } cases[] = {
      {"go", Then::go},
      {"hang-up", Then::hangUp},
      {"go-false", Then::refuse},
      {"another-id", Then::otherId},
      {"silence", Then::silence},
  };
  qint64 id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString url = QStringLiteral("https://example.com/") + c.name;
    const int gaveUp = log.count(kGaveUp);
    const int fd = takenRequest(url, ++id);
    ASSERT_GE(fd, 0) << "the instance says it took the request";
    EXPECT_TRUE(received.urls.isEmpty()) << "and does not act on it yet";
    switch (c.then) {
      case Then::go: sendMessage(fd, {{"id", static_cast<double>(id)}, {"go", true}}); break;
      case Then::hangUp: ::close(fd); break;
      case Then::refuse: sendMessage(fd, {{"id", static_cast<double>(id)}, {"go", false}}); break;
      case Then::otherId: sendMessage(fd, {{"id", static_cast<double>(id + 1)}, {"go", true}}); break;
      case Then::silence: clock->advance(SingleInstance::kConnectionDeadlineMs); break;
    }
    if (c.then == Then::go) {
      ASSERT_TRUE(testsupport::processEventsUntil([&] { return readable(fd); }));
      EXPECT_EQ(receiveMessage(fd), (QJsonObject{{"id", static_cast<double>(id)}, {"ok", true}, {"payload", QJsonObject()}}));
      EXPECT_EQ(received.urls, QStringList{url});
      received.urls.clear();
    } else {
      EXPECT_TRUE(testsupport::processEventsUntil([&] { return log.count(kGaveUp) > gaveUp || !received.urls.isEmpty(); }));
      EXPECT_TRUE(received.urls.isEmpty());
      EXPECT_EQ(log.count(kGaveUp), gaveUp + 1);
    }
    if (c.then != Then::hangUp) ::close(fd);
  }
}

// A launch that gives up while the instance cannot take it yet (as many connections as are read
// at once: silent ones, or ones whose launch does not confirm) is never acted on: not when the
// instance takes its connection later either.
TEST(SingleInstance, ALaunchThatGaveUpIsNeverServed) {
  for (const bool confirming : {false, true}) {
    SCOPED_TRACE(confirming ? "behind requests not confirmed" : "behind silent connections");
    testsupport::TempHome home;
    platform::ScopedManualClock clock;  // the connections ahead stay until the test moves time
    SingleInstance first;
    ASSERT_TRUE(first.claim());
    Received received(first);
    testsupport::LogCapture log;
    std::vector<int> ahead;
    for (int i = 0; i < SingleInstance::kMaxReadingConnections; ++i) {
      const int fd = confirming ? takenRequest(QStringLiteral("https://example.com/ahead/%1").arg(i), i + 1)
                                : connectTo(SingleInstance::socketPath());
      ASSERT_GE(fd, 0);
      ahead.push_back(fd);
      for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
    }
    bool taken = true;
    asSecondLaunch([&] { taken = SingleInstance().handOver({"https://example.com/late.zip"}, {.takenMs = 200}); });
    EXPECT_FALSE(taken);

    // The connections ahead are dropped at their deadline; the launch's is taken then, and its
    // request found given up.
    clock->advance(SingleInstance::kConnectionDeadlineMs);
    const int gaveUp = 1 + (confirming ? SingleInstance::kMaxReadingConnections : 0);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return log.count(kGaveUp) == gaveUp || !received.urls.isEmpty(); }));
    EXPECT_EQ(log.count(kGaveUp), gaveUp);
    EXPECT_TRUE(received.urls.isEmpty()) << received.urls.join(' ').toStdString();
    for (const int fd : ahead) ::close(fd);
  }
}

// A launch waits to be taken longer than silent connections ahead of it are kept: it is served
// once they are dropped, and once.
TEST(SingleInstance, ALaunchWaitsOutSilentConnectionsAhead) {
  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  SingleInstance first;
  ASSERT_TRUE(first.claim());
  Received received(first);
  std::vector<int> silent;
  for (int i = 0; i < SingleInstance::kMaxReadingConnections; ++i) {
    silent.push_back(connectTo(SingleInstance::socketPath()));
    ASSERT_GE(silent.back(), 0);
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
  }
  std::atomic<bool> done{false};
  bool taken = false;
  std::thread launch([&] {
    taken = SingleInstance().handOver({"https://example.com/waited.zip"});
    done = true;
  });
  // The silent connections are kept for their whole deadline, counted here in real time, before
  // they are dropped.
  const QDeadlineTimer kept(SingleInstance::kConnectionDeadlineMs + 1000);
  while (!done && !kept.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  clock->advance(SingleInstance::kConnectionDeadlineMs);
  testsupport::processEventsUntil([&] { return done.load(); }, 60000);
  launch.join();
  QCoreApplication::processEvents();
  EXPECT_TRUE(taken);
  EXPECT_EQ(received.urls, QStringList{"https://example.com/waited.zip"});
  for (const int fd : silent) ::close(fd);
}

// An instance that serves a request at once, without saying it took it: its reply is the answer.
TEST(SingleInstance, ALaunchTakesTheAnswerOfAnInstanceThatDoesNotConfirm) {
  testsupport::TempHome home;
  const int listener = boundSocket(SingleInstance::socketPath());
  ASSERT_GE(listener, 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  std::thread instance([listener] {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    if (const std::optional<QJsonObject> request = receiveMessage(fd)) {
      sendMessage(fd, {{"id", request->value("id")}, {"ok", true}, {"payload", QJsonObject{{"served", true}}}});
    }
    ::close(fd);
  });
  const std::optional<SingleInstance::Answer> answer = SingleInstance().send("echo", {});
  instance.join();
  ::close(listener);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->payload, (QJsonObject{{"served", true}}));
}

TEST(SingleInstance, MessagesAreCheckedBeforeUse) {
  const struct {
    const char* payload;
    bool accepted;
    const char* type;
    bool confirm;
  } requests[] = {
      {R"({"type":"activate","id":1,"payload":{}})", true, "activate", false},
      {R"({"type":"activate","id":2})", true, "activate", false},
      {R"({"type":"open","id":3,"payload":{"urls":["https://a/1"]}})", true, "open", false},
      {R"({"type":"open","id":3,"payload":{},"confirm":true})", true, "open", true},
      {R"({"type":"open","id":3,"payload":{},"confirm":"yes"})", false, "", false},
      {R"({"type":"open","id":1.5,"payload":{}})", false, "", false},
      {R"({"type":"open","payload":{}})", false, "", false},
      {R"({"type":"","id":1})", false, "", false},
      {R"({"type":"open","id":1,"payload":[]})", false, "", false},
      {R"(["activate"])", false, "", false},
      {"not json", false, "", false},
  };
  for (const auto& c : requests) {
    const auto message = SingleInstance::decode(c.payload);
    ASSERT_EQ(message.has_value(), c.accepted) << c.payload;
    if (message) {
      EXPECT_EQ(message->type, c.type) << c.payload;
      EXPECT_EQ(message->confirm, c.confirm) << c.payload;
    }
  }
  const struct {
    const char* payload;
    std::optional<QStringList> urls;
  } opens[] = {
      {R"({"urls":["https://a/1"," https://b/2 "]})", QStringList{"https://a/1", "https://b/2"}},
      {R"({"urls":["bad\nline","https://a/1",3,"","\u0000x"]})", QStringList{"https://a/1"}},
      {R"({"urls":[]})", std::nullopt},
      {R"({"urls":"https://a/1"})", std::nullopt},
      {R"({"urls":["\u0007"]})", std::nullopt},
  };
  for (const auto& c : opens) {
    EXPECT_EQ(SingleInstance::openURLs(QJsonDocument::fromJson(c.payload).object()), c.urls) << c.payload;
  }
  const QByteArray frame = SingleInstance::request({"open", 9, {{"urls", QJsonArray{"https://a/ü b"}}}});
  EXPECT_EQ(qFromBigEndian<quint32>(frame.constData()), static_cast<quint32>(frame.size() - 4));
  const auto message = SingleInstance::decode(frame.mid(4));
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->id, 9);
  EXPECT_EQ(SingleInstance::openURLs(message->payload), QStringList{"https://a/ü b"});
}

// ---- The program itself ------------------------------------------------------------------------

namespace {

QString program() { return qEnvironmentVariable("DRAVOLIN_TEST_BUILD_DIR") + "/dravolin"; }

// Runs the program with `arguments`; an unusable display platform makes any application object it
// builds fail at once.
QProcess::ExitStatus runProgram(const QStringList& arguments, int* exitCode, QByteArray* errors,
                                const char* platform = "no-such-platform") {
  QProcess launch;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", platform);
  launch.setProcessEnvironment(env);
  launch.start(program(), arguments);
  EXPECT_TRUE(launch.waitForStarted(30000));
  EXPECT_TRUE(launch.waitForFinished(60000));
  *exitCode = launch.exitCode();
  *errors = launch.readAllStandardError();
  return launch.exitStatus();
}

}  // namespace

// A second launch hands its request over before it builds an application object (one that
// did would fail on the unusable display), and a launch that finds the lock held but no socket
// says so and fails.
TEST(SingleInstance, ASecondLaunchHandsOverBeforeBuildingItsApplication) {
  testsupport::TempHome home;
  auto first = std::make_unique<SingleInstance>();
  ASSERT_TRUE(first->claim());
  Received received(*first);
  int exitCode = -1;
  QByteArray errors;
  QProcess::ExitStatus status = QProcess::CrashExit;
  asSecondLaunch([&] { status = runProgram({"https://example.com/handed.zip"}, &exitCode, &errors); });
  EXPECT_EQ(status, QProcess::NormalExit);
  EXPECT_EQ(exitCode, 0) << errors.toStdString();
  EXPECT_EQ(received.urls, QStringList{"https://example.com/handed.zip"});

  // The running instance has no socket.
  SingleInstance::Places silent = SingleInstance::defaultPlaces();
  silent.socketFolder.clear();
  first = std::make_unique<SingleInstance>(silent);
  ASSERT_TRUE(first->claim()) << "the lock is free again";
  EXPECT_FALSE(first->isListening());
  status = runProgram({"https://example.com/lost.zip"}, &exitCode, &errors);
  EXPECT_EQ(status, QProcess::NormalExit);
  EXPECT_EQ(exitCode, 1);
  EXPECT_TRUE(errors.contains("Dravolin is already running, but it does not answer.")) << errors.toStdString();
}

// The running program raises its soft limit of open descriptors to the hard one at start.
TEST(SingleInstance, TheProgramRaisesItsDescriptorLimit) {
  testsupport::TempHome home;
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max <= 256) GTEST_SKIP() << "the hard limit leaves nothing to raise";
  QProcess running;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  running.setProcessEnvironment(env);
  running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  running.start("/bin/sh", {"-c", "ulimit -Sn 256 && exec \"$0\"", program()});
  ASSERT_TRUE(running.waitForStarted(30000));
  // Once it answers a later launch, it is up.
  std::optional<SingleInstance::Answer> answer;
  for (int i = 0; i < 6 && !answer; ++i) answer = SingleInstance().send("activate", {}, {10000, 10000, 10000});
  ASSERT_TRUE(answer && answer->ok) << "the program came up";
  QFile limits(QString("/proc/%1/limits").arg(running.processId()));
  ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
  QString soft, hard;
  for (const QByteArray& line : limits.readAll().split('\n')) {
    if (!line.startsWith("Max open files")) continue;
    const QList<QByteArray> fields = line.mid(14).simplified().split(' ');
    soft = QString::fromLatin1(fields.value(0));
    hard = QString::fromLatin1(fields.value(1));
  }
  EXPECT_EQ(soft, QString::number(limit.rlim_max));
  EXPECT_EQ(soft, hard);
  running.terminate();
  EXPECT_TRUE(running.waitForFinished(60000));
}
