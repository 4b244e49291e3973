#include "TempHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>

namespace {

// Whether every pixel of the picture has one colour.
bool isOneColour(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (line[x] != first) return false;
    }
  }
  return true;
}

// How many pixels of `area` are the performance badge's orange (strong red, middling green, little
// blue).
int orangePixels(const QImage& picture, const QRect& area) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      count += c.red() > 200 && c.green() > 100 && c.green() < 180 && c.blue() < 80 ? 1 : 0;
    }
  }
  return count;
}

// The mean grey level of an area.
double meanGrey(const QImage& picture, const QRect& area) {
  double sum = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) sum += qGray(picture.pixel(x, y));
  }
  return sum / (area.width() * area.height());
}

// Every view, rendered one after another in one run of the tool: each picture shows something
// (not one flat colour), no two pictures are alike (each view shows something of its own), the
// performance view shows the badge that the plain window does not, and the limit warning dims the
// window under it.
TEST(ScreenshotTool, RendersEveryViewInOneRun) {
  testsupport::TempDir out;
  const QString folder = QString::fromStdString(out.path()) + "/views";
  QProcess list;
  list.start(QStringLiteral(DRAVOLIN_SCREENSHOT_TOOL), {"--list"});
  ASSERT_TRUE(list.waitForFinished(60000));
  QStringList views;
  for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    views << line.section(' ', 0, 0);
  }
  ASSERT_GT(views.size(), 30);

  QProcess tool;
  tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  tool.start(QStringLiteral(DRAVOLIN_SCREENSHOT_TOOL),
             {"--all", "--fixture", QStringLiteral(DRAVOLIN_FIXTURES_DIR "/all-statuses.json"), "--out", folder});
  ASSERT_TRUE(tool.waitForFinished(300000));
  ASSERT_EQ(tool.exitCode(), 0);

  std::map<QByteArray, QString> seen;  // the pictures' contents, each with its file
  std::map<QString, QImage> pictures;
  for (const QString& view : views) {
    SCOPED_TRACE(view.toStdString());
    const QString stem = QString(view).replace(':', '-');
    QStringList files = QDir(folder).entryList({stem + ".png"});
    if (files.isEmpty()) files = QDir(folder).entryList({stem + "-?-*.png"});  // one per record
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
      SCOPED_TRACE(file.toStdString());
      const QImage picture(folder + "/" + file);
      ASSERT_FALSE(picture.isNull());
      EXPECT_FALSE(isOneColour(picture));
      const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32);
      const QByteArray hash = QCryptographicHash::hash(
          QByteArray(reinterpret_cast<const char*>(pixels.constBits()), pixels.sizeInBytes()), QCryptographicHash::Sha256);
      const auto [at, fresh] = seen.emplace(hash, file);
      EXPECT_TRUE(fresh) << "the same picture as " << at->second.toStdString();
      pictures[file] = pixels;
    }
  }
  const QImage& main = pictures["main.png"];
  const QRect toolbar(0, 30, main.width(), 50);
  EXPECT_GT(orangePixels(pictures["performance-mode.png"], toolbar), 200) << "the badge";
  EXPECT_EQ(orangePixels(main, toolbar), 0);
  const QRect sidebar(20, 380, 160, 180);
  EXPECT_LT(meanGrey(pictures["limit-warning.png"], sidebar), meanGrey(main, sidebar) - 5) << "the dimmed window";
}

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
      {"dialog:downloadAlreadyExistsComplete", QSize(1200, 800)}, {"dialog:longName", QSize(1200, 800)},
      {"incomplete", QSize(1200, 800)},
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
