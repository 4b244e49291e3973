#pragma once

#include "model/DownloadItem.h"
#include "ui/kit/Painting.h"
#include "ui/main/card/CardLayout.h"

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QRegion>

#include <array>

class QPainter;

namespace ui::card {

// The view-local state a card is drawn with (hover, animation phases), beside its record.
struct CardLook {
  bool isHovered = false;
  qreal scale = 1.0;           // of the whole card, about its centre
  double glowIntensity = 0;    // the outline in the type colour, at 0.4 of this opacity
  bool isSelected = false;
  bool showsCheckbox = false;  // some download is selected
  double checkboxPresence = 1; // the checkbox fades and grows in with this
  qreal checkmarkScale = 1;
  qreal iconScale = 1;
  double displayProgress = 0;  // the fill's end and the dot move with this
  double progress = 0;         // the percentage, the colour and the dot's presence follow this at once
  qreal pulse = 1;             // the connection indicator's symbol
  double opacity = 1;
  bool isConnected = true;
  std::array<double, 2> actionHover{0, 0};  // how far each status button is into its hover look
};

// Pictures a card draws again and again (its background with the shadow, the badges' shadows),
// kept so a card costs a few blits and its texts.
class CardPictures {
 public:
  // The glass background of a card of `size` (fill, window tint, outline and shadow), with the
  // room for the shadow around it: drawn at the card's top-left plus `origin()`.
  const QPixmap& background(QSizeF size, bool hovered, qreal dpr);
  static QPointF backgroundOrigin(bool hovered);
  kit::ShadowCache& badgeShadow(model::DownloadItem::Status status) { return badgeShadows_[static_cast<int>(status)]; }
  // Strokes the rounded rectangle `line` (corner `radius`) with a 1-point line of `color`. The
  // stroke is kept as a picture for each size and place within a pixel and laid down as it is:
  // stroking a rounded outline anew costs more than all the rest of a progress bar.
  void strokeRoundedRect(QPainter& painter, const QRectF& line, qreal radius, const QColor& color);
  void clear();

 private:
  QHash<QString, QPixmap> backgrounds_;
  QHash<QString, QImage> strokes_;
  QHash<int, kit::ShadowCache> badgeShadows_;
};

// A card is painted in three parts: its body, which changes only when the record's status, name,
// kind or the card's look change (and can be kept as a picture); its readings (the metadata line,
// the speed display's readings, the percentage and the sizes), which follow every update of the
// record; and the moving part of its progress bar (the fill with its light band, the bar's outline
// and the dot), which follows `displayProgress` frame by frame. All are scaled about the card's centre.
void paintCardBody(QPainter& painter, const CardGeometry& geometry, const model::DownloadItem& item,
                   const CardLook& look, CardPictures& pictures);
// The readings fall into parts that change apart: the metadata lines (their clock moves once a
// second), the speed display's readings and the progress texts (both follow every update).
enum class ReadingsPart { metadata, speed, progress };
inline constexpr std::array<ReadingsPart, 3> kReadingsParts{ReadingsPart::metadata, ReadingsPart::speed,
                                                            ReadingsPart::progress};
void paintCardReadings(QPainter& painter, const CardGeometry& geometry, const model::DownloadItem& item,
                       const CardLook& look, ReadingsPart part);
void paintCardReadings(QPainter& painter, const CardGeometry& geometry, const model::DownloadItem& item,
                       const CardLook& look);
void paintProgressFill(QPainter& painter, const CardGeometry& geometry, const CardLook& look, CardPictures& pictures);
// The whole card of `item` in the row `rowRect`.
void paintCard(QPainter& painter, const QRectF& rowRect, const model::DownloadItem& item, const CardLook& look,
               CardPictures& pictures);
// Two looks give the same body (they differ at most in the progress drawn and the opacity).
bool sameBody(const CardLook& a, const CardLook& b);
// What of the record the body shows: records with the same signature have the same body.
QString bodySignature(const model::DownloadItem& item);
// Everything a part of the readings of `item` shows, as one text: parts with the same text look the same.
QString readingsText(const model::DownloadItem& item, const CardLook& look, ReadingsPart part);
// Where the readings (or a part of them) lie, unscaled, and the part the progress fill and its dot
// may reach.
QRegion readingsRegion(const CardGeometry& geometry, ReadingsPart part);
QRegion readingsRegion(const CardGeometry& geometry);
QRect progressFillRect(const CardGeometry& geometry);

}  // namespace ui::card
