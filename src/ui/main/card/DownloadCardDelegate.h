#pragma once

#include "ui/main/card/CardPainter.h"

#include <QStyledItemDelegate>
#include <QHash>
#include <QUuid>

namespace app {
class NetworkMonitor;
}
namespace manager {
class DownloadManagerViewModel;
}

namespace ui::card {

class CardStates;

// Paints each download card of the list from its record (the row's record role) and its
// view-local state, and takes the pointer over the card: hovering the card, its file-type icon
// and its checkbox, and clicks. A click on the checkbox toggles the download's selection; a click
// anywhere else on the card does too, with a quick spring while animations run. The action bar's
// place at the bottom of the card stays free for the card's actions.
class DownloadCardDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // The parts of a card under the pointer.
  enum class Part { none, card, icon, checkbox, actions };

  DownloadCardDelegate(manager::DownloadManagerViewModel& viewModel, const app::NetworkMonitor& network,
                       CardStates& states, QObject* parent = nullptr);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Presses, releases and pointer moves over a card (the list forwards its pointer moves).
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  // The pointer left the card it was over.
  void clearHover();

  // Cards are kept as pictures of their bodies while neither their record nor their look
  // changes; the list tells when a record changed.
  void recordChanged(const QUuid& id) { pictures_.remove(id); }
  void allRecordsChanged() { pictures_.clear(); }
  qsizetype keptPictures() const { return pictures_.size(); }

  // The part of the card in the row `rowRect` at `pos` (row coordinates of the view).
  Part partAt(const QRectF& rowRect, const model::DownloadItem& item, QPointF pos) const;
  static model::DownloadItem* recordOf(const QModelIndex& index);

 signals:
  // The selection is about to change by a click on a card (animated, or not for the checkbox).
  void selectionToggled(bool animated);

 private:
  void hover(const QUuid& id, Part part);

  manager::DownloadManagerViewModel& viewModel_;
  const app::NetworkMonitor& network_;
  CardStates& states_;
  struct KeptCard {
    QPixmap picture;
    QSize rowSize;
    qreal dpr = 1;
    CardLook look;
    quint64 used = 0;
  };
  const KeptCard& keptCard(const QUuid& id, const QRect& rowRect, const model::DownloadItem& item,
                           const CardGeometry& geometry, const CardLook& look, qreal dpr) const;

  mutable CardPictures cardPictures_;
  mutable QHash<QUuid, KeptCard> pictures_;
  mutable quint64 paints_ = 0;
  QUuid hoveredId_;
  Part hoveredPart_ = Part::none;
  QUuid pressedId_;
};

}  // namespace ui::card
