#pragma once

#include "ui/kit/Animation.h"

#include <QWidget>

namespace app {
class PerformanceManager;
}

namespace ui {

// The slowly moving gradient behind the download-manager window's panel: a blue-purple linear
// gradient and a cyan-blue radial one glide between two arrangements, 10 s each way, for as long
// as the view is on screen and animations are on; a faint white wash lies over them.
class LiquidGlassView : public QWidget {
  Q_OBJECT
 public:
  explicit LiquidGlassView(const app::PerformanceManager& performance, QWidget* parent = nullptr);

  // 0: the arrangement while `animate` is false; 1: while it is true.
  double phase() const { return phase_.value(); }
  // The whole view is drawn at this opacity.
  void setLayerOpacity(double opacity) { layerOpacity_ = opacity; update(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void startGlide();

  const app::PerformanceManager& performance_;
  kit::AnimatedValue phase_;
  double layerOpacity_ = 1.0;
};

}  // namespace ui
