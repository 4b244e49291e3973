#pragma once

#include "ui/kit/Animation.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace app {
class PerformanceManager;
}

namespace ui {

namespace kit {
class OnScreen;
}

// The slowly moving gradient behind the download-manager window's panel: a blue-purple linear
// gradient and a cyan-blue radial one glide between two arrangements, 10 s each way, for as long
// as the view is on screen and animations are on; a faint white wash lies over them.
//
// The gradients are drawn small (scaling them up blurs them much as the wide blur of their design
// does) and kept at the size shown, with the layer's opacity applied. The glide looks at the
// gradients only as often as they can change by a level of colour, and repaints only the parts that
// did change; it does not run while the view cannot be seen (hidden, minimised, covered).
class LiquidGlassView : public QWidget {
  Q_OBJECT
 public:
  explicit LiquidGlassView(const app::PerformanceManager& performance, QWidget* parent = nullptr);
  ~LiquidGlassView() override;

  // 0: the arrangement while `animate` is false; 1: while it is true.
  double phase() const { return phase_; }
  // The whole view is drawn at this opacity.
  void setLayerOpacity(double opacity);
  // Whether the glide is moving now (on screen, animations on).
  bool isGliding() const { return frameTimer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void startGlide();
  void stopGlide();
  void followScreen();
  void frame();
  double glidePhase() const;
  // The gradients for `phase`, drawn small, with the layer's opacity.
  struct Levels {
    QSize size;
    std::vector<quint16> values;  // 1/256 of a level, four channels a pixel
  };
  void drawSmall(double phase, Levels& levels);
  // Shows the parts of `exact` that moved a step away from what is shown (all of it when `all`)
  // and returns the part of the view that changed.
  QRegion take(const Levels& exact, bool all);

  const app::PerformanceManager& performance_;
  kit::OnScreen* onScreen_;
  double layerOpacity_ = 1.0;
  double phase_ = 0.0;
  bool glideRequested_ = false;  // the view came on screen and animations were on
  QElapsedTimer glideClock_;     // time since the glide began (it goes on while the view cannot be seen)
  QTimer frameTimer_;
  int intervalMs_;
  qint64 lastLookMs_ = 0;
  QImage canvas_;     // where the small gradients are drawn
  Levels exact_;      // the gradients at the last look
  Levels previous_;   // and at the one before
  QImage small_;      // the small picture shown, in 8-bit levels
  QImage band_;       // a band of rows of it at the size shown, for a paint
};

}  // namespace ui
