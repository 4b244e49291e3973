#pragma once

#include <QPixmap>
#include <QScrollBar>

namespace ui::kit {

// A thin, quiet vertical scroller in place of the style's arrows and trough.
void makeThinScrollBar(QScrollBar* bar);

// A scroll bar in the style's own look that keeps its last picture and lays it down again until
// something it shows changes (range, position, size, hover, press, state). The style draws the
// whole trough at every repaint of what lies beneath the bar, a view's backdrop moving included.
class KeptScrollBar : public QScrollBar {
 public:
  explicit KeptScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;
  void sliderChange(SliderChange change) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void takePicture();

  QPixmap picture_;
  bool drawing_ = false;      // the style draws the picture
  bool takePending_ = false;  // a picture is to be taken after the last paint
};

}  // namespace ui::kit
