#include "QtTestSupport.h"
#include "TempHome.h"

#include "browser/ExtensionHost.h"
#include "browser/ExtensionStatus.h"
#include "browser/NativeMessageReader.h"
#include "browser/NativeMessagingHost.h"
#include "platform/Defaults.h"
#include "platform/DetachedStart.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <utility>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using browser::NativeMessageReader;

QString buildDir() { return qEnvironmentVariable("DRAVOLIN_TEST_BUILD_DIR"); }
QString dravolin() { return buildDir() + "/dravolin"; }

QByteArray frame(const QByteArray& json) { return NativeMessageReader::frame(json); }

// The replies in a host's output, frame by frame; nothing when the output is not all frames.
std::optional<std::vector<QJsonObject>> replies(const QByteArray& output) {
  std::vector<QJsonObject> out;
  qsizetype at = 0;
  while (at < output.size()) {
    if (output.size() - at < 4) return std::nullopt;
    uint32_t length = 0;
    std::memcpy(&length, output.constData() + at, 4);
    if (output.size() - at - 4 < static_cast<qsizetype>(length)) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(output.mid(at + 4, length), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    out.push_back(document.object());
    at += 4 + length;
  }
  return out;
}

QJsonObject parsed(const char* json) { return QJsonDocument::fromJson(json).object(); }

// The download manager's side, as far as these tests look at it.
class RecordingHost : public browser::ExtensionHost {
 public:
  explicit RecordingHost(std::vector<QString>& urls) : urls_(urls) {}
  bool hasViewModel() const override { return true; }
  void addDownload(sources::AddRequest request, Added added) override {
    urls_.push_back(request.url);
    added(std::nullopt, request.fileName);
  }
  void offerDownload(const QVariantMap&, Taken) override { ADD_FAILURE() << "native messaging opens no window"; }
  void addVideoDownload(const QString& url, const QString&, const QMap<QString, QString>&, const QString&,
                        const QString&) override {
    urls_.push_back(url);
  }
  void resolveWrapperPage(const QUrl& url, Resolved completion) override { completion(url, {}); }
  void openApp() override {}

 private:
  std::vector<QString>& urls_;
};

// A running instance inside the test, in a temporary home, that answers relayed native messages
// and notes their callers; and the hosts it talks to, started like a browser starts them.
class NativeHostProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QFile::exists(dravolin())) << dravolin().toStdString();
    ASSERT_TRUE(instance.claim());
    ASSERT_TRUE(instance.listen());
    instance.setHandler(browser::DravolinNativeMessagingHost::kMessageType,
                        [this](const QJsonObject& payload, const platform::SingleInstance::Reply& reply) {
                          callers.push_back(payload.value("caller").toString());
                          host.handleRelayed(payload, defaults, reply);
                        });
  }

  // A host started with `arguments` and pipes, without a display.
  std::unique_ptr<QProcess> startHost(const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    process->setProcessEnvironment(environment);
    process->start(dravolin(), arguments);
    EXPECT_TRUE(process->waitForStarted(30000));
    return process;
  }

  // Runs the host on `input` to its end; its output.
  QByteArray run(QProcess& process, const QByteArray& input, int* exitCode = nullptr) {
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return process.state() == QProcess::NotRunning; }, 120000));
    if (exitCode) *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
  }

  testsupport::TempHome home;
  platform::Defaults defaults{QString::fromStdString(home.path()) + "/test-defaults.json", platform::Defaults::Mode::Cached};
  std::vector<QString> added;
  browser::DravolinNativeMessagingHost host{std::make_unique<RecordingHost>(added)};
  platform::SingleInstance instance;
  std::vector<QString> callers;
};

