// The quick-download window on a real X server: a link of the program's scheme handed to the
// running instance, confirmed with a click, downloaded into the chosen folder.
#include "DesktopSession.h"
#include "TempHome.h"
#include "TestServer.h"

#include <QFileInfo>
#include <QUrl>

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

}  // namespace
