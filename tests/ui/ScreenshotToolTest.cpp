#include "TempHome.h"

#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The screenshot tool renders the whole main window with each fixture.
TEST(ScreenshotTool, RendersTheMainWindowWithTheFixtures) {
  testsupport::TempDir out;
  const QString fixtures = QStringLiteral(DRAVOLIN_FIXTURES_DIR);
  for (const QString& fixture : {fixtures + "/empty.json", fixtures + "/all-statuses.json",
                                 QStringLiteral(DRAVOLIN_MANY_FIXTURE)}) {
    SCOPED_TRACE(fixture.toStdString());
    const QString png = QString::fromStdString(out.file("main.png"));
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(DRAVOLIN_SCREENSHOT_TOOL), {"main", "--fixture", fixture, "--out", png});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0);
    const QImage picture(png);
    EXPECT_EQ(picture.size(), QSize(1200, 800));
    QFile::remove(png);
  }
}

// The sidebar's, the About sheet's, the main menu's and the questions' views render at their sizes.
TEST(ScreenshotTool, RendersTheSidebarAndAboutViews) {
  testsupport::TempDir out;
  const QString fixture = QStringLiteral(DRAVOLIN_FIXTURES_DIR "/all-statuses.json");
  const std::pair<const char*, QSize> views[] = {
      {"about", QSize(1200, 800)},         {"about-statistics", QSize(1200, 800)}, {"about-app", QSize(1200, 800)},
      {"sidebar-video", QSize(1200, 800)}, {"speed-limit-menu", QSize(160, 130)},
      {"menu", QSize(1200, 800)},          {"menu-application", QSize(1200, 800)}, {"about-alert", QSize(1200, 800)},
      {"help-alert", QSize(1200, 800)},    {"update-status", QSize(1200, 800)},
      {"dialog:fileAlreadyDownloaded", QSize(1200, 800)}, {"dialog:downloadAlreadyExists", QSize(1200, 800)},
      {"dialog:downloadAlreadyExistsComplete", QSize(1200, 800)}, {"incomplete", QSize(1200, 800)},
  };
  for (const auto& [view, size] : views) {
    SCOPED_TRACE(view);
    const QString png = QString::fromStdString(out.file("view.png"));
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(DRAVOLIN_SCREENSHOT_TOOL), {view, "--fixture", fixture, "--out", png});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(QImage(png).size(), size);
    QFile::remove(png);
  }
}

// The quality sheet's four states render in the main window.
TEST(ScreenshotTool, RendersTheQualitySheetStates) {
  testsupport::TempDir out;
  for (const char* view : {"quality", "quality-fetching", "quality-processing", "quality-empty"}) {
    SCOPED_TRACE(view);
    const QString png = QString::fromStdString(out.file("view.png"));
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(DRAVOLIN_SCREENSHOT_TOOL), {view, "--out", png});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(QImage(png).size(), QSize(1200, 800));
    QFile::remove(png);
  }
}

// A card with its menu open.
TEST(ScreenshotTool, RendersACardWithItsMenuOpen) {
  testsupport::TempDir out;
  const QString fixture = QStringLiteral(DRAVOLIN_FIXTURES_DIR "/all-statuses.json");
  const QString png = QString::fromStdString(out.file("menu.png"));
  QProcess tool;
  tool.start(QStringLiteral(DRAVOLIN_SCREENSHOT_TOOL), {"card-menu", "--fixture", fixture, "--record", "3", "--out", png});
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitCode(), 0);
  EXPECT_GT(QImage(png).height(), 200) << "room for the open menu";
}

// Without --record the card view writes one picture per record, named by its place and status.
TEST(ScreenshotTool, WritesOneCardPerRecord) {
  testsupport::TempDir out;
  QProcess tool;
  tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  tool.start(QStringLiteral(DRAVOLIN_SCREENSHOT_TOOL),
             {"card", "--fixture", QStringLiteral(DRAVOLIN_FIXTURES_DIR) + "/all-statuses.json", "--out",
              QString::fromStdString(out.file("card.png"))});
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitCode(), 0);
  const char* statuses[] = {"waiting", "downloading", "paused", "completed", "failed", "stopped", "cancelled"};
  int n = 0;
  for (const char* status : statuses) {
    const QImage picture(QString::fromStdString(out.file("card-" + std::to_string(n++) + "-" + status + ".png")));
    EXPECT_FALSE(picture.isNull()) << status;
    EXPECT_GT(picture.height(), 80) << status;
  }
}

}  // namespace
