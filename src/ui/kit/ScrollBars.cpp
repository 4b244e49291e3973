#include "ui/kit/ScrollBars.h"

#include <QScrollBar>

namespace ui::kit {

void makeQuietScrollBar(QScrollBar* bar) {
  bar->setStyleSheet(QStringLiteral(
      "QScrollBar:vertical { background: transparent; width: 10px; margin: 6px 2px 6px 0; }"
      "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 64); border-radius: 3px; min-height: 28px;"
      " margin: 0 1px; }"
      "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 110); }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
}

}  // namespace ui::kit
