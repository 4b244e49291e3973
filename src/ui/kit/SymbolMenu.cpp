/*
 * Draws each menu entry's style option in the program's look. An entry without its own icon takes
 * the symbol set for it, drawn in the primary colour at the menu's pixel ratio. An entry marked
 * destructive gets red text in both active and inactive states.
 */
#include "ui/kit/SymbolMenu.h"

#include "ui/kit/Colors.h"
#include "ui/kit/Icons.h"

#include <QStyleOptionMenuItem>

namespace ui::kit {

QIcon SymbolMenu::symbolIcon(const QString& name, const QColor& color, qreal dpr) {
  return QIcon(symbolPixmap(name, kSymbolSide, color, dpr));
}

void SymbolMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
  QMenu::initStyleOption(option, action);
  if (action->icon().isNull()) {
    const auto symbol = symbols_.constFind(action);
    if (symbol != symbols_.cend()) option->icon = symbolIcon(*symbol, SystemColor::primary(), devicePixelRatioF());
  }
  // All three text roles are set, whichever one the style reads for item text.
  if (destructive_.contains(action)) {
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
      option->palette.setColor(QPalette::Active, role, SystemColor::red());
      option->palette.setColor(QPalette::Inactive, role, SystemColor::red());
    }
  }
}

}  // namespace ui::kit
