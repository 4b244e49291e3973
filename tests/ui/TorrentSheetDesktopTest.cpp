// The add-torrent sheet on a real X server: two torrent files chosen at once in the toolbar's
// chooser come up in sheets one after the other, Ctrl+Return adds each, and the real torrent tool
// (inside a loopback-only namespace, beside a loopback web seed) brings their files with the right
// bytes.
#include "DesktopSession.h"
#include "TestBody.h"
#include "TorrentTestSupport.h"
#include "WindowFixture.h"

#include "ui/main/ToolbarView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

using testsupport::Desktop;
using testsupport::eventually;

struct SeededFile {
  QString torrent;  // the torrent's folder
  QString name;
  uint64_t size;
  uint64_t seed;
};

class TorrentSheetDesktopTest : public WindowTest {
 protected:
  void TearDown() override {
    if (app_.state() != QProcess::NotRunning) {
      // The program, the namespace's shell and the seed: one process group.
      ::kill(-static_cast<pid_t>(app_.processId()), SIGTERM);
      if (!app_.waitForFinished(30000)) {
        ::kill(-static_cast<pid_t>(app_.processId()), SIGKILL);
        app_.waitForFinished(10000);
      }
    }
    WindowTest::TearDown();
  }

  QString log() {
    app_.waitForReadyRead(50);
    log_ += QString::fromUtf8(app_.readAllStandardError());
    return log_;
  }
  bool xdotool(const QStringList& arguments, const QProcessEnvironment& env) {
    return testsupport::run(QStringLiteral("xdotool"), arguments, env).exitCode == 0;
  }
  // Where the toolbar's add button lies in a main window of `size`: the same window, offscreen.
  QPoint addButtonCentre(const QSize& size) {
    ui::MainWindow& offscreen = open();
    offscreen.resize(size);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QWidget* add = offscreen.findChild<ui::ToolbarView*>()->addButton();
    return add->mapTo(&offscreen, add->rect().center());
  }

  QProcess app_;
  QString log_;
};

