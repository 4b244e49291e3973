#include "app/PerformanceManager.h"
#include "ui/kit/Animation.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ScrollBars.h"
#include "ui/main/LiquidGlassView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using ui::kit::Spring;
using ui::kit::Timing;

// A spring from (response, damping) settles at 1; below critical damping it overshoots first.
TEST(Spring, SettlesAndOvershootsOnlyWhenUnderdamped) {
  struct Case {
    double response, damping;
    bool overshoots;
  };
  for (const Case& c : {Case{0.5, 0.8, true}, Case{0.3, 0.7, true}, Case{0.5, 1.0, false}}) {
    const Spring spring(c.response, c.damping);
    const double settle = spring.settlingSeconds();
    double peak = 0;
    for (int i = 0; i <= 200; ++i) peak = std::max(peak, spring.valueAt(settle * i / 200));
    EXPECT_EQ(peak > 1.001, c.overshoots) << c.response << " " << c.damping;
    EXPECT_NEAR(spring.valueAt(settle), 1.0, 0.002);
    const Timing timing = Timing::spring(c.response, c.damping);
    EXPECT_DOUBLE_EQ(timing.ease(0), 0.0);
    EXPECT_DOUBLE_EQ(timing.ease(1), 1.0);
    EXPECT_NEAR(timing.durationMs, settle * 1000, 1);
  }
}

// With animations off (many downloads), the end value is applied at once; with them on, the
// value moves and arrives at the end.
TEST(AnimateOrSet, FollowsTheAnimationsFlag) {
  app::PerformanceManager performance;
  QObject owner;
  std::vector<double> applied;
  int finished = 0;
  auto run = [&] {
    return ui::kit::animateOrSet(&owner, performance, 0.0, 1.0, Timing::easeInOut(0.05),
                                 [&](double v) { applied.push_back(v); }, [&] { ++finished; });
  };

  performance.updateActiveDownloadCount(app::PerformanceManager::maxConcurrentDownloads + 1);
  ASSERT_FALSE(performance.animationsEnabled());
  EXPECT_EQ(run(), nullptr);
  EXPECT_EQ(applied, std::vector<double>{1.0});
  EXPECT_EQ(finished, 1);

  applied.clear();
  performance.updateActiveDownloadCount(0);
  EXPECT_NE(run(), nullptr);
  EXPECT_EQ(finished, 1) << "nothing ends before the event loop runs";
  QElapsedTimer waited;
  waited.start();
  while (finished < 2 && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(finished, 2);
  ASSERT_FALSE(applied.empty());
  EXPECT_DOUBLE_EQ(applied.back(), 1.0);
}

}  // namespace

// ---- Painting -------------------------------------------------------------------------------

namespace painting {

// A picture with every kind of pixel: opaque ones of all levels, and translucent ones.
QImage mixedPicture() {
  QImage image(256, 64, QImage::Format_ARGB32_Premultiplied);
  uint seed = 7;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      seed = seed * 1103515245u + 12345u;
      const int a = y % 2 ? static_cast<int>((seed >> 16) & 0xff) : 255;
      const int level = y % 2 ? a : x;  // opaque rows walk through every level
      image.setPixel(x, y, qRgba(level, (level * 7) % (a + 1), (level * 13) % (a + 1), a));
    }
  }
  return image;
}

}  // namespace painting

