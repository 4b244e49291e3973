// The quick-download window on a real X server: a link of the program's scheme handed to the
// running instance, confirmed with a click, downloaded into the chosen folder.
#include "DesktopSession.h"
#include "TempHome.h"
#include "TestServer.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

using testsupport::Desktop;
using testsupport::eventually;
using testsupport::Instance;

TEST(QuickDownloadDesktop, ASchemeLinkIsConfirmedInTheWindowAndDownloaded) {
  testsupport::TempHome home;
  Desktop desktop(QString::fromStdString(home.path()));
  if (const QString why = desktop.unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  testsupport::TestServer server;
  ASSERT_TRUE(server.Start());
  constexpr uint64_t kSize = 300000;
  constexpr uint64_t kSeed = 7;
  const std::string url = server.Url("/files/quick.bin?size=300000&seed=7");

  Instance first(desktop);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(eventually([&] { return desktop.visibleMainWindows().size() == 1; }));

  const QString link = "dravolin://add?url=" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(url)));
  EXPECT_EQ(testsupport::run(Instance::exe(), {link}, first.env).exitCode, 0);
  ASSERT_TRUE(eventually([&] { return desktop.visibleWindows("^Add Download$").size() == 1; }))
      << first.log.toStdString();
  const QString window = desktop.visibleWindows("^Add Download$").first();
  // "Download" waits for the link's probe.
  ASSERT_TRUE(eventually([&] { return first.logged("✅ Background resolution success") > 0; }))
      << first.log.toStdString();

  // The "Download" button: the right half of the bottom row.
  ASSERT_TRUE(desktop.click(window, 351, 332));
  const std::string file = home.downloads() + "/quick.bin";
  EXPECT_TRUE(eventually([&] {
    return QFileInfo(QString::fromStdString(file)).size() == static_cast<qint64>(kSize) &&
           testsupport::FileSha256Hex(file) == testsupport::BodySha256Hex(kSeed, kSize);
  })) << first.log.toStdString();
  EXPECT_TRUE(eventually([&] { return desktop.visibleWindows("^Add Download$").isEmpty(); }))
      << "the window closes: " << desktop.visibleWindows("^Add Download$").join(",").toStdString() << " "
      << window.toStdString();
  EXPECT_EQ(first.logged("🎯 Dravolin: Intercepted download from browser_extension"), 1);
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(first.terminate()) << first.ending().toStdString() << "\n" << first.log.toStdString();
}

// Six links handed to the running instance at once: each comes up in the window in turn, none is
// lost; closing the window brings up the next.
TEST(QuickDownloadDesktop, LinksHandedOverAtOnceComeUpOneAfterAnother) {
  testsupport::TempHome home;
  Desktop desktop(QString::fromStdString(home.path()));
  if (const QString why = desktop.unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  Instance first(desktop);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(eventually([&] { return desktop.visibleMainWindows().size() == 1; }, 20000));

  constexpr int kLinks = 6;
  std::vector<std::unique_ptr<QProcess>> launches;
  for (int n = 0; n < kLinks; ++n) {
    const QString url = QStringLiteral("http://127.0.0.1:1/together-%1.zip").arg(n);
    auto launch = std::make_unique<QProcess>();
    launch->setProcessEnvironment(first.env);
    launch->start(Instance::exe(), {"dravolin://add?url=" + QString::fromLatin1(QUrl::toPercentEncoding(url))});
    launches.push_back(std::move(launch));
  }
  for (auto& launch : launches) {
    ASSERT_TRUE(launch->waitForFinished(20000));
    EXPECT_EQ(launch->exitCode(), 0);
  }
  ASSERT_TRUE(eventually([&] { return first.logged("🎯 Dravolin: Intercepted download from") == kLinks; }, 20000))
      << first.log.toStdString();
  for (int n = 0; n < kLinks; ++n) {
    const QString url = QStringLiteral("http://127.0.0.1:1/together-%1.zip").arg(n);
    EXPECT_EQ(first.logged("   Link: " + url), 1) << url.toStdString();
  }
  for (int n = 1; n <= kLinks; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(eventually([&] {
      return first.logged("🪟 Quick download window shown") == n && desktop.visibleWindows("^Add Download$").size() == 1;
    }, 20000)) << first.log.toStdString();
    // "Cancel": the left half of the bottom row. The window comes up where the last one was: the
    // click goes a little beside the last one, so that the pointer moves (a move to where it is
    // already keeps xdotool waiting for a motion).
    ASSERT_TRUE(desktop.click(desktop.visibleWindows("^Add Download$").first(), 120 + 4 * n, 332));
    ASSERT_TRUE(eventually([&] { return first.logged("🪟 Quick download window shown") > n ||
                                        desktop.visibleWindows("^Add Download$").isEmpty(); }, 20000));
  }
  EXPECT_TRUE(eventually([&] { return desktop.visibleWindows("^Add Download$").isEmpty(); }, 20000));
  EXPECT_EQ(first.logged("🪟 Quick download window shown"), kLinks);
  EXPECT_TRUE(first.terminate());
}

}  // namespace
