#include "ui/main/card/CardMenu.h"

#include "manager/DownloadManagerViewModel.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Icons.h"
#include "ui/main/card/CardActions.h"

#include <QMenu>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <memory>

namespace ui::card {
namespace {

const char* const kDestructive = "destructive";

// Draws the entries marked destructive in red (white while highlighted, like every entry).
class MenuStyle : public QProxyStyle {
 public:
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const auto* menu = qobject_cast<const QMenu*>(widget);
    if (element == CE_MenuItem && item && menu && !(option->state & State_Selected)) {
      const QAction* action = menu->actionAt(option->rect.center());
      if (action && action->property(kDestructive).toBool()) {
        QStyleOptionMenuItem red(*item);
        for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
          red.palette.setColor(role, SystemColor::red());
        }
        QProxyStyle::drawControl(element, &red, painter, widget);
        return;
      }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
};

}  // namespace

QMenu* makeMoreMenu(manager::DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& item, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("cardMoreMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto* style = new MenuStyle;
  style->setParent(menu);
  menu->setStyle(style);
  const qreal dpr = parent ? parent->devicePixelRatioF() : 1.0;
  const QUuid id = item->id();
  for (const MenuEntry& entry : moreMenuItems(item->status())) {
    if (entry.isSeparator) {
      menu->addSeparator();
      continue;
    }
    const QColor color = entry.isDestructive ? SystemColor::red() : SystemColor::primary();
    QIcon icon;
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected}) {
      const QColor tint = mode == QIcon::Normal ? color : QColor(Qt::white);
      icon.addPixmap(kit::symbolPixmap(entry.symbol, 16, tint, dpr), mode);
    }
    QAction* action = menu->addAction(icon, entry.title);
    action->setProperty(kDestructive, entry.isDestructive);
    QObject::connect(action, &QAction::triggered, menu, [&viewModel, id, what = entry.action] {
      if (const auto record = viewModel.findDownload(id)) performCardAction(viewModel, record, what);
    });
  }
  return menu;
}

}  // namespace ui::card