// The window's tint, laid pixel by pixel, gives what the painter's overlay mode gives, for tints of
// every strength, under a painter that is moved, and one that is translucent.
TEST(FillOverlay, MatchesThePaintersOverlayMode) {
  for (const auto& [opacity, painterOpacity] :
       {std::pair{0.01, 1.0}, {0.05, 1.0}, {0.3, 1.0}, {1.0, 1.0}, {0.3, 0.5}}) {
    SCOPED_TRACE(opacity);
    QColor tint(10, 132, 255);
    tint.setAlphaF(opacity);
    QImage expected = painting::mixedPicture();
    {
      QPainter p(&expected);
      p.setCompositionMode(QPainter::CompositionMode_Overlay);
      p.setOpacity(painterOpacity);
      p.fillRect(QRect(16, 8, 200, 40), tint);
    }
    QImage tinted = painting::mixedPicture();
    {
      QPainter p(&tinted);
      p.translate(16, 8);
      p.setOpacity(painterOpacity);
      ui::kit::fillOverlay(p, QRegion(0, 0, 200, 40), tint);
    }
    EXPECT_EQ(tinted, expected);
  }
}

// A large rounded rectangle's shadow made from a small one is the shadow blurred whole.
TEST(ShadowCache, LargeRoundedRectanglesAreTheSameFromASmallShadow) {
  struct Case {
    QRectF rect;
    qreal corner;
    int radius;
    QPointF offset;
    bool outsideOnly;
  };
  for (const Case& c : {Case{QRectF(0, 0, 420, 300), 16, 15, QPointF(0, 8), true},
                        Case{QRectF(3, 5, 200, 150), 12, 6, QPointF(2, 3), false}}) {
    QImage whole(480, 380, QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    QImage sliced = whole;
    {
      QPainter p(&whole);
      ui::kit::ShadowCache().draw(p, ui::kit::roundedRect(c.rect, c.corner), QColor(0, 0, 0, 38), c.radius, c.offset,
                                  c.outsideOnly);
    }
    {
      QPainter p(&sliced);
      ui::kit::ShadowCache().drawRoundedRect(p, c.rect, c.corner, QColor(0, 0, 0, 38), c.radius, c.offset,
                                             c.outsideOnly);
    }
    EXPECT_EQ(sliced, whole) << c.rect.width() << "x" << c.rect.height();
  }
}

// A window-sized picture's first paint, drawn a band of rows at a time without a kept picture,
// leaves the very pixels that the kept picture gives every later paint (a difference would show
// as seams where later paints meet the first one).
TEST(KeptPicture, AFirstPaintInBandsGivesTheKeptPicturesPixels) {
  const QSize size(300, 200);
  ui::kit::ShadowCache shadow;
  const auto paint = [&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(0, 0, size.width(), size.height()).adjusted(20.5, 12.5, -20.5, -30.5);
    shadow.drawRoundedRect(p, r, 16, QColor(0, 0, 0, 38), 15, QPointF(0, 8), true);
    const QPainterPath shape = ui::kit::roundedRect(r, 12);
    p.fillPath(shape, QColor(40, 44, 52, 140));
    p.fillPath(shape, QColor(0, 0, 0, 26));
    p.setPen(QPen(QBrush(ui::kit::diagonalGradient(r, {QColor(255, 255, 255, 128), QColor(255, 255, 255, 0)})), 1));
    p.drawPath(shape);
  };
  const QImage background = painting::mixedPicture().scaled(size);
  for (const QRegion& exposed : {QRegion(QRect(QPoint(0, 0), size)), QRegion(10, 5, 150, 70) + QRegion(40, 100, 250, 50) + QRegion(10, 160, 120, 35)}) {
    ui::kit::KeptPicture picture;
    QImage first = background;
    {
      QPainter p(&first);
      p.setClipRegion(exposed);
      picture.draw(p, size, exposed, paint);
    }
    QImage kept = background;
    {
      QPainter p(&kept);
      p.setClipRegion(exposed);
      picture.draw(p, size, exposed, paint);
    }
    EXPECT_EQ(first, kept) << exposed.rectCount() << " rectangles";
  }
}

// A stretched picture lays down the very pixels of a picture of the whole size (the window's
// rounded panel with its shadow at the corners), whatever part is shown.
TEST(StretchedPicture, GivesThePixelsOfTheWholePicture) {
  ui::kit::ShadowCache wholeShadow;
  ui::kit::ShadowCache smallShadow;
  const auto paintWith = [](ui::kit::ShadowCache& shadow) {
    return [&shadow](QPainter& p, QSize size) {
      p.setRenderHint(QPainter::Antialiasing);
      const QRectF r(QPointF(0, 0), size);
      shadow.drawRoundedRect(p, r, 16, QColor(0, 0, 0, 38), 15, QPointF(0, 8), true);
      const QPainterPath shape = ui::kit::roundedRect(r, 12);
      p.fillPath(shape, QColor(40, 44, 52, 140));
      p.fillPath(shape, QColor(0, 0, 0, 26));
    };
  };
  for (const QSize size : {QSize(300, 200), QSize(640, 117), QSize(90, 400)}) {
    const QImage background = painting::mixedPicture().scaled(size);
    for (const QRegion& exposed : {QRegion(QRect(QPoint(0, 0), size)), QRegion(10, 5, 150, 70) + QRegion(40, 100, 250, 50)}) {
      QImage whole = background;
      {
        QPainter p(&whole);
        p.setClipRegion(exposed);
        ui::kit::KeptPicture picture;
        const auto paint = paintWith(wholeShadow);
        picture.draw(p, size, [&](QPainter& painter) { paint(painter, size); });
      }
      QImage stretched = background;
      {
        QPainter p(&stretched);
        p.setClipRegion(exposed);
        ui::kit::StretchedPicture picture;
        picture.draw(p, size, 56, paintWith(smallShadow));
      }
      EXPECT_EQ(stretched, whole) << size.width() << "x" << size.height() << ", " << exposed.rectCount() << " rectangles";
    }
  }
}

// The backdrop's glide moves only while its view can be seen and animations are on.
TEST(LiquidGlassView, GlidesOnlyWhileSeen) {
  app::PerformanceManager performance;
  QWidget window;
  window.resize(400, 300);
  auto* glass = new ui::LiquidGlassView(performance, &window);
  glass->resize(window.size());
  const auto settle = [] {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  };
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  settle();
  EXPECT_TRUE(glass->isGliding());
  window.showMinimized();
  settle();
  EXPECT_FALSE(glass->isGliding());
  window.showNormal();
  settle();
  EXPECT_TRUE(glass->isGliding());
  performance.updateActiveDownloadCount(app::PerformanceManager::maxConcurrentDownloads + 1);  // animations off
  EXPECT_FALSE(glass->isGliding());
  performance.updateActiveDownloadCount(0);
  settle();
  EXPECT_TRUE(glass->isGliding());
  window.hide();
  settle();
  EXPECT_FALSE(glass->isGliding());
}

// A kept scroll bar shows what the style draws for the same bar, once its picture is taken and
// after its position, its range, its size and its state change.
TEST(KeptScrollBar, ShowsTheStylesBarAndFollowsIt) {
  QWidget window;
  window.resize(60, 400);
  ui::kit::KeptScrollBar kept(Qt::Vertical, &window);
  QScrollBar plain(Qt::Vertical, &window);
  kept.setGeometry(10, 40, 15, 300);  // away from the pointer, which would light a part of one
  plain.setGeometry(35, 40, 15, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto same = [&] {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    return kept.grab().toImage() == plain.grab().toImage();
  };
  const std::vector<std::function<void(QScrollBar&)>> changes{
      [](QScrollBar& b) {
        b.setRange(0, 100);
        b.setPageStep(20);
        b.setValue(30);
      },
      [](QScrollBar& b) { b.setValue(85); },
      [](QScrollBar& b) { b.setRange(0, 400); },
      [](QScrollBar& b) { b.resize(15, 220); },
      [](QScrollBar& b) { b.setEnabled(false); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    changes[i](kept);
    changes[i](plain);
    EXPECT_TRUE(same()) << "change " << i;
    EXPECT_TRUE(same()) << "change " << i << ", the kept picture";
  }
}
