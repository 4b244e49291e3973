// The two Downloads-folder monitors and their one taker, on a manual clock: bundles written by
// plist_fixtures.py (plistlib) leave the Downloads folder only by a rename into the working folder
// and are handed over once; everything else there is left exactly as it is.
#include "browser/BundleTaker.h"
#include "browser/DownloadsFolderMonitor.h"
#include "browser/DownloadsPlistMonitor.h"
#include "browser/HiddenWorkingFolders.h"
#include "browser/SafariDownloadStopper.h"
#include "browser/SafariIntegration.h"
#include "model/NotificationNames.h"
#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"

#include "BundleTestSupport.h"
#include "QtTestSupport.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using bundletest::copyTree;
using bundletest::makeLink;
using FileType = model::DownloadItem::FileType;

// One hand-over: the folder monitor's "newDownload" request or the bundle monitor's download.
struct HandOver {
  QString kind;  // "newDownload" or "plistDownload"
  QString url;
  QString fileName;
  qint64 fileSize = 0;
  QVariantMap request;  // the whole "newDownload" request
};

// What is at a path itself (a link is not followed): enough to tell it was not touched.
struct Snapshot {
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  off_t size = 0;
  timespec modified{};
  QString linkTarget;
  QStringList entries;  // of a folder

  bool operator==(const Snapshot& o) const {
    return present == o.present && device == o.device && inode == o.inode && mode == o.mode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           linkTarget == o.linkTarget && entries == o.entries;
  }
};

Snapshot snapshot(const QString& path) {
  Snapshot s;
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return s;
  s = {true, st.st_dev, st.st_ino, st.st_mode, st.st_size, st.st_mtim, QFileInfo(path).symLinkTarget(), {}};
  if (S_ISDIR(st.st_mode)) s.entries = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  return s;
}

ino_t inodeOf(const QString& path) { return snapshot(path).inode; }

QStringList entriesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class FolderMonitorsTest : public ::testing::Test {
 protected:
  enum Which { folderMonitor = 1, bundleMonitor = 2, both = 3 };

  void SetUp() override {
    downloads = QString::fromStdString(home.downloads());
    working = QString::fromStdString(home.dataDir()) + "/Dravolin/.dravolin_temp";
    QDir().mkpath(downloads);
    platform::NotificationCenter::defaultCenter().addObserver(
        &context, model::kNewDownload, [this](const platform::Notification& note) {
          handOvers.append({"newDownload", note.userInfo.value("url").toString(),
                            note.userInfo.value("fileName").toString(), note.userInfo.value("fileSize").toLongLong(),
                            note.userInfo});
        });
  }
  void TearDown() override {
    stopAll();
    platform::NotificationCenter::defaultCenter().removeObserver(&context);
  }

  // Makes the working folder and the taker, and starts the monitors asked for.
  void start(Which which) {
    browser::HiddenWorkingFolders::createHiddenTempFolder(working);
    stopper = browser::makeSafariDownloadStopper();
    taker = std::make_unique<browser::BundleTaker>(downloads, working);
    if (which & bundleMonitor) {
      plist = std::make_unique<browser::DownloadsPlistMonitor>(downloads, *taker, *stopper);
      plist->onNewDownload = [this](const manager::DownloadInfo& info) {
        handOvers.append({"plistDownload", info.url, info.fileName, info.fileSize, {}});
      };
      plist->start();
    }
    if (which & folderMonitor) {
      folder = std::make_unique<browser::DownloadsFolderMonitor>(
          downloads, *taker, *stopper, [this](const QString& title, const QString& body) { notes.append({title, body}); });
      folder->setup();
    }
  }
  void stopAll() {
    folder.reset();
    plist.reset();
    taker.reset();
    handOvers.clear();
    notes.clear();
  }

  // Delivers the folder's events and what is due now, without moving time.
  void settle() {
    for (int i = 0; i < 5; ++i) {
      clock->runPending();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
  }
  // Moves time on by `ms` in steps of 0.1 s, with the events delivered between the steps.
  void run(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 100) {
      settle();
      clock->advance(100);
    }
    settle();
  }
  // Runs until `done` holds; false when it still does not after `limitMs` of clock time.
  bool runUntil(const std::function<bool()>& done, int64_t limitMs = 10000) {
    settle();
    for (int64_t t = 0; !done(); t += 100) {
      if (t >= limitMs) return false;
      clock->advance(100);
      settle();
    }
    return true;
  }

  // The fixture bundle `fixture` placed in Downloads as `name`.
  QString place(const QString& fixture, const QString& name) {
    const QString path = downloads + "/" + name;
    copyTree(bundletest::bundle(fixture), path);
    return path;
  }
  int handOversOf(const QString& url) const {
    int n = 0;
    for (const auto& h : handOvers) n += h.url == url ? 1 : 0;
    return n;
  }

  testsupport::TempHome home;
  platform::ScopedManualClock clock;
  testsupport::LogCapture log;
  QObject context;
  QString downloads;
  QString working;
  QList<HandOver> handOvers;
  QList<QPair<QString, QString>> notes;
  std::unique_ptr<browser::SafariDownloadStopper> stopper;
  std::unique_ptr<browser::BundleTaker> taker;
  std::unique_ptr<browser::DownloadsPlistMonitor> plist;
  std::unique_ptr<browser::DownloadsFolderMonitor> folder;
};