TEST_F(NativeHostProcessTest, RelaysEveryRequestAndAnswersInOrder) {
  const QString longUrl = "https://e.com/" + QString(900 * 1024, 'a') + "/file.zip";
  const QByteArray big = QJsonDocument(QJsonObject{{"type", "download"}, {"url", longUrl}}).toJson(QJsonDocument::Compact);
  const QByteArray input = frame(R"({"type":"ping"})") + R"({"type":"nope","x":"}"})" + frame("{}") + frame("not json") +
                           frame(R"({"type":"download"})") + frame(big) + frame(R"({"type":"videoStream","url":"https://e.com/v/clip"})");
  auto process = startHost({"chrome-extension://abcdefgh/"});
  int exitCode = -2;
  const QByteArray output = run(*process, input, &exitCode);
  EXPECT_EQ(exitCode, 0) << process->readAllStandardError().toStdString();
  const auto got = replies(output);
  ASSERT_TRUE(got) << "the output holds frames only";
  ASSERT_EQ(got->size(), 7u);
  EXPECT_EQ((*got)[0], parsed(R"({"type":"pong","status":"ok"})"));
  EXPECT_EQ((*got)[1], parsed(R"({"type":"error","message":"Unknown message type: nope"})"));
  EXPECT_EQ((*got)[2], parsed(R"({"type":"error","message":"Missing message type"})"));
  EXPECT_TRUE((*got)[3].value("message").toString().startsWith("Error parsing message: "));
  EXPECT_EQ((*got)[4], parsed(R"({"type":"error","message":"Missing URL in download request"})"));
  EXPECT_EQ((*got)[5].value("type"), "downloadAccepted");
  EXPECT_EQ((*got)[5].value("url"), longUrl);
  EXPECT_EQ((*got)[6], (QJsonObject{{"type", "videoStreamAccepted"}, {"url", "https://e.com/v/clip"}, {"fileName", "clip.mp4"}, {"status", "success"}}));
  EXPECT_EQ(added, (std::vector<QString>{longUrl, "https://e.com/v/clip"}));
  ASSERT_FALSE(callers.empty());
  EXPECT_EQ(callers.front(), "chrome-extension://abcdefgh/");
  EXPECT_TRUE(defaults.date(browser::ExtensionStatusCheck::kLastContactKey)) << "the contact is noted by the instance";
}

// A request reaches the instance whatever it holds: one of 660 KB made mostly of quotes (which
// escaping would double) is answered like any other.
TEST_F(NativeHostProcessTest, ARequestOfQuotesWithinTheFramingLimitIsServed) {
  const QByteArray escapedQuote = R"(\")";
  const QByteArray quotes = R"({"type":"ping","note":")" + escapedQuote.repeated(330 * 1024) + R"("})";
  ASSERT_GT(quotes.size(), 650 * 1024);
  ASSERT_LT(quotes.size(), NativeMessageReader::kMaxMessageBytes);
  ASSERT_TRUE(QJsonDocument::fromJson(quotes).isObject());
  auto process = startHost({"chrome-extension://abc/"});
  int exitCode = -2;
  const auto got = replies(run(*process, frame(quotes), &exitCode));
  EXPECT_EQ(exitCode, 0) << process->readAllStandardError().toStdString();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(got->front(), parsed(R"({"type":"pong","status":"ok"})")) << QJsonDocument(got->front()).toJson().toStdString();
  EXPECT_EQ(callers.size(), 1u) << "the instance answered it";
}

