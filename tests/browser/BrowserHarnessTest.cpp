// The headless harness binds no port unless given --browser-bridge; with it, requests of a local
// extension client reach the intake, and a captured stream is downloaded into Downloads. It takes
// the browser's own bundles over from Downloads only when given --folder-monitors.
#include "BrowserTestSupport.h"
#include "BundleTestSupport.h"
#include "HarnessClient.h"
#include "LoopbackPorts.h"
#include "TempHome.h"
#include "TestServer.h"

#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

using browsertest::Client;
using browsertest::json;

// The TCP endpoints process `pid` listens on, as "127.0.0.1:P" and "[::1]:P".
QStringList listeningEndpoints(qint64 pid) {
  // Gathers the inodes of the process's sockets: a descriptor link such as "socket:[4321]" gives
  // "4321".
  QSet<QByteArray> inodes;
  const QDir fds(QString("/proc/%1/fd").arg(pid));
  for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
    const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
    if (target.contains("socket:[")) inodes.insert(target.section('[', 1).chopped(1).toLatin1());
  }
  QStringList endpoints;
  for (const char* table : {"tcp", "tcp6"}) {
    QFile file(QString("/proc/%1/net/%2").arg(pid).arg(table));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Index 1 skips the header line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QList<QByteArray> f = lines[i].simplified().split(' ');
      // Column 1 is the local address, 3 the state and 9 the inode. The size check also skips the
      // empty last line.
      if (f.size() < 10 || f[3] != "0A" || !inodes.contains(f[9])) continue;  // 0A: listening
      const QByteArray address = f[1].left(f[1].indexOf(':'));
      const uint port = f[1].mid(f[1].indexOf(':') + 1).toUInt(nullptr, 16);
      const QString host = address == "0100007F"                          ? "127.0.0.1"
                           : address == "00000000000000000000000001000000" ? "[::1]"
                                                                            : QString::fromLatin1(address);
      endpoints << host + ":" + QString::number(port);
    }
  }
  endpoints.sort();
  return endpoints;
}

// Sends `message` and waits for the reply of type `type`.
std::optional<QJsonObject> request(Client& client, const QByteArray& message, const QString& type) {
  // Looks only at messages after those already held, keeping the last one of the wanted type. It
  // returns nullopt if the socket closes or pumpUntil's bound runs out first.
  const qsizetype before = client.messages.size();
  client.sendText(message);
  std::optional<QJsonObject> reply;
  browsertest::pumpUntil([&] {
    for (qsizetype i = before; i < client.messages.size(); ++i) {
      if (client.messages[i].value("type") == type) reply = client.messages[i];
    }
    return reply.has_value() || !client.connected();
  });
  return reply;
}

// What happens at the top level of a folder while the object lives, seen through its own inotify
// descriptor: the names created or moved in, and the names deleted.
class FolderEvents {
 public:
  // ok is false if either inotify_init1 or the watch fails. The descriptor is non-blocking, so
  // read() drains what is queued and returns.
  explicit FolderEvents(const QString& folder)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        ok_(fd_ >= 0 && ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                                            IN_CREATE | IN_MOVED_TO | IN_DELETE) >= 0) {}
  ~FolderEvents() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  // Each event is a header followed by len bytes of name padded with NULs, which strnlen trims.
  // Names without IN_DELETE go to created, which covers both create and moved-in. Moves out of the
  // folder are not watched, so a rename away shows in neither list.
  void read() {
    // Aligned so the casts below point at properly aligned events.
    alignas(struct inotify_event) char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        const QString name = QFile::decodeName(QByteArray(event->name, static_cast<qsizetype>(strnlen(event->name, event->len))));
        (event->mask & IN_DELETE ? deleted : created).append(name);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      }
    }
  }
  QStringList created;
  QStringList deleted;

 private:
  int fd_;
  bool ok_;
};

// Uses lstat, so a link's own inode is returned, and 0 when the path is missing. An unchanged
// inode in a new place shows the file was renamed, not copied.
ino_t inodeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

class BrowserHarnessTest : public ::testing::Test {
 protected:
  // Writes a free loopback port into the temporary home's defaults file before any harness starts.
  // The bridge tests then connect on that port.
  void SetUp() override {
    port = testsupport::freeLoopbackPort();
    ASSERT_NE(port, 0);
    platform::Defaults stored(QString::fromStdString(home.configDir()) + "/Dravolin/defaults.json",
                              platform::Defaults::Mode::Cached);
    stored.setDouble("BrowserExtensionPort", port);
    ASSERT_TRUE(stored.synchronize());
  }
  testsupport::TempHome home;
  quint16 port = 0;
};

// The "state" answer shows the harness is up before its sockets are inspected.
TEST_F(BrowserHarnessTest, ListensOnNothingUnlessAsked) {
  testsupport::HarnessClient harness(QString::fromStdString(home.path()));
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.send({{"cmd", "state"}}).has_value());
  EXPECT_EQ(listeningEndpoints(harness.pid()), QStringList());
  EXPECT_EQ(harness.send({{"cmd", "intake"}})->value("requests").toArray(), QJsonArray());
  EXPECT_EQ(harness.quit(), 0);
}