const QString kEntryUrl = "https://example.com/files/archive.zip?token=secret";
const QString kEntryName = "Résumé 📄.zip";
constexpr qint64 kEntrySize = 123456789012;

// Each monitor takes a bundle in either form, present at its start or created later, by one
// rename (the same inode in the working folder, its list with it), stops the browser's transfer
// before that, and hands it over once in its own way.
TEST_F(FolderMonitorsTest, EachMonitorTakesABundleByRenameAndHandsItOverOnce) {
  const struct {
    Which which;
    const char* fixture;
    bool atStart;
    const char* url;
    const char* fileName;
    qint64 size;
  } cases[] = {
      {folderMonitor, "xml.zip.download", true, nullptr, nullptr, 0},
      {folderMonitor, "binary.zip.download", false, nullptr, nullptr, 0},
      {folderMonitor, "contents.zip.download", false, "https://example.com/c.zip", "c.zip", 0},
      {bundleMonitor, "xml.zip.download", false, nullptr, nullptr, 0},
      {bundleMonitor, "binary.zip.download", true, nullptr, nullptr, 0},
  };
  for (const auto& c : cases) {
    const bool byFolder = c.which == folderMonitor;
    SCOPED_TRACE(std::string(byFolder ? "folder monitor, " : "bundle monitor, ") + c.fixture +
                 (c.atStart ? ", present at start" : ", created later"));
    const QString url = c.url ? QString(c.url) : kEntryUrl;
    const QString fileName = c.fileName ? QString::fromUtf8(c.fileName) : kEntryName;
    const qint64 size = c.url ? c.size : kEntrySize;
    const QString name = c.fixture;
    log.lines.clear();

    QString path;
    if (c.atStart) path = place(name, name);
    start(c.which);
    if (!c.atStart) path = place(name, name);
    const ino_t inode = inodeOf(path);

    ASSERT_TRUE(runUntil([&] { return !handOvers.isEmpty(); }));
    run(3000);
    ASSERT_EQ(handOvers.size(), 1);
    EXPECT_FALSE(testsupport::present(path));
    EXPECT_EQ(entriesOf(working), QStringList{name});
    EXPECT_EQ(inodeOf(working + "/" + name), inode) << "moved by rename";
    EXPECT_EQ(entriesOf(working + "/" + name), entriesOf(bundletest::bundle(name)));

    const HandOver& h = handOvers.first();
    EXPECT_EQ(h.kind, byFolder ? "newDownload" : "plistDownload");
    EXPECT_EQ(h.url, url);
    EXPECT_EQ(h.fileName, fileName);
    EXPECT_EQ(h.fileSize, size);
    // The browser's transfer is stopped (log lines only) before the bundle is moved.
    const QString stopLine = byFolder ? "🛑 Force stopping Safari download for: " + name.chopped(9)
                                      : QString("🛑 STOPPING SAFARI DOWNLOAD & CLEANING UP...");
    const qsizetype stop = log.lines.indexOf(stopLine);
    qsizetype moved = -1;
    for (qsizetype i = 0; i < log.lines.size() && moved < 0; ++i) {
      if (log.lines[i].startsWith("📦 Moved " + name + " ")) moved = i;
    }
    EXPECT_GE(stop, 0);
    EXPECT_GT(moved, stop);
    if (byFolder) {
      EXPECT_EQ(h.request.value("source"), "Safari Download Interception");
      EXPECT_EQ(h.request.value("showAddDownloadOnly"), true);
      EXPECT_EQ(h.request.value("fileType").value<FileType>(), FileType::compressed);
      EXPECT_FALSE(h.request.contains("userAgent") || h.request.contains("referer") || h.request.contains("cookie"));
      ASSERT_EQ(notes.size(), 1);
      EXPECT_EQ(notes[0].first, "Dravolin - Safari Download Intercepted! 🎯");
      EXPECT_EQ(notes[0].second, c.url ? "📄 c.zip\n🔗 https://example.com/c.zip...\n📦 Zero KB"
                                       : "📄 " + kEntryName + "\n🔗 " + kEntryUrl + "...\n📦 123.46 GB");
    } else {
      EXPECT_TRUE(notes.isEmpty());
    }
    stopAll();
    QDir(working).removeRecursively();
  }
}