TEST_F(NativeHostProcessTest, TwoHostsAtOnceEachGetTheirOwnReplies) {
  // Firefox starts its host with the manifest's path and the add-on id.
  auto chromium = startHost({"chrome-extension://one/"});
  auto firefox = startHost({"/usr/lib/mozilla/native-messaging-hosts/com.dravolin.native_host.json", "addon@example.org"});
  QByteArray chromiumInput, firefoxInput;
  for (int i = 0; i < 5; ++i) {
    chromiumInput += frame(QByteArray(R"({"type":"download","url":"https://e.com/one/)") + QByteArray::number(i) + ".bin\"}");
    firefoxInput += frame(QByteArray(R"({"type":"download","url":"https://e.com/two/)") + QByteArray::number(i) + ".bin\"}");
  }
  chromium->write(chromiumInput);
  chromium->closeWriteChannel();
  firefox->write(firefoxInput);
  firefox->closeWriteChannel();
  ASSERT_TRUE(testsupport::processEventsUntil(
      [&] { return chromium->state() == QProcess::NotRunning && firefox->state() == QProcess::NotRunning; }, 120000));
  const auto one = replies(chromium->readAllStandardOutput());
  const auto two = replies(firefox->readAllStandardOutput());
  ASSERT_TRUE(one && two);
  ASSERT_EQ(one->size(), 5u);
  ASSERT_EQ(two->size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ((*one)[i].value("fileName"), QString::number(i) + ".bin");
    EXPECT_TRUE((*one)[i].value("url").toString().contains("/one/"));
    EXPECT_TRUE((*two)[i].value("url").toString().contains("/two/"));
  }
  EXPECT_EQ(std::count(callers.begin(), callers.end(), "addon@example.org"), 5);
  EXPECT_EQ(std::count(callers.begin(), callers.end(), "chrome-extension://one/"), 5);
}

// A page's "download all" makes the browser start one host per request, all at once. The instance
// holds every answer until the whole burst is in (as a download's answer waits for its add), so
// each connection is being served while the rest arrive: none is cut for a newcomer, the ones
// beyond the bound wait for their turn, and every host gets the answer to its own request.
TEST_F(NativeHostProcessTest, ABurstOfHostsIsServedWholeAndEachReplyIsItsOwn) {
  constexpr int kHosts = 30;
  static_assert(kHosts > platform::SingleInstance::kMaxReadingConnections);
  for (const bool downloads : {false, true}) {
    SCOPED_TRACE(downloads ? "downloads" : "pings");
    added.clear();
    std::vector<std::function<void()>> held;
    instance.setHandler(browser::DravolinNativeMessagingHost::kMessageType,
                        [&](const QJsonObject& payload, const platform::SingleInstance::Reply& reply) {
                          held.push_back([this, payload, reply] { host.handleRelayed(payload, defaults, reply); });
                        });
    const auto url = [](int i) { return QString("https://e.com/burst/%1.bin").arg(i); };
    std::vector<std::unique_ptr<QProcess>> hosts;
    for (int i = 0; i < kHosts; ++i) {
      hosts.push_back(startHost({"chrome-extension://burst/"}));
      const QByteArray request = downloads ? QJsonDocument(QJsonObject{{"type", "download"}, {"url", url(i)}}).toJson(QJsonDocument::Compact)
                                           : QByteArray(R"({"type":"ping"})");
      hosts.back()->write(frame(request));
      hosts.back()->closeWriteChannel();
    }
    // The answers go out once every request is held, or (should a host have been cut off) once the
    // held ones and the hosts that ended make up the burst.
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] {
          const auto ended = std::count_if(hosts.begin(), hosts.end(),
                                           [](const auto& p) { return p->state() == QProcess::NotRunning; });
          if (!held.empty() && static_cast<int>(held.size() + ended) >= kHosts) {
            for (const auto& answer : std::exchange(held, {})) answer();
          }
          return ended == kHosts;
        },
        300000));
    std::vector<QString> accepted;
    for (int i = 0; i < kHosts; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(hosts[i]->exitCode(), 0) << hosts[i]->readAllStandardError().toStdString();
      const auto got = replies(hosts[i]->readAllStandardOutput());
      ASSERT_TRUE(got);
      ASSERT_EQ(got->size(), 1u);
      const QJsonObject expected =
          downloads ? QJsonObject{{"type", "downloadAccepted"}, {"url", url(i)}, {"fileName", QString("%1.bin").arg(i)}, {"status", "success"}}
                    : parsed(R"({"type":"pong","status":"ok"})");
      EXPECT_EQ(got->front(), expected);
      if (got->front().value("type") == "downloadAccepted") accepted.push_back(url(i));
    }
    // Every download answered as taken was added, and nothing else.
    std::sort(added.begin(), added.end());
    std::sort(accepted.begin(), accepted.end());
    EXPECT_EQ(added, accepted);
  }
}

TEST_F(NativeHostProcessTest, EndsOnOversizeInputAndOnSignals) {
  // A request over the limit, or input that is no native messaging at all, ends the host at once,
  // and it says which.
  uint32_t length = NativeMessageReader::kMaxMessageBytes + 1;
  QByteArray overLimit(4, '\0');
  std::memcpy(overLimit.data(), &length, 4);
  struct Case {
    QByteArray input;
    const char* said;
    const char* notSaid;
  };
  for (const Case& c : {
           Case{overLimit + "{\"type\":\"" + QByteArray(64 * 1024, 'x'), "a request is over the size limit", "not native messaging"},
           Case{"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "the input is not native messaging", "size limit"},
       }) {
    SCOPED_TRACE(c.said);
    auto process = startHost({"--native-messaging"});
    int exitCode = -2;
    EXPECT_TRUE(run(*process, c.input, &exitCode).isEmpty());
    EXPECT_EQ(exitCode, 1);
    const QString said = QString::fromUtf8(process->readAllStandardError());
    EXPECT_TRUE(said.contains(c.said)) << said.toStdString();
    EXPECT_FALSE(said.contains(c.notSaid)) << said.toStdString();
  }
  {
    // A browser ending its host: the host stops on SIGTERM, with its input still open.
    auto process = startHost({"chrome-extension://abc/"});
    process->write(frame(R"({"type":"ping"})"));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return process->bytesAvailable() >= 4; }, 60000));
    ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return process->state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(process->exitStatus(), QProcess::CrashExit);
    const auto got = replies(process->readAllStandardOutput());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 1u);
  }
  {
    // End of input inside a frame: the complete requests are answered, the rest is dropped.
    auto process = startHost({"--native-messaging"});
    int exitCode = -2;
    const auto got = replies(run(*process, frame(R"({"type":"ping"})") + frame(R"({"type":"ping"})").left(7), &exitCode));
    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 1u);
  }
}

// ---- The detached start ------------------------------------------------------------------------