TEST_F(TorrentSheetDesktopTest, TwoTorrentsChosenAtOnceAreAddedOneAfterTheOther) {
  if (const auto why = torrenttest::loopbackNamespaceUnavailable()) GTEST_SKIP() << why->toStdString();
  if (!torrenttest::realTool()) GTEST_SKIP() << "the torrent tool (aria2c) is not installed";
  Desktop desktop(QString::fromStdString(home.path()));
  if (const QString why = desktop.unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();

  // Two torrents whose only source is the loopback web seed, in the chooser's first folder.
  const QString downloads = QString::fromStdString(home.downloads());
  QDir().mkpath(downloads);
  const QString webSeed = QStringLiteral("http://127.0.0.1:%1/seed/").arg(torrenttest::kSeedPort);
  const std::vector<SeededFile> files{{"Alpha", "one.bin", 150000, 11},
                                      {"Alpha", "two.bin", 40000, 12},
                                      {"Beta", "three.bin", 90000, 13}};
  torrenttest::WebSeed seed;
  for (const SeededFile& f : files) {
    seed.resources << QStringLiteral("/seed/%1/%2=%3:%4").arg(f.torrent, f.name).arg(f.size).arg(f.seed);
  }
  for (const QString& torrent : {QStringLiteral("Alpha"), QStringLiteral("Beta")}) {
    std::vector<torrenttest::SeedFile> own;
    for (const SeededFile& f : files) {
      if (f.torrent == torrent) own.push_back({f.name, f.size, f.seed});
    }
    QFile out(downloads + QLatin1Char('/') + torrent + QStringLiteral(".torrent"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(torrenttest::webSeededTorrent(torrent, own, 16384, webSeed));
  }

  // The program inside the namespace, on the desktop.
  QTemporaryDir scratch;
  QStringList launch = torrenttest::loopbackLauncher(seed, scratch.filePath(QStringLiteral("seed-ready")));
  const QString launcher = launch.takeFirst();
  launch << testsupport::Instance::exe();
  QProcessEnvironment env = desktop.env;
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("DRAVOLIN_LOG"), QStringLiteral("1"));
  testsupport::useFreeBrowserExtensionPort(env);
  app_.setProcessEnvironment(env);
  app_.setChildProcessModifier([] { ::setpgid(0, 0); });
  app_.start(launcher, launch);
  ASSERT_TRUE(app_.waitForStarted(60000));
  ASSERT_TRUE(eventually([&] { return desktop.visibleMainWindows().size() == 1; })) << log().toStdString();
  const QString window = desktop.visibleMainWindows().first();
  const auto geometry = testsupport::run(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", window}, env).output;
  const auto number = [&](const char* key) {
    return QRegularExpression(QString::fromLatin1(key) + QStringLiteral("=(\\d+)")).match(geometry).captured(1).toInt();
  };
  const QPoint add = addButtonCentre(QSize(number("WIDTH"), number("HEIGHT")));

  // "Add Torrent" from the add menu (the second item), until the chooser is there. On a busy
  // machine the menu can open after the keys arrived, and the next click on the button would then
  // close it again: each attempt first closes what the last one left open, and waits longer for
  // the menu before choosing. Once the program says it took the item, nothing more is sent: keys
  // meant for a menu that land in a chooser still opening would choose a file there.
  const auto chooserShown = [&] { return !desktop.visibleWindows(QStringLiteral("^Choose Torrent Files$")).isEmpty(); };
  const auto itemTaken = [&] { return log().contains(QStringLiteral("DEBUG: Add Torrent selected")); };
  int attempt = 0;
  ASSERT_TRUE(eventually([&] {
    if (chooserShown()) return true;
    if (itemTaken()) return false;
    xdotool({"key", "Escape"}, env);
    xdotool({"windowactivate", "--sync", window}, env);
    desktop.click(window, add.x(), add.y());
    QThread::msleep(static_cast<unsigned long>(300 * std::min(++attempt, 10)));
    if (itemTaken()) return false;
    xdotool({"key", "--delay", "200", "Down", "Down", "Return"}, env);
    // The program may take the keys late: give it time to say so before trying again.
    eventually([&] { return itemTaken(); }, 3000);
    return false;
  }, 120000)) << log().toStdString();
  const QString chooser = desktop.visibleWindows(QStringLiteral("^Choose Torrent Files$")).first();
  // Typed only once the chooser has the keyboard: keys sent before would be lost to it.
  ASSERT_TRUE(eventually([&] {
    xdotool({"windowactivate", "--sync", chooser}, env);
    return testsupport::run(QStringLiteral("xdotool"), {"getwindowfocus"}, env).output == chooser;
  })) << log().toStdString();
  xdotool({"type", "--delay", "20", "\"Alpha.torrent\" \"Beta.torrent\""}, env);
  xdotool({"key", "Return"}, env);
  ASSERT_TRUE(eventually([&] { return log().contains(QStringLiteral("Selected torrent files: ")); })) << log().toStdString();

  // Each sheet in turn: Ctrl+Return until that torrent's download is added.
  const auto added = [&](const QString& torrent) {
    return log().contains(QStringLiteral("Initialized torrent download: ") + torrent + QLatin1Char('\n'));
  };
  for (const QString& torrent : {QStringLiteral("Alpha"), QStringLiteral("Beta")}) {
    ASSERT_TRUE(eventually([&] {
      if (added(torrent)) return true;
      xdotool({"windowactivate", "--sync", window}, env);
      xdotool({"key", "ctrl+Return"}, env);
      return added(torrent);
    })) << torrent.toStdString() << "\n" << log().toStdString();
  }
  // One after the other: the second was read only once the first had been added.
  const QString text = log();
  EXPECT_LT(text.indexOf(QStringLiteral("Initialized torrent download: Alpha")),
            text.indexOf(QStringLiteral("Parsing torrent file: ") + downloads + QStringLiteral("/Beta.torrent")));

  for (const SeededFile& f : files) {
    const std::string path = (downloads + QLatin1Char('/') + f.torrent + QLatin1Char('/') + f.name).toStdString();
    EXPECT_TRUE(eventually([&] {
      return QFileInfo(QString::fromStdString(path)).size() == static_cast<qint64>(f.size) &&
             testsupport::FileSha256Hex(path) == testsupport::BodySha256Hex(f.seed, f.size) &&
             !QFileInfo::exists(QString::fromStdString(path) + QStringLiteral(".aria2")) &&
             !QFileInfo::exists(downloads + QLatin1Char('/') + f.torrent + QStringLiteral(".aria2"));
    })) << path << "\n" << log().toStdString();
  }
}

}  // namespace
