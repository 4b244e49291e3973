#pragma once

#include "model/DownloadItem.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

namespace manager {
class DownloadManagerViewModel;
}

// The last row of a download card: up to two status buttons on the left and the "more" menu's
// ellipsis on the right. What the row offers follows the record's status alone; every button and
// entry calls one named operation of the view model (or copies a text), at once.
namespace ui::card {

// What a button or a menu entry does.
enum class CardAction { pause, stop, resume, restart, open, openWith, showInFolder, copyURL, copyFileName, remove };

// One small outlined button of the row.
struct ActionButton {
  QString title;
  QString symbol;
  QColor color;
  CardAction action;
  bool operator==(const ActionButton&) const = default;
};

// One line of the "more" menu: an entry or a separator.
struct MenuEntry {
  bool isSeparator = false;
  QString title;
  QString symbol;
  CardAction action = CardAction::remove;
  bool isDestructive = false;  // shown in red
  bool operator==(const MenuEntry&) const = default;
};

// The status buttons (none or two, in order) and the menu's lines (top to bottom).
QList<ActionButton> statusButtons(model::DownloadItem::Status status);
QList<MenuEntry> moreMenuItems(model::DownloadItem::Status status);

// Carries out `action` for `item`: the view model's operation, or the copy of its link or name.
void performCardAction(manager::DownloadManagerViewModel& viewModel, const model::DownloadItemPtr& item,
                       CardAction action);
// Replaces what the clipboard holds by `text` (an empty text too).
void copyToPasteboard(const QString& text);

// How a status button looks `hover` of the way (0..1) into its hover: its fill, its outline and
// its scale about the centre.
struct ActionButtonLook {
  QColor fill;
  QColor outline;
  qreal scale;
};
ActionButtonLook actionButtonLook(const QColor& color, double hover);

// ---- Where the row's parts lie ---------------------------------------------------------------
constexpr qreal kMenuSide = 24;  // the ellipsis button

struct ActionBarGeometry {
  QList<QRectF> buttons;  // one per status button, in order
  QRectF menu;
};
ActionBarGeometry layoutActionBar(const QRectF& bar, model::DownloadItem::Status status);

// What lies under `pos` in the row: a status button (its index), the menu, or nothing.
struct ActionHit {
  enum class Kind { none, button, menu } kind = Kind::none;
  int index = -1;
  bool operator==(const ActionHit&) const = default;
};
ActionHit actionAt(const QRectF& bar, model::DownloadItem::Status status, QPointF pos);

}  // namespace ui::card
