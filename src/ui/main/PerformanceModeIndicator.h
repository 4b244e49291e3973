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

  QSize sizeHint() const override { return sizeFor(compact_); }
  QSize minimumSizeHint() const override { return sizeHint(); }
  // The badge with its words, or compact: the dot on its capsule alone, the words in its tooltip
  // (where the toolbar is short of room).
  QSize sizeFor(bool compact) const;
  bool isCompact() const { return compact_; }
  void setCompact(bool compact);
  // The badge itself inside the widget (the rest is room for its shadow).
  QRect badgeRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void sync();
  QFont labelFont() const;

  app::PerformanceManager& performanceManager_;
  kit::ShadowCache shadow_;
  bool compact_ = false;
};

}  // namespace ui