// Thirty bundles at once, both monitors running: each is handed over exactly once, by whichever
// monitor found it first, and nothing else happens to them; no process is started for it.
TEST_F(FolderMonitorsTest, ThirtyBundlesAtOnceAreEachHandedOverOnce) {
  const QStringList before = bundletest::childrenOfThisProcess();
  start(both);
  std::map<QString, ino_t> inodes;
  for (int n = 1; n <= 30; ++n) {
    const QString name = QString("many-%1.zip.download").arg(n, 2, 10, QChar('0'));
    inodes[name] = inodeOf(place(name, name));
  }
  ASSERT_TRUE(runUntil([&] { return handOvers.size() >= 30; }));
  run(3000);
  EXPECT_EQ(handOvers.size(), 30);
  for (const auto& [name, inode] : inodes) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(handOversOf("https://example.com/many/" + name.chopped(9)), 1);
    EXPECT_EQ(inodeOf(working + "/" + name), inode);
  }
  EXPECT_EQ(entriesOf(downloads), QStringList());
  EXPECT_EQ(bundletest::childrenOfThisProcess(), before);
  EXPECT_TRUE(platform::ChildProcesses::shared().runningChildren().empty());
}

// A bundle whose list is written 2 s after the bundle itself is taken once the list is there.
TEST_F(FolderMonitorsTest, AListWrittenLaterIsWaitedFor) {
  start(both);
  const QString path = downloads + "/late.zip.download";
  ASSERT_TRUE(QDir().mkpath(path));
  run(2000);
  EXPECT_TRUE(handOvers.isEmpty());
  EXPECT_TRUE(testsupport::present(path));

  ASSERT_TRUE(QFile::copy(bundletest::bundle("binary.zip.download") + "/Info.plist", path + "/Info.plist"));
  ASSERT_TRUE(runUntil([&] { return !handOvers.isEmpty(); }));
  run(3000);
  EXPECT_EQ(handOvers.size(), 1);
  EXPECT_EQ(entriesOf(working), QStringList{"late.zip.download"});
}

// Only a stored Boolean false switches both monitors off: nothing is touched then. The text
// "false" counts as on.
TEST_F(FolderMonitorsTest, TheSwitchIsOffOnlyForABooleanFalse) {
  auto& suite = platform::Defaults::suite(platform::Defaults::kAppGroup);
  ASSERT_TRUE(suite.setBool("enableSafariInterception", false));
  start(both);
  const QString path = place("xml.zip.download", "a.zip.download");
  const Snapshot untouched = snapshot(path);
  run(3000);
  EXPECT_TRUE(handOvers.isEmpty());
  EXPECT_EQ(snapshot(path), untouched);

  ASSERT_TRUE(suite.setString("enableSafariInterception", "false"));
  ASSERT_TRUE(runUntil([&] { return !handOvers.isEmpty(); }));
  EXPECT_FALSE(testsupport::present(path));
}

// A name the working folder already holds: the bundle gets a free name, and the entry that was
// there (an empty folder, which a plain rename would replace) is left as it is.
TEST_F(FolderMonitorsTest, ANameTheWorkingFolderHoldsGetsAFreeName) {
  start(both);
  ASSERT_TRUE(QDir().mkpath(working + "/a.zip.download"));
  const Snapshot held = snapshot(working + "/a.zip.download");
  for (const char* expected : {"a.zip-2.download", "a.zip-3.download"}) {
    handOvers.clear();
    const ino_t inode = inodeOf(place("xml.zip.download", "a.zip.download"));
    ASSERT_TRUE(runUntil([&] { return !handOvers.isEmpty(); }));
    EXPECT_EQ(inodeOf(working + "/" + expected), inode) << expected;
  }
  EXPECT_EQ(snapshot(working + "/a.zip.download"), held);
  EXPECT_EQ(entriesOf(working), QStringList({"a.zip-2.download", "a.zip-3.download", "a.zip.download"}));
}

