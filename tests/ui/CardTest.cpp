/*
 * Checks the helpers that turn a download record into card text, colours and counts. It then
 * checks the per-card state that animates progress, glow, hover and pulse, and the cache that
 * keeps rounded-outline strokes as pictures. The text tests compare exact strings and values,
 * including NaN, infinite, negative and overflowing inputs. CardStates is built with counting
 * callbacks and a PerformanceManager, whose load is raised to switch animations off. The stroke
 * test paints into images and compares them channel by channel.
 */
#include "app/PerformanceManager.h"
#include "torrent/TorrentReadout.h"
#include "ui/kit/Animation.h"
#include "ui/kit/Colors.h"
#include "ui/main/card/CardPainter.h"
#include "ui/main/card/CardStates.h"
#include "ui/main/card/CardTexts.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace ui::card;
using model::DownloadItem;

// Each record has a fixed name and a local URL; only status, type and size vary.
std::shared_ptr<DownloadItem> record(Status status, FileType type = FileType::other, qint64 size = 1000) {
  auto item = std::make_shared<DownloadItem>(QStringLiteral("file.bin"), QStringLiteral("http://127.0.0.1:1/f"), size, type);
  item->setStatus(status);
  return item;
}

TEST(CardTexts, StatusBadgeTextColourAndGlow) {
  const struct {
    Status status;
    const char* text;
    QColor color;
    double glow;
  } cases[] = {
      {Status::waiting, "Waiting", ui::SystemColor::gray(), 0},
      {Status::downloading, "Downloading", ui::SystemColor::blue(), 0.6},
      {Status::paused, "Paused", ui::SystemColor::orange(), 0},
      {Status::completed, "Completed", ui::SystemColor::green(), 0.4},
      {Status::failed, "Failed", ui::SystemColor::red(), 0.2},
      {Status::stopped, "Stopped", ui::SystemColor::purple(), 0},
      {Status::cancelled, "Cancelled", ui::SystemColor::red(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(statusText(c.status), c.text);
    EXPECT_EQ(statusColor(c.status), c.color);
    EXPECT_DOUBLE_EQ(statusGlow(c.status), c.glow);
  }
}

// Which parts a card has: the progress block while running or paused, the speed display while
// running, the connection indicator while running without a connection.
TEST(CardTexts, PartsByStatusAndConnection) {
  for (Status s : {Status::waiting, Status::downloading, Status::paused, Status::completed, Status::failed,
                   Status::stopped, Status::cancelled}) {
    SCOPED_TRACE(statusText(s).toStdString());
    // Only downloading and paused records show progress, and only downloading ones show speed. The
    // connection indicator appears only for a downloading record without a connection.
    EXPECT_EQ(showsProgressBlock(s), s == Status::downloading || s == Status::paused);
    EXPECT_EQ(showsSpeedDisplay(s), s == Status::downloading);
    EXPECT_FALSE(showsConnectionIndicator(s, true));
    EXPECT_EQ(showsConnectionIndicator(s, false), s == Status::downloading);
  }
}

TEST(CardTexts, SpeedTextAndSignalBars) {
  const double mb = 1048576;
  // Speeds are bytes per second, shown in MB/s with three decimals; NaN, infinity and values of
  // zero or below read as 0. Bars step up at 0.1, 0.5, 1, 2, 5 and 10 MB/s on the unrounded value.
  // For example, 104857.6 - 1 bytes/s is 0.0999990 MB/s: it is shown as 0.100 but gets one bar,
  // not two.
  const struct {
    double speed;
    const char* text;
    int bars;
  } cases[] = {
      {0, "0.000 MB/s", 0},
      {-5000, "0.000 MB/s", 0},
      {std::nan(""), "0.000 MB/s", 0},
      {std::numeric_limits<double>::infinity(), "0.000 MB/s", 0},
      {0.1 * mb - 1, "0.100 MB/s", 1},  // the text rounds, the bars do not
      {0.1 * mb, "0.100 MB/s", 2},
      {0.5 * mb, "0.500 MB/s", 3},
      {1 * mb, "1.000 MB/s", 4},
      {1572864, "1.500 MB/s", 4},
      {2 * mb, "2.000 MB/s", 5},
      {5 * mb, "5.000 MB/s", 6},
      {10 * mb - 1, "10.000 MB/s", 6},
      {10 * mb, "10.000 MB/s", 7},
      {900 * mb, "900.000 MB/s", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    EXPECT_EQ(speedText(c.speed), c.text);
    EXPECT_EQ(speedBarCount(c.speed), c.bars);
  }
  // Heights grow from 3 by 1.5 per bar, so bar 6 is 3 + 6 × 1.5 = 12.
  const double heights[kSignalBars] = {3, 4.5, 6, 7.5, 9, 10.5, 12};
  for (int i = 0; i < kSignalBars; ++i) EXPECT_DOUBLE_EQ(signalBarHeight(i), heights[i]);
}

TEST(CardTexts, RemainingTimeText) {
  // An empty remaining time reads as Ready; any other text gets the prefix and is otherwise
  // unchanged.
  EXPECT_EQ(etaText(""), "ETA: Ready");
  EXPECT_EQ(etaText("--:--"), "ETA: --:--");
  EXPECT_EQ(etaText("01:02:03"), "ETA: 01:02:03");
}

// A torrent's remaining time, as its tool's readout gives it, reads once on the card.
TEST(CardTexts, ATorrentsRemainingTimeReadsOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"ETA:16s", "ETA: 16s"},     {"ETA:9m40s", "ETA: 9m40s"}, {"ETA:1h2m3s", "ETA: 1h2m3s"},
      {"ETA:1h2m", "ETA: 1h2m"},   {"ETA:5m", "ETA: 5m"},
  };
  for (const auto& [eta, text] : cases) {
    auto item = record(Status::downloading, FileType::torrent, 0);
    item->setIsTorrent(true);
    // The helper's progress line is parsed into the record, and its ETA must appear with the
    // prefix once and a space after the colon.
    torrent::parseHelperOutput(*item, QStringLiteral("[#2089b0 12.0MiB/700.5MiB(1%) CN:5 SD:2 DL:1.2MiB ") +
                                          QLatin1String(eta) + QLatin1Char(']'));
    EXPECT_EQ(etaText(item->remainingTime()), QLatin1String(text)) << eta;
  }
}

// The percentage is truncated and not clamped, the bar is clamped; the colour turns at 0.3 and
// 0.7 and the dot shows above 0.1. A progress that is not a number, or negative, shows as 0.
TEST(CardTexts, ProgressPercentageBarColourAndDot) {
  const QColor red = ui::SystemColor::red(), orange = ui::SystemColor::orange(), green = ui::SystemColor::green();
  // The percentage is progress × 100 truncated to an int, which tops out at the int maximum for
  // 1e300. The bar fill is clamped to [0, 1]. The colour is red below 0.3, orange below 0.7 and
  // green from 0.7. The dot needs more than 0.1, so 0.1 itself has none. NaN, infinity and
  // negatives all count as 0.
  const struct {
    double progress;
    const char* percent;
    double fill;
    QColor color;
    bool dot;
  } cases[] = {
      {0, "0%", 0, red, false},
      {0.1, "10%", 0.1, red, false},
      {0.1001, "10%", 0.1001, red, true},
      {0.29, "28%", 0.29, red, true},  // 0.29 x 100 is just below 29 in binary
      {0.3, "30%", 0.3, orange, true},
      {0.69, "69%", 0.69, orange, true},
      {0.7, "70%", 0.7, green, true},
      {0.999, "99%", 0.999, green, true},
      {1.2, "120%", 1.0, green, true},
      {1e300, "2147483647%", 1.0, green, true},
      {-0.5, "0%", 0, red, false},
      {std::nan(""), "0%", 0, red, false},
      {std::numeric_limits<double>::infinity(), "0%", 0, red, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progress);
    EXPECT_EQ(percentText(c.progress), c.percent);
    EXPECT_DOUBLE_EQ(fillFraction(c.progress), c.fill);
    EXPECT_EQ(progressColor(c.progress), c.color);
    EXPECT_EQ(showsProgressDot(c.progress), c.dot);
  }
}

TEST(CardTexts, SizeText) {
  // With a positive size both parts are shown, with amounts under 1024 in B. With a size of 0 or
  // less only the downloaded amount is shown, and nothing at all when that is 0 too. For example,
  // 13107200 is 12.5 × 1048576, hence 12.50 MB.
  const struct {
    qint64 fileSize, downloaded;
    const char* text;
  } cases[] = {
      {1048576, 1023, "1023 B / 1.00 MB"},
      {104857600, 13107200, "12.50 MB / 100.00 MB"},
      {0, 1536, "1.50 KB downloaded"},
      {-1, 2048, "2.00 KB downloaded"},
      {0, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sizeText(c.fileSize, c.downloaded), c.text) << c.fileSize << " " << c.downloaded;
}

QStringList texts(const QList<Tag>& tags) {
  QStringList out;
  for (const Tag& t : tags) out << t.text;
  return out;
}

// Line 1: size (known sizes), time (downloading, paused, completed), threads (ordinary files of
// two or more connections); line 2 only for a downloading torrent.
TEST(CardTexts, MetadataLines) {
  // Each record starts as waiting, 1000 bytes, of type other, and set changes it. An unset
  // connection count shows as 16 threads, one connection shows none, and video downloads and
  // torrents show none either. Times use mm:ss, with hours only from an hour up, and a negative
  // time reads 00:00. A torrent's upload tag appears only when its text is not empty.
  const struct {
    const char* what;
    std::function<void(DownloadItem&)> set;
    QList<QStringList> lines;
  } cases[] = {
      {"no size, waiting", [](DownloadItem& d) { d.setFileSize(0); }, {{"16 threads"}}},
      {"1023 bytes", [](DownloadItem& d) { d.setFileSize(1023); }, {{"1023 B", "16 threads"}}},
      {"1024 bytes, 59 s downloading",
       [](DownloadItem& d) {
         d.setFileSize(1024);
         d.setStatus(Status::downloading);
         d.setElapsedTime(59);
       },
       {{"1.00 KB", "00:59", "16 threads"}, }},
      {"61 s paused, one connection",
       [](DownloadItem& d) {
         d.setFileSize(0);
         d.setStatus(Status::paused);
         d.setElapsedTime(61);
         d.setChunks(1);
       },
       {{"01:01"}}},
      {"an hour completed, 8 connections",
       [](DownloadItem& d) {
         d.setFileSize(0);
         d.setStatus(Status::completed);
         d.setElapsedTime(3600);
         d.setChunks(8);
       },
       {{"01:00:00", "8 threads"}}},
      {"negative elapsed time", [](DownloadItem& d) {
         d.setFileSize(0);
         d.setStatus(Status::completed);
         d.setElapsedTime(-3);
       }, {{"00:00", "16 threads"}}},
      {"video download",
       [](DownloadItem& d) {
         d.setFileSize(0);
         d.setIsYouTubeVideo(true);
       },
       {{}}},
      {"torrent, not downloading",
       [](DownloadItem& d) {
         d.setFileSize(0);
         d.setIsTorrent(true);
         d.setStatus(Status::paused);
       },
       {{"00:00"}}},
      {"torrent downloading, nothing reported",
       [](DownloadItem& d) {
         d.setFileSize(0);
         d.setIsTorrent(true);
         d.setStatus(Status::downloading);
       },
       {{"00:00"}, {"Peers: 0", "Seeds: 0"}}},
      {"torrent downloading and uploading",
       [](DownloadItem& d) {
         d.setFileSize(0);
         d.setIsTorrent(true);
         d.setStatus(Status::downloading);
         d.setPeers("12");
         d.setSeeds("3");
         d.setUploadSpeed("12.5 KB");
       },
       {{"00:00"}, {"Peers: 12", "Seeds: 3", "↑ 12.5 KB"}}},
      {"torrent with an empty upload text",
       [](DownloadItem& d) {
         d.setFileSize(0);
         d.setIsTorrent(true);
         d.setStatus(Status::downloading);
         d.setUploadSpeed("");
       },
       {{"00:00"}, {"Peers: 0", "Seeds: 0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto item = record(Status::waiting);
    c.set(*item);
    const auto lines = metadataLines(*item);
    QList<QStringList> got;
    for (const auto& line : lines) got << texts(line);
    EXPECT_EQ(got, c.lines);
  }
  auto running = record(Status::downloading);
  // Index 1 is the time tag, blue only while downloading.
  EXPECT_EQ(metadataLines(*running)[0][1].color, ui::SystemColor::blue()) << "the time of a running download";
  running->setStatus(Status::paused);
  EXPECT_EQ(metadataLines(*running)[0][1].color, ui::SystemColor::secondary());
}

TEST(CardTexts, KindBadges) {
  auto item = record(Status::waiting);
  EXPECT_TRUE(kindBadges(*item).isEmpty());
  item->setIsTorrent(true);
  item->setIsYouTubeVideo(true);
  // The video badge comes before the torrent badge.
  EXPECT_EQ(texts(kindBadges(*item)), (QStringList{"YouTube", "Torrent"}));
  EXPECT_EQ(kindBadges(*item)[0].color, ui::SystemColor::red());
  EXPECT_EQ(kindBadges(*item)[1].color, ui::SystemColor::yellow());
}

// The card's state: a card first drawn shows the record's progress at once; later changes move
// it over time on screen (at once off screen); a new status sets the glow; hover scales; and
// every running animation takes its end value when animations are switched off.
TEST(CardStates, ProgressGlowHoverAndTheAnimationsSwitch) {
  app::PerformanceManager performance;
  ui::kit::setAnimationsSuppressed(false);
  int repaints = 0;
  // All three callbacks count repaint requests; the test only needs at least one to arrive.
  CardStates states(performance, [&](const QUuid&) { ++repaints; }, [&](const QUuid&) { ++repaints; },
                    [&] { ++repaints; });
  auto item = record(Status::downloading);
  item->setProgress(0.4);
  auto look = states.look(*item, false, false, true);
  // The first look at a card takes the record's progress at once.
  EXPECT_DOUBLE_EQ(look.displayProgress, 0.4);
  EXPECT_DOUBLE_EQ(look.glowIntensity, 0) << "no glow before a change of status";

  item->setProgress(0.8);
  states.recordChanged(*item, /*onScreen=*/true);
  look = states.look(*item, false, false, true);
  EXPECT_LT(look.displayProgress, 0.8) << "the bar moves over time";
  EXPECT_DOUBLE_EQ(look.progress, 0.8) << "the percentage takes the new value at once";

  // The load is pushed past maxConcurrentDownloads and the switch is sent, so running animations
  // jump to their end and the bar reaches 0.8.
  performance.updateActiveDownloadCount(app::PerformanceManager::maxConcurrentDownloads + 1);
  states.animationsSwitched(false);
  EXPECT_DOUBLE_EQ(states.look(*item, false, false, true).displayProgress, 0.8);

  // NaN progress is shown as 0, matching fillFraction.
  item->setProgress(std::nan(""));
  states.recordChanged(*item, true);
  EXPECT_DOUBLE_EQ(states.look(*item, false, false, true).displayProgress, 0);

  item->setStatus(Status::completed);
  states.recordChanged(*item, true);
  // A completed status sets a glow of 0.4, the value statusGlow gives it.
  EXPECT_DOUBLE_EQ(states.look(*item, false, false, true).glowIntensity, 0.4);

  states.setCardHovered(item->id(), true);
  look = states.look(*item, false, false, true);
  EXPECT_DOUBLE_EQ(look.scale, 1.02) << "without animation a hovered card grows to 1.02";
  // Hover raises the glow to 0.8, and leaving drops it to 0, not back to 0.4.
  EXPECT_DOUBLE_EQ(look.glowIntensity, 0.8);
  states.setCardHovered(item->id(), false);
  EXPECT_DOUBLE_EQ(states.look(*item, false, false, true).glowIntensity, 0) << "the glow returns only with a status";

  states.setPulsing(true);
  EXPECT_DOUBLE_EQ(states.look(*item, false, false, true).pulse, 1.2) << "the symbol holds its pulsed size";
  // With the load back to 0 and animations on, hover springs over time, so straight after it the
  // scale is not yet 1.02.
  performance.updateActiveDownloadCount(0);
  states.animationsSwitched(true);
  states.setCardHovered(item->id(), true);
  EXPECT_NE(states.look(*item, false, false, true).scale, 1.02) << "with animation it springs towards 1.01";
  EXPECT_GT(repaints, 0);
}

// Cards scrolled far out of view are forgotten once many are kept; drawn ones stay.
TEST(CardStates, CardsOutOfViewAreForgotten) {
  app::PerformanceManager performance;
  CardStates states(performance, [](const QUuid&) {}, [](const QUuid&) {}, [] {});
  std::vector<std::shared_ptr<DownloadItem>> items;
  // One hundred cards get state, and then three frames draw only the first 10.
  for (int i = 0; i < 100; ++i) items.push_back(record(Status::completed));
  for (const auto& item : items) states.look(*item, false, false, true);
  for (int frame = 0; frame < 3; ++frame) {
    states.beginFrame();
    for (int i = 0; i < 10; ++i) states.look(*items[static_cast<size_t>(i)], false, false, true);
  }
  // With 100 states kept, the 90 not drawn in the last frames are dropped and the 10 drawn ones
  // remain.
  states.forgetUnseen();
  EXPECT_EQ(states.size(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(states.has(items[static_cast<size_t>(i)]->id()));
}

// A kept stroke of a rounded outline gives the pixels of the stroke itself (at most a level apart,
// as the picture holds the stroke's coverage rounded once more), wherever within a pixel the outline
// lies and wherever the painter was moved to; a scaled painter strokes anew.
TEST(CardPictures, AKeptStrokeHasTheStrokesPixels) {
  const QColor color = ui::withOpacity(QColor(142, 142, 147), 0.3);
  const auto paint = [&](const QPointF& moved, qreal scale, const QRectF& line, bool kept,
                         ui::card::CardPictures& pictures) {
    // Each paint uses a fresh image on the same opaque background, so two images differ only where
    // the strokes do.
    QImage image(700, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 70, 110));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(moved);
    p.scale(scale, scale);
    if (kept) {
      pictures.strokeRoundedRect(p, line, 10, color);
    } else {
      p.setPen(QPen(color, 1));
      p.drawPath(ui::kit::roundedRect(line, 10));
    }
    return image;
  };
  // This gives the largest difference in any of the four 8-bit channels of any pixel.
  const auto mostApart = [](const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
      const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
      const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
      for (int x = 0; x < a.width(); ++x) {
        for (int shift : {0, 8, 16, 24}) most = std::max(most, std::abs(int((pa[x] >> shift) & 0xff) - int((pb[x] >> shift) & 0xff)));
      }
    }
    return most;
  };
  ui::card::CardPictures pictures;
  // Outlines at half-pixel, quarter-pixel and whole-pixel positions, each with no move, a
  // whole-pixel move and a fractional move, cover where in a pixel the stroke can fall.
  for (const QRectF& line : {QRectF(10.5, 20.5, 579, 5), QRectF(13.25, 7.75, 402.5, 5), QRectF(3, 30, 600, 6)}) {
    for (const QPointF& moved : {QPointF(0, 0), QPointF(17, 3), QPointF(0.5, 0.25)}) {
      SCOPED_TRACE(QStringLiteral("line at %1,%2, painter moved %3,%4").arg(line.x()).arg(line.y()).arg(moved.x()).arg(moved.y()).toStdString());
      const QImage stroked = paint(moved, 1, line, false, pictures);
      EXPECT_LE(mostApart(paint(moved, 1, line, true, pictures), stroked), 1);
      // The second call lays down the picture the first call kept.
      EXPECT_LE(mostApart(paint(moved, 1, line, true, pictures), stroked), 1) << "the kept picture laid down again";
    }
  }
  // At a scale of 1.01 the kept path strokes anew, so its image must equal a plain stroke exactly.
  EXPECT_EQ(paint(QPointF(4, 2), 1.01, QRectF(10.5, 20.5, 579, 5), true, pictures),
            paint(QPointF(4, 2), 1.01, QRectF(10.5, 20.5, 579, 5), false, pictures));
}

}  // namespace