// The stand-in program: notes its session, its descriptors and their targets, then waits.
QString writeStandIn(const testsupport::TempDir& dir) {
  const QString path = QString::fromStdString(dir.file("stand-in.sh"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("#!/bin/sh\n"
             "out=\"$1\"\n"
             "session=$(cut -d' ' -f6 /proc/$$/stat)\n"
             "targets=$(for fd in 0 1 2; do readlink /proc/$$/fd/$fd; done)\n"
             "all=$(ls -l /proc/$$/fd)\n"
             "printf '%s\\n%s\\n%s\\n' \"$session\" \"$targets\" \"$all\" > \"$out.part\"\n"
             "mv \"$out.part\" \"$out\"\n"
             "exec sleep 600\n");
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

char processState(pid_t pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return '?';
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  return close > 0 && close + 2 < text.size() ? text.at(close + 2) : '?';
}

TEST(DetachedStartTest, TheProgramOutlivesTheGroupThatStartedIt) {
  testsupport::TempDir dir;
  const QString standIn = writeStandIn(dir);
  const QString report = QString::fromStdString(dir.file("report"));
  // A descriptor of the starter that the program must not inherit.
  const QString marker = QString::fromStdString(dir.file("inherited-marker"));
  const int markerFd = ::open(QFile::encodeName(marker).constData(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(markerFd, 0);

  // The "host": a process group of its own that starts the program, then waits to be killed.
  int pidPipe[2];
  ASSERT_EQ(::pipe(pidPipe), 0);
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    ::setpgid(0, 0);
    const std::optional<pid_t> started = platform::startDetached(standIn, {report});
    const pid_t sent = started.value_or(-1);
    [[maybe_unused]] const ssize_t n = ::write(pidPipe[1], &sent, sizeof sent);
    for (;;) ::pause();
  }
  ::close(pidPipe[1]);
  pid_t program = -1;
  ASSERT_EQ(::read(pidPipe[0], &program, sizeof program), static_cast<ssize_t>(sizeof program));
  ::close(pidPipe[0]);
  ::close(markerFd);
  ASSERT_GT(program, 0);
  struct Stop {
    pid_t pid;
    ~Stop() { ::kill(pid, SIGKILL); }
  } stop{program};

  ASSERT_TRUE(testsupport::processEventsUntil([&] { return QFile::exists(report); }, 60000));
  ::kill(-starter, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(starter, &status, 0), starter);

  QFile file(report);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromLocal8Bit(file.readAll()).split('\n');
  ASSERT_GE(lines.size(), 4);
  // A session of its own (its leader, the middle process, is gone: no terminal can be taken).
  EXPECT_EQ(lines[0], QString::number(::getsid(program)));
  EXPECT_NE(::getsid(program), ::getsid(0));
  EXPECT_NE(::getsid(program), starter);
  EXPECT_EQ(lines.mid(1, 3), (QStringList{"/dev/null", "/dev/null", "/dev/null"}));
  EXPECT_FALSE(lines.join('\n').contains("inherited-marker")) << lines.join('\n').toStdString();
  EXPECT_NE(::getpgid(program), ::getpgid(0));

  // The starter's whole group is gone; the program is not.
  EXPECT_EQ(::kill(program, 0), 0);
  EXPECT_NE(processState(program), 'Z');
}

TEST(DetachedStartTest, AProgramThatCannotRunIsReported) {
  testsupport::TempDir dir;
  EXPECT_FALSE(platform::startDetached(QString::fromStdString(dir.file("missing"))));
}

// ---- Installed manifests -----------------------------------------------------------------------

TEST(NativeHostManifestTest, InstallWritesBothManifestsForThePrefix) {
  testsupport::TempDir destdir;
  QProcess install;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DESTDIR", QString::fromStdString(destdir.path()));
  install.setProcessEnvironment(environment);
  install.start("cmake", {"--install", buildDir(), "--prefix", "/opt/dravolin-test"});
  ASSERT_TRUE(install.waitForFinished(600000));
  ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

  const QString hosts = QString::fromStdString(destdir.path()) + "/opt/dravolin-test/share/dravolin/native-messaging-hosts";
  for (const auto& [folder, key] : {std::pair{"chromium", "allowed_origins"}, std::pair{"firefox", "allowed_extensions"}}) {
    QFile file(hosts + "/" + folder + "/com.dravolin.native_host.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << folder;
    QJsonParseError error{};
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << folder;
    EXPECT_EQ(manifest.value("name"), "com.dravolin.native_host");
    EXPECT_EQ(manifest.value("type"), "stdio");
    EXPECT_FALSE(manifest.value("description").toString().isEmpty());
    EXPECT_EQ(manifest.value("path"), "/opt/dravolin-test/bin/dravolin") << "the installed program, without DESTDIR";
    EXPECT_TRUE(manifest.value(key).isArray()) << folder;
  }
  EXPECT_TRUE(QFile::exists(QString::fromStdString(destdir.path()) + "/opt/dravolin-test/bin/dravolin"));
}

}  // namespace
