#pragma once

#include "ui/kit/Painting.h"

#include <QWidget>

namespace app {
class PerformanceManager;
}

namespace ui {

// The orange "Performance Mode" badge. It is shown exactly while the performance mode is on and
// takes no space otherwise; it has no action. The toolbar's summary pill holds it.
class PerformanceModeIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit PerformanceModeIndicator(app::PerformanceManager& performanceManager, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // The badge itself inside the widget (the rest is room for its shadow).
  QRect badgeRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void sync();
  QFont labelFont() const;

  app::PerformanceManager& performanceManager_;
  kit::ShadowCache shadow_;
};

}  // namespace ui