// What is not a bundle of the browser is left exactly as it is, by both monitors, however long
// they run; a list that is a FIFO stops neither of them.
TEST_F(FolderMonitorsTest, EverythingButABundleIsLeftExactlyAsItIs) {
  const QString outside = QString::fromStdString(home.path()) + "/outside";
  copyTree(bundletest::bundle("xml.zip.download"), outside + "/real.zip.download");
  const QString validList = outside + "/real.zip.download/Info.plist";

  start(both);
  auto bundle = [&](const QString& name) {
    QDir().mkpath(downloads + "/" + name);
    return downloads + "/" + name;
  };
  ASSERT_TRUE(makeLink(outside + "/real.zip.download", downloads + "/link.zip.download"));
  ASSERT_TRUE(QFile::copy(validList, downloads + "/plain.zip.download"));
  bundle("empty.zip.download");
  ASSERT_TRUE(QFile::copy(bundletest::list("unclosed.xml.plist"), bundle("malformed.zip.download") + "/Info.plist"));
  ASSERT_TRUE(QFile::copy(bundletest::list("over-cap-with-url.xml.plist"), bundle("big.zip.download") + "/Info.plist"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(bundle("fifo.zip.download") + "/Info.plist").constData(), 0600), 0);
  ASSERT_TRUE(makeLink("/dev/zero", bundle("device.zip.download") + "/Info.plist"));
  ASSERT_TRUE(makeLink(validList, bundle("listlink.zip.download") + "/Info.plist"));
  ASSERT_TRUE(QFile::copy(validList, bundle("a.Download") + "/Info.plist"));

  std::map<QString, Snapshot> before;
  for (const QString& name : entriesOf(downloads)) {
    before[name] = snapshot(downloads + "/" + name);
    const QString list = downloads + "/" + name + "/Info.plist";
    if (QFileInfo(downloads + "/" + name).isDir()) before[name + "/Info.plist"] = snapshot(list);
  }
  before["outside"] = snapshot(outside + "/real.zip.download");
  before["outside list"] = snapshot(validList);
  ASSERT_EQ(before.size(), 19u);

  run(3000);
  // A real bundle beside them is still taken: nothing stopped or blocked the monitors.
  place("binary.zip.download", "real.zip.download");
  ASSERT_TRUE(runUntil([&] { return !handOvers.isEmpty(); }));
  run(2000);
  EXPECT_EQ(handOvers.size(), 1);
  EXPECT_EQ(entriesOf(working), QStringList{"real.zip.download"});

  for (const auto& [name, was] : before) {
    SCOPED_TRACE(name.toStdString());
    const QString path = name == "outside"        ? outside + "/real.zip.download"
                         : name == "outside list" ? validList
                                                  : downloads + "/" + name;
    EXPECT_EQ(snapshot(path), was);
  }
  EXPECT_EQ(QFileInfo(downloads + "/link.zip.download").symLinkTarget(), outside + "/real.zip.download");
}

// The folder monitor's event path skips a bundle whose inner extension is excluded, as the
// bundle monitor does; the folder monitor's rescan takes it all the same.
TEST_F(FolderMonitorsTest, AnExcludedNameIsSkippedByTheEventPathAndTakenByTheRescan) {
  start(both);
  const QString photo = place("binary.zip.download", "photo.JPG.download");
  const QString setup = place("photo.JPG.download", "setup.download");
  settle();  // the events only: no time passes
  EXPECT_TRUE(log.contains("🛡️ Skipping interception for excluded extension (jpg): photo.JPG.download"));
  EXPECT_FALSE(testsupport::present(setup)) << "the event of setup.download is taken";
  EXPECT_TRUE(testsupport::present(photo));
  ASSERT_EQ(handOvers.size(), 1);
  EXPECT_EQ(handOvers[0].url, "https://example.com/photo.JPG");

  run(500);
  EXPECT_FALSE(testsupport::present(photo));
  ASSERT_EQ(handOvers.size(), 2);
  EXPECT_EQ(handOvers[1].kind, "newDownload");
  EXPECT_EQ(handOvers[1].url, kEntryUrl);
}

