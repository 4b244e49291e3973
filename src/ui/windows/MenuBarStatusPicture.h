#pragma once

#include <QIcon>
#include <QImage>

namespace ui {

// The tray item's picture while downloads run: 78 by 24 pixels at pixel ratio 1, transparent
// where nothing is drawn; the summed speed over the mean percentage in white, and two rows of
// seven bars (speed level above, progress below) in red, orange and green.
QImage makeStatusImage(double speed, double progress);

// The tray item's symbol while nothing downloads, "arrow.down.circle" in white, `side` pixels square.
QImage idleStatusImage(int side);
// The same symbol at the sizes panels ask for.
QIcon idleStatusIcon();

}  // namespace ui
