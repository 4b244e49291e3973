#pragma once

#include "ui/main/card/CardPainter.h"

#include "ui/main/card/CardActions.h"

#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QUuid>

#include <optional>


namespace app {
class NetworkMonitor;
}
namespace manager {
class DownloadManagerViewModel;
}

namespace ui::card {

class CardStates;

// Paints each download card of the list from its record (the row's record role) and its
// view-local state, and takes the pointer over the card: hovering the card, its file-type icon,
// its checkbox and its status buttons, and clicks. A click on a status button carries out its
// action; a press on the ellipsis opens the "more" menu below it (the same menu opens where a card
// is right-clicked); a click on the checkbox toggles the download's selection, and a click anywhere
// else on the card does too, with a quick spring while animations run.
class DownloadCardDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // The parts of a card under the pointer.
  // `actions` is the action bar's free space, which counts as the card.
  enum class Part { none, card, icon, checkbox, actions, statusButton, menuButton };

  DownloadCardDelegate(manager::DownloadManagerViewModel& viewModel, const app::NetworkMonitor& network,
                       CardStates& states, QObject* parent = nullptr);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Presses, releases and pointer moves over a card (the list forwards its pointer moves).
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  // The pointer left the card it was over.
  void clearHover();

  // Cards are kept as pictures of their bodies while neither what the body shows of their record
  // nor their look changes; the readings and the progress fill are drawn over the picture.
  // The record changed: the part of the card in the row `rowRect` to repaint (all of it when its
  // body changed, else its readings; the progress fill follows the drawn progress on its own).
  QRegion recordChanged(const model::DownloadItem& item, const QRect& rowRect);
  void forget(const QUuid& id) { pictures_.remove(id); }
  // While the list paints: the part of its viewport being painted (the parts of a card outside it
  // are not drawn). Empty: all of every card.
  void setPaintRegion(const QRegion& region) { paintRegion_ = region; }
  void allRecordsChanged() { pictures_.clear(); }
  qsizetype keptPictures() const { return pictures_.size(); }
  // Whether a paint keeps the pictures it makes. The list's first paint does not: its cards are
  // drawn through one picture used again for each (the same pixels), and kept from the next paint
  // on, so that the window's first frame makes no picture per card.
  void setKeepsPictures(bool keeps) {
    keepsPictures_ = keeps;
    if (keeps) scratch_ = QImage();
  }

  // The part of the card in the row `rowRect` at `pos` (row coordinates of the view).
  Part partAt(const QRectF& rowRect, const model::DownloadItem& item, QPointF pos) const;
  static model::DownloadItem* recordOf(const QModelIndex& index);

  // Opens the "more" menu of the record with its top-left corner at `globalPos` (its top-right
  // corner with `alignRight`), without waiting for it to close; its entries act on the record
  // while it is still in the list.
  QMenu* openMoreMenu(const QUuid& id, QPoint globalPos, QWidget* parent, bool alignRight = false);
  // Opens the menu of the card in the row `rowRect` (of the view `view`) below its ellipsis.
  QMenu* openMoreMenuBelowEllipsis(const model::DownloadItem& item, const QRect& rowRect, QWidget* viewport);
  // The menu that is open now, or null.
  QMenu* moreMenu() const { return moreMenu_; }

 signals:
  // The selection is about to change by a click on a card (animated, or not for the checkbox).
  void selectionToggled(bool animated);

 private:
  struct Hit {
    Part part = Part::none;
    int button = -1;  // the status button's index
  };
  Hit hitAt(const QRectF& rowRect, const model::DownloadItem& item, QPointF pos) const;
  void hover(const QUuid& id, Hit hit);

  manager::DownloadManagerViewModel& viewModel_;
  const app::NetworkMonitor& network_;
  CardStates& states_;
  struct KeptCard {
    QPixmap picture;
    QSize rowSize;
    qreal dpr = 1;
    CardLook look;
    QString signature;  // bodySignature of the record drawn
    QRectF fileLine;    // the room the name had (the speed display's width moves it)
    quint64 used = 0;
    // Each part of the readings, kept as a picture of its own while it reads the same.
    struct Readings {
      QPixmap picture;
      QPoint at;  // relative to the row
      QString key;
    };
    std::array<Readings, kReadingsParts.size()> readings;
  };
  KeptCard& keptCard(const QUuid& id, const QRect& rowRect, const model::DownloadItem& item,
                     const CardGeometry& geometry, const CardLook& look, qreal dpr) const;
  // Draws the part anew if it reads otherwise now; true when it did.
  bool keepReadings(KeptCard& kept, const QRect& rowRect, const model::DownloadItem& item,
                    const CardGeometry& geometry, const CardLook& look, qreal dpr, ReadingsPart part) const;

  // Paints the body of the card into `picture` (its room around the row `rowRect`).
  void paintBody(QPaintDevice& picture, const QRect& rowRect, const model::DownloadItem& item,
                 const CardGeometry& geometry, const CardLook& look) const;

  mutable CardPictures cardPictures_;
  bool keepsPictures_ = true;
  mutable QImage scratch_;  // the picture of a card not kept
  QRegion paintRegion_;
  mutable QHash<QUuid, KeptCard> pictures_;
  mutable quint64 paints_ = 0;
  QUuid hoveredId_;
  Part hoveredPart_ = Part::none;
  QUuid pressedId_;
  Hit pressed_;
  std::optional<CardAction> pressedAction_;
  QPointer<QMenu> moreMenu_;
};

}  // namespace ui::card
