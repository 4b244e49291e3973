#pragma once

#include "model/DownloadItem.h"

#include <QFont>
#include <QList>
#include <QRectF>

// Where the parts of a download card lie. A card is a column of three sections: the header
// (checkbox, file-type icon, file line, metadata, connection indicator, speed display), the
// progress block (only while the download runs or is paused) and the action bar. Sizes are in
// points (1 pt = 1 px at scale 1).
namespace ui::card {

constexpr qreal kRowInset = 4;  // around every card, inside its row
constexpr qreal kMaxWidth = 600;
constexpr qreal kMinWidth = 400;
constexpr qreal kRadius = 16;  // the glass look's corners
constexpr qreal kCheckboxSide = 20;
constexpr qreal kIconSide = 32;
constexpr qreal kActionBarHeight = 36;  // buttons of 9-point text with their insets, and the 24-point menu

// The fonts of the card and the heights of its lines, measured once.
struct CardFonts {
  QFont name, kindBadge, status, metadata, indicator, speed, eta, percent, size, actionButton;
  qreal nameHeight, fileLineHeight, kindBadgeHeight, statusBadgeHeight, metadataHeight, indicatorHeight,
      speedDisplayHeight, progressRowHeight;
  static const CardFonts& get();
};

// The height of a card (without the row's inset) for the record as it is now.
qreal cardHeight(const model::DownloadItem& item, bool isConnected);
// The height of the row that holds the card.
inline qreal rowHeight(const model::DownloadItem& item, bool isConnected) {
  return cardHeight(item, isConnected) + 2 * kRowInset;
}

struct CardGeometry {
  QRectF card;
  QRectF header;
  QRectF checkbox;    // null without a checkbox
  QRectF icon;
  QRectF column;      // the file line, the metadata lines and the connection indicator
  QRectF fileLine;
  QList<QRectF> metadataLines;
  QRectF indicator;   // null without the connection indicator
  QRectF speed;       // null without the speed display
  QRectF progress;    // null without the progress block
  QRectF actions;     // the action bar's place
};

// The card in a row of `rowRect`: centred, at most 600 and at least 400 wide, inset by 4.
QRectF cardRect(const QRectF& rowRect, qreal height);
CardGeometry layoutCard(const QRectF& rowRect, const model::DownloadItem& item, bool showsCheckbox, bool isConnected);

// Widths of the header's badges (they size to their text).
qreal statusBadgeWidth(const QString& text);
qreal tagWidth(const QString& text, const QFont& font, qreal symbolFrame, qreal spacing, qreal padding);
qreal speedDisplayWidth(const QString& etaText);
// The width of the speed display's texts: at least 70, or the estimate's width.
qreal speedTextWidth(const QString& etaText);

}  // namespace ui::card
