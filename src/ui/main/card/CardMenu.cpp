/*
 * Builds a card's "more" menu from moreMenuItems for the record's status at build time. Separators
 * are added as they come, destructive entries get a red symbol icon, and the others get their
 * symbol. Each entry captures the record's id instead of the pointer, and looks the record up
 * again when triggered, so an entry does nothing once the record has left the view model's list.
 */
#include "ui/main/card/CardMenu.h"

#include "manager/DownloadManagerViewModel.h"
#include "ui/kit/Colors.h"
#include "ui/kit/SymbolMenu.h"
#include "ui/main/card/CardActions.h"

namespace ui::card {

QMenu* makeMoreMenu(manager::DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& item, QWidget* parent) {
  auto* menu = new kit::SymbolMenu(parent);
  menu->setObjectName(QStringLiteral("cardMoreMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Without a parent, the red icon is rendered at scale 1.
  const qreal dpr = parent ? parent->devicePixelRatioF() : 1.0;
  const QUuid id = item->id();
  for (const MenuEntry& entry : moreMenuItems(item->status())) {
    if (entry.isSeparator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(entry.title);
    if (entry.isDestructive) {
      action->setIcon(kit::SymbolMenu::symbolIcon(entry.symbol, SystemColor::red(), dpr));
      menu->setDestructive(action);
    } else {
      menu->setSymbol(action, entry.symbol);
    }
    // The menu is the connection's context, so the handler is disconnected with the menu. The view
    // model is captured by reference and must outlive the menu.
    QObject::connect(action, &QAction::triggered, menu, [&viewModel, id, what = entry.action] {
      if (const auto record = viewModel.findDownload(id)) performCardAction(viewModel, record, what);
    });
  }
  return menu;
}

}  // namespace ui::card
