#include "QtTestSupport.h"
#include "TempHome.h"

#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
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
  const QDeadlineTimer deadline(15000);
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

// Sends one raw frame whose header announces `length` bytes; returns the answer byte, or -1 when
// the instance hung up without one.
int sendRaw(quint32 length, const QByteArray& body) {
  QLocalSocket socket;
  socket.connectToServer(SingleInstance::socketPath());
  if (!socket.waitForConnected(5000)) return -2;
  QByteArray frame(4, '\0');
  qToBigEndian<quint32>(length, frame.data());
  socket.write(frame + body);
  while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
  }
  while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState) {
    if (!socket.waitForReadyRead(5000)) break;
  }
  char answer = 0;
  return socket.read(&answer, 1) == 1 ? answer : -1;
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

TEST(SingleInstance, MessagesOverTheBoundAreRefusedWithoutHarm) {
  testsupport::TempHome home;
  SingleInstance first;
  ASSERT_TRUE(first.claim());
  Received received(first);
  // A valid message of exactly the bound, and one byte more.
  const QByteArray head = R"({"type":"open","urls":["https://h/)";
  const QByteArray tail = R"("]})";
  const QByteArray fits = head + QByteArray(SingleInstance::kMaxMessageBytes - head.size() - tail.size(), 'a') + tail;
  ASSERT_EQ(fits.size(), SingleInstance::kMaxMessageBytes);
  int atBound = 0, overBound = 0, hugeHeader = 0, malformed = 0;
  bool stillServes = false;
  asSecondLaunch([&] {
    atBound = sendRaw(static_cast<quint32>(fits.size()), fits);
    overBound = sendRaw(static_cast<quint32>(fits.size() + 1), fits + "a");
    hugeHeader = sendRaw(0xFFFFFFFFu, "{}");
    malformed = sendRaw(5, "hello");
    stillServes = SingleInstance().handOver({"https://example.com/after.zip"});
  });
  EXPECT_EQ(atBound, 'K');
  EXPECT_EQ(overBound, -1);
  EXPECT_EQ(hugeHeader, -1);
  EXPECT_EQ(malformed, -1);
  EXPECT_TRUE(stillServes);
  ASSERT_EQ(received.urls.size(), 2);
  EXPECT_EQ(received.urls.last(), "https://example.com/after.zip");
}

TEST(SingleInstance, AStaleSocketIsTakenOver) {
  testsupport::TempHome home;
  // What a killed instance leaves behind: a socket file nobody listens on.
  const QByteArray path = QFile::encodeName(SingleInstance::socketPath());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(QFileInfo::exists(QString::fromLocal8Bit(path)));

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

TEST(SingleInstance, MessagesAreCheckedBeforeUse) {
  const struct {
    const char* payload;
    bool accepted;
    bool activate;
    QStringList urls;
  } cases[] = {
      {R"({"type":"activate"})", true, true, {}},
      {R"({"type":"open","urls":["https://a/1"," https://b/2 "]})", true, false, {"https://a/1", "https://b/2"}},
      {R"({"type":"open","urls":["bad\nline","https://a/1",3,"","\u0000x"]})", true, false, {"https://a/1"}},
      {R"({"type":"open","urls":[]})", false, false, {}},
      {R"({"type":"open","urls":"https://a/1"})", false, false, {}},
      {R"({"type":"open","urls":["\u0007"]})", false, false, {}},
      {R"({"type":"quit"})", false, false, {}},
      {R"(["activate"])", false, false, {}},
      {"not json", false, false, {}},
  };
  for (const auto& c : cases) {
    const auto message = SingleInstance::decode(c.payload);
    ASSERT_EQ(message.has_value(), c.accepted) << c.payload;
    if (!message) continue;
    EXPECT_EQ(message->activate, c.activate) << c.payload;
    EXPECT_EQ(message->urls, c.urls) << c.payload;
  }
  for (const QStringList& arguments : {QStringList{}, QStringList{"https://a/ü b", "dravolin://open"}}) {
    const QByteArray frame = SingleInstance::encode(arguments);
    EXPECT_EQ(qFromBigEndian<quint32>(frame.constData()), static_cast<quint32>(frame.size() - 4));
    const auto message = SingleInstance::decode(frame.mid(4));
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->activate, arguments.isEmpty());
    EXPECT_EQ(message->urls, arguments);
  }
}
