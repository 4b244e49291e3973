#pragma once

#include <QColor>
#include <QList>
#include <QString>

namespace model {

// One entry of the main window's sidebar.
struct Category {
  QString id;     // what the view model stores as its selected category and filters by
  QString title;  // localized when the list is first built
  QString icon;   // name of a symbol image
  QColor color;   // tint of the symbol

  // The eight built-in categories, in sidebar order; built once, on first use.
  static const QList<Category>& sidebarCategories();
};

}  // namespace model
