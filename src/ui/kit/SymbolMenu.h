#pragma once

#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QSet>

namespace ui::kit {

// A pull-down or context menu in the program's look: a symbol before each entry (also before an
// entry whose action is shared with a window and carries no icon of its own), destructive entries
// in red.
class SymbolMenu : public QMenu {
  Q_OBJECT
 public:
  static constexpr int kSymbolSide = 14;

  explicit SymbolMenu(QWidget* parent = nullptr) : QMenu(parent) {}

  // The symbol `name` in `color` as a menu entry's icon.
  static QIcon symbolIcon(const QString& name, const QColor& color, qreal dpr);

  void setSymbol(QAction* action, const QString& symbol) { symbols_.insert(action, symbol); }
  void setDestructive(QAction* action) { destructive_.insert(action); }
  bool isDestructive(const QAction* action) const { return destructive_.contains(action); }

 protected:
  void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

 private:
  QHash<const QAction*, QString> symbols_;
  QSet<const QAction*> destructive_;
};

}  // namespace ui::kit
