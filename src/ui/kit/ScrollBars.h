#pragma once

class QScrollBar;

namespace ui::kit {

// A thin, quiet vertical scroller in place of the style's arrows and trough.
void makeQuietScrollBar(QScrollBar* bar);

}  // namespace ui::kit