// An empty file at the manifest path is enough to turn the status from notInstalled to disabled.
// If the status is already disabled, the test skips.
TEST_F(BrowserHarnessTest, ExtensionStatusFollowsTheManifestsOfTheHome) {
  const QString root = QString::fromStdString(home.path());
  testsupport::HarnessClient harness(root);
  ASSERT_TRUE(harness.start());
  const auto status = [&] { return harness.send({{"cmd", "extensionStatus"}}).value_or(QJsonObject()); };
  const QJsonObject before = status();
  EXPECT_EQ(before.value("ok"), true);
  if (before.value("status") == "disabled") GTEST_SKIP() << "this machine has a manifest in a system folder";
  EXPECT_EQ(before.value("status"), "notInstalled");
  ASSERT_TRUE(QDir().mkpath(root + "/.mozilla/native-messaging-hosts"));
  QFile manifest(root + "/.mozilla/native-messaging-hosts/com.dravolin.native_host.json");
  ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
  manifest.close();
  EXPECT_EQ(status(), (QJsonObject{{"ok", true}, {"status", "disabled"}}));
  EXPECT_EQ(harness.quit(), 0);
}

TEST_F(BrowserHarnessTest, ExtensionRequestsReachTheIntakeAndACapturedStreamIsDownloaded) {
  testsupport::TestServer files;
  ASSERT_TRUE(files.Start());
  testsupport::HarnessClient harness(QString::fromStdString(home.path()));
  harness.setArguments({"--browser-bridge"});
  ASSERT_TRUE(harness.start());

  Client client("moz-extension://0d9c1d2e-5a7b-4c1e-9d3f-2b6a8e4f7c10");
  // Opening is retried until the harness has started listening, or pumpUntil's bound runs out.
  ASSERT_TRUE(browsertest::pumpUntil([&] { return client.open(QHostAddress::LocalHost, port, nullptr); }));
  QStringList expected{"127.0.0.1:" + QString::number(port)};
  // The IPv6 endpoint is expected only where the machine has an IPv6 loopback.
  if (testsupport::hasIPv6Loopback()) expected.append("[::1]:" + QString::number(port));
  EXPECT_EQ(listeningEndpoints(harness.pid()), expected);

  // Both requests reach the intake in order, each marked with source "websocket".
  EXPECT_TRUE(request(client, R"({"type":"download","url":"https://a.test/f.zip","fileName":"f.zip"})", "downloadAccepted"));
  EXPECT_TRUE(request(client,
                      R"({"type":"downloadYouTube","url":"https://v.test/watch?v=1","quality":"720p","title":"A talk",)"
                      R"("headers":{"Referer":"https://v.test/"}})",
                      "youtubeDownloadStarted"));
  const QJsonArray requests = harness.send({{"cmd", "intake"}})->value("requests").toArray();
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(requests[0].toObject(), QJsonObject({{"kind", "newDownload"},
                                                 {"url", "https://a.test/f.zip"},
                                                 {"fileName", "f.zip"},
                                                 {"source", "websocket"}}));
  const QJsonObject video = requests[1].toObject();
  EXPECT_EQ(video.value("kind"), "youtubeDownloadRequest");
  EXPECT_EQ(video.value("url"), "https://v.test/watch?v=1");
  EXPECT_EQ(video.value("title"), "A talk");
  // The quality "720p" becomes a format selector that starts with bestvideo[height<=720].
  EXPECT_TRUE(video.value("quality").toString().startsWith("bestvideo[height<=720]"));
  EXPECT_EQ(video.value("headers").toObject(), QJsonObject({{"Referer", "https://v.test/"}}));
  EXPECT_EQ(video.value("source"), "websocket");

  // The query asks the test server for a 200000-byte body, the size checked once the download
  // completes.
  const QString url = QString::fromStdString(files.Url("/media/clip.mp4?size=200000&seed=3"));
  const auto accepted = request(
      client,
      json({{"type", "videoCapture"},
            {"data", QJsonObject{{"url", url}, {"pageTitle", "Clip"}, {"videoType", "mp4"}, {"headers", QJsonObject{{"Referer", "http://127.0.0.1/"}}}}}}),
      "videoCaptureAccepted");
  ASSERT_TRUE(accepted);
  const QString fileName = accepted->value("fileName").toString();
  // The name is built from the page title and the video type: a "Clip_" prefix and an ".mp4"
  // ending.
  EXPECT_TRUE(fileName.startsWith("Clip_") && fileName.endsWith(".mp4")) << fileName.toStdString();

  QString id;
  // The download is found in the harness's list by the file name the accept reply gave.
  for (const QJsonValue& record : harness.list()) {
    if (record.toObject().value("fileName") == fileName) id = record.toObject().value("id").toString();
  }
  ASSERT_FALSE(id.isEmpty());
  ASSERT_TRUE(harness.waitFor(id, "Completed", 60));
  const QFileInfo file(QString::fromStdString(home.downloads()) + "/" + fileName);
  EXPECT_TRUE(file.isFile());
  EXPECT_EQ(file.size(), 200000);
  EXPECT_EQ(harness.quit(), 0);
}

// Without --folder-monitors the harness leaves a bundle in Downloads alone; with it, a bundle
// present at start and one written while it runs each leave Downloads by rename and are listed
// once by "intake" as the monitor that took it hands it over. The program creates nothing in
// Downloads and deletes nothing there.
TEST_F(BrowserHarnessTest, FolderMonitorsTakeBundlesOnlyWhenAsked) {
  const QString downloads = QString::fromStdString(home.downloads());
  // The folder that bundles taken from Downloads are renamed into.
  const QString working = QString::fromStdString(home.dataDir()) + "/Dravolin/.dravolin_temp";
  QDir().mkpath(downloads);
  // The watch starts before the test copies anything, so the test's own copies are the expected
  // entries in created.
  FolderEvents events(downloads);
  ASSERT_TRUE(events.ok());
  bundletest::copyTree(bundletest::bundle("xml.zip.download"), downloads + "/first.zip.download");
  const ino_t first = inodeOf(downloads + "/first.zip.download");

  {
    testsupport::HarnessClient harness(QString::fromStdString(home.path()));
    harness.keepLog();
    ASSERT_TRUE(harness.start());
    // The folder monitor's set-up comes after the bundle monitor's first poll would have run.
    ASSERT_TRUE(browsertest::pumpUntil(
        [&] { return harness.logLines().contains("🚀 ViewModel: Starting DownloadsFolderMonitor setup..."); }));
    // Without --folder-monitors nothing is taken, and the bundle keeps its inode in Downloads.
    EXPECT_EQ(harness.send({{"cmd", "intake"}})->value("requests").toArray(), QJsonArray());
    EXPECT_EQ(harness.quit(), 0);
    EXPECT_FALSE(harness.logLines().join('\n').contains("DownloadsPlistMonitor"));
  }
  EXPECT_EQ(inodeOf(downloads + "/first.zip.download"), first);

  testsupport::HarnessClient harness(QString::fromStdString(home.path()));
  harness.setArguments({"--folder-monitors"});
  ASSERT_TRUE(harness.start());
  auto requests = [&] { return harness.send({{"cmd", "intake"}})->value("requests").toArray(); };
  // The bundle present at start is taken first; the second is written only after that, while the
  // harness runs.
  ASSERT_TRUE(browsertest::pumpUntil([&] { return requests().size() >= 1; }));
  bundletest::copyTree(bundletest::bundle("binary.zip.download"), downloads + "/second.zip.download");
  const ino_t second = inodeOf(downloads + "/second.zip.download");
  ASSERT_TRUE(browsertest::pumpUntil([&] { return requests().size() >= 2; }));
  const QJsonArray listed = requests();
  ASSERT_EQ(listed.size(), 2);
  // Both bundles carry the same url, name and size. The kind decides which further members are
  // allowed, and removing every checked key must leave an empty object.
  for (const QJsonValue& value : listed) {
    QJsonObject request = value.toObject();
    SCOPED_TRACE(QJsonDocument(request).toJson().toStdString());
    EXPECT_EQ(request.value("url"), "https://example.com/files/archive.zip?token=secret");
    EXPECT_EQ(request.value("fileName"), "Résumé 📄.zip");
    EXPECT_EQ(request.value("fileSize").toDouble(), 123456789012.0);
    if (request.value("kind") == "newDownload") {
      EXPECT_EQ(request.value("source"), "Safari Download Interception");
      EXPECT_EQ(request.value("showAddDownloadOnly"), true);
      EXPECT_EQ(request.value("fileType"), "Compressed");
      for (const char* key : {"url", "fileName", "fileSize", "source", "showAddDownloadOnly", "fileType", "kind"}) request.remove(key);
    } else {
      EXPECT_EQ(request.value("kind"), "plistDownload");
      for (const char* key : {"url", "fileName", "fileSize", "kind"}) request.remove(key);
    }
    EXPECT_EQ(request, QJsonObject()) << "no further members";
  }
  EXPECT_EQ(harness.quit(), 0);

  // Downloads ends empty, and both bundles keep their inodes in the working folder, so each was
  // renamed.
  EXPECT_EQ(QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
  EXPECT_EQ(inodeOf(working + "/first.zip.download"), first);
  EXPECT_EQ(inodeOf(working + "/second.zip.download"), second);
  events.read();
  EXPECT_EQ(events.created, QStringList({"first.zip.download", "second.zip.download"})) << "only the test's own";
  EXPECT_EQ(events.deleted, QStringList());
}

}  // namespace
