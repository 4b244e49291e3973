#pragma once

class QScrollBar;

namespace ui::kit {

// A thin, quiet vertical scroller in place of the style's arrows and trough.
void makeThinScrollBar(QScrollBar* bar);

}  // namespace ui::kit