// A rename that fails leaves the bundle where it is, hands nothing over and says why (once).
TEST_F(FolderMonitorsTest, ARenameThatFailsLeavesTheBundle) {
  const QString elsewhere = QString::fromStdString(home.path()) + "/elsewhere";
  QDir().mkpath(elsewhere);
  char shm[] = "/dev/shm/dravolin-test-XXXXXX";
  const bool haveShm = ::mkdtemp(shm) != nullptr;
  struct stat homeStat {}, shmStat {};
  ::stat(QFile::encodeName(downloads).constData(), &homeStat);
  const bool otherFileSystem = haveShm && ::stat(shm, &shmStat) == 0 && shmStat.st_dev != homeStat.st_dev;

  const struct {
    const char* what;
    QString working;
    bool possible;
    const char* reason;
  } cases[] = {
      {"working folder on another file system", QString(shm) + "/.dravolin_temp", otherFileSystem,
       "the working folder is on another file system"},
      {"a link in the working folder's place", working, true, "the working folder is not usable: a symbolic link"},
      {"a Downloads folder that cannot be changed", working, ::geteuid() != 0, "the Downloads folder cannot be changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.possible) continue;
    working = c.working;
    const bool linked = std::string(c.what).find("link") != std::string::npos;
    const bool readOnly = std::string(c.what).find("cannot be changed") != std::string::npos;
    if (linked) {
      QDir().mkpath(QFileInfo(working).path());
      ASSERT_TRUE(makeLink(elsewhere, working));
    }
    log.lines.clear();
    start(both);
    const QString path = place("xml.zip.download", "a.zip.download");
    if (readOnly) ::chmod(QFile::encodeName(downloads).constData(), 0555);
    const Snapshot was = snapshot(path);
    run(3000);
    if (readOnly) ::chmod(QFile::encodeName(downloads).constData(), 0755);
    EXPECT_TRUE(handOvers.isEmpty());
    EXPECT_EQ(snapshot(path), was);
    EXPECT_EQ(log.count("❌ Failed to move .download file to temp folder: a.zip.download (" + QString(c.reason)), 1);
    EXPECT_EQ(entriesOf(elsewhere), QStringList());
    EXPECT_FALSE(log.contains("🛑 Force stopping") || log.contains("🛑 STOPPING")) << "no stop for a move that cannot happen";
    stopAll();
    QFile::remove(path);
    QDir(path).removeRecursively();
    QFile::remove(working);
  }
  if (haveShm) QDir(QString(shm)).removeRecursively();
}

// The program's browser integration runs the monitors only once they are enabled; the view
// model's callback then gets the bundle monitor's hand-overs.
TEST_F(FolderMonitorsTest, TheIntegrationWatchesNothingUntilEnabled) {
  const QString path = place("xml.zip.download", "a.zip.download");
  QList<manager::DownloadInfo> received;
  {
    browser::SafariIntegration integration;
    integration.startPlistMonitor([&](const manager::DownloadInfo& info) { received.append(info); });
    integration.setupDownloadsFolderMonitor(nullptr);
    run(3000);
    integration.stopPlistMonitor();
  }
  EXPECT_TRUE(received.isEmpty());
  EXPECT_TRUE(handOvers.isEmpty());
  EXPECT_TRUE(testsupport::present(path));

  browser::SafariIntegration integration;
  integration.enableFolderMonitors([this](const QString& title, const QString& body) { notes.append({title, body}); });
  integration.startPlistMonitor([&](const manager::DownloadInfo& info) { received.append(info); });
  ASSERT_TRUE(runUntil([&] { return !received.isEmpty(); }));
  integration.setupDownloadsFolderMonitor(nullptr);
  place("binary.zip.download", "b.zip.download");
  ASSERT_TRUE(runUntil([&] { return received.size() + handOvers.size() == 2; }));
  run(2000);
  EXPECT_EQ(received.size() + handOvers.size(), 2);
  EXPECT_EQ(entriesOf(working), QStringList({"a.zip.download", "b.zip.download"}));
  integration.stopPlistMonitor();
}

TEST(DownloadsFolderMonitor, FileTypeFromContentTypeAndName) {
  const struct {
    const char* type;
    const char* name;
    FileType expected;
  } cases[] = {
      {"video/mp4", "x.bin", FileType::video},        {"", "CLIP.MKV", FileType::video},
      {"audio/mpeg", "x.zip", FileType::audio},       {"application/pdf", "x", FileType::document},
      {"", "notes.txt", FileType::document},          {"application/msword-document", "x", FileType::document},
      {"image/png", "setup.exe", FileType::executable},  // the name decides before the image row
      {"application/zip", "a.tar", FileType::compressed},
      {"image/png", "x", FileType::image},            {"", "a.svg", FileType::image},
      {"", "a.torrent", FileType::other},             {"", "", FileType::other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(browser::fileTypeForContentType(c.type, c.name), c.expected) << c.type << " " << c.name;
  }
}

}  // namespace
