/*
 * Draws a download card in layers. The body covers the cached background and shadow, outlines,
 * checkbox, icon, file line, indicator, the speed frame, the progress track and the action bar.
 * The readings layer covers metadata, speed readings and progress texts. The progress fill comes
 * last. paintCard lays the card out once and runs the three layers in that order, and each layer
 * function takes the same geometry and look, so one layer can be repainted alone over the others.
 * bodySignature and readingsText turn what a layer shows into text, and readingsRegion and
 * progressFillRect give the area a layer covers. CardPictures keeps the card backgrounds, the
 * pixel-aligned strokes and a badge shadow for each status. Its first two maps are cleared whole
 * once they grow past their limits, and clear() empties all three.
 */
#include "ui/main/card/CardPainter.h"

#include "ui/kit/Colors.h"
#include "ui/kit/Icons.h"
#include "ui/main/card/CardActions.h"
#include "ui/main/card/CardTexts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ui::card {
namespace {

using model::DownloadItem;

// The shadow falls 4 points below the card and blurs over 6 points, or 12 while hovered. The
// background image reserves twice that radius on each side.
constexpr QPointF kShadowOffset(0, 4);
int shadowRadius(bool hovered) { return hovered ? 12 : 6; }

QColor white(double opacity) { return withOpacity(QColor(255, 255, 255), opacity); }
QColor clear(const QColor& color) { return withOpacity(color, 0); }

// The symbol `name` in `color`, `side` points square, centred on `centre` and scaled about it.
void drawSymbol(QPainter& p, const QString& name, QPointF centre, qreal side, const QColor& color, qreal scale = 1) {
  if (scale == 1) {
    kit::drawSymbol(p, name, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), color);
    return;
  }
  p.save();
  p.translate(centre);
  p.scale(scale, scale);
  kit::drawSymbol(p, name, QRectF(-side / 2, -side / 2, side, side), color);
  p.restore();
}

void drawText(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
  p.setFont(font);
  p.setPen(color);
  // TextSingleLine keeps line breaks in the text from splitting it over several lines.
  p.drawText(rect, static_cast<int>(align) | Qt::TextSingleLine, text);
}

// A tag: its symbol in a frame of `symbolFrame`, `spacing`, its text; on a rounded rectangle.
struct TagStyle {
  // Held by reference. Every style built here refers to a CardFonts member, which lives for the
  // program.
  const QFont& font;
  qreal symbolPoints;  // the symbol's font size
  qreal symbolFrame;
  qreal spacing;
  qreal paddingX;
  qreal radius;
  QColor fill;
  QColor outline;  // none when transparent
  QColor symbolColor;
  QColor textColor;
  qreal symbolScale = 1;
};

// The shape is inset half a point so a 1-point outline lies inside the rectangle. The outline is
// skipped when it is transparent. The symbol is centred in a frame after the left padding, and the
// text takes the rest of the width.
void drawTag(QPainter& p, const QRectF& rect, const QString& symbol, const QString& text, const TagStyle& s) {
  const QPainterPath shape = kit::roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), s.radius);
  p.fillPath(shape, s.fill);
  if (s.outline.alpha() > 0) {
    p.setPen(QPen(s.outline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
  }
  const qreal x = rect.left() + s.paddingX;
  drawSymbol(p, symbol, QPointF(x + s.symbolFrame / 2, rect.center().y()), kit::symbolSide(s.symbolPoints),
             s.symbolColor, s.symbolScale);
  const qreal textX = x + s.symbolFrame + s.spacing;
  drawText(p, QRectF(textX, rect.top(), rect.right() - textX, rect.height()), text, s.font, s.textColor);
}

// A presence of 0 or less draws nothing. Presence fades and grows the box from 60% of its size.
// For example, 0.5 gives half opacity and 80% size about its centre. restore() undoes both.
void paintCheckbox(QPainter& p, const QRectF& box, const CardLook& look) {
  if (look.checkboxPresence <= 0) return;
  p.save();
  p.setOpacity(p.opacity() * std::clamp(look.checkboxPresence, 0.0, 1.0));
  const QPointF c = box.center();
  const qreal grow = 0.6 + 0.4 * std::clamp(look.checkboxPresence, 0.0, 1.0);
  p.translate(c);
  p.scale(grow, grow);
  p.translate(-c);
  const QRectF r = box.adjusted(0.75, 0.75, -0.75, -0.75);
  const QPainterPath shape = kit::roundedRect(r, 6);
  const QColor blue = SystemColor::blue();
  const QColor gray = SystemColor::gray();
  p.fillPath(shape, kit::diagonalGradient(r, look.isSelected ? QList<QColor>{blue, withOpacity(blue, 0.8)}
                                                             : QList<QColor>{withOpacity(gray, 0.3), withOpacity(gray, 0.1)}));
  p.setPen(QPen(look.isSelected ? withOpacity(blue, 0.8) : withOpacity(gray, 0.5), 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
  if (look.isSelected) drawSymbol(p, QStringLiteral("checkmark"), c, kit::symbolSide(12), Qt::white, look.checkmarkScale);
  p.restore();
}

// A radial halo of the file type's colour, a 2-point ring inset 1, and the type's symbol scaled by
// the look's icon scale.
void paintIcon(QPainter& p, const QRectF& icon, const DownloadItem& item, const CardLook& look) {
  const QColor color = typeColor(item.fileType());
  const QPointF c = icon.center();
  p.setPen(Qt::NoPen);
  p.setBrush(kit::radialGradient(c, 20, {withOpacity(color, 0.3), withOpacity(color, 0.1), clear(color)}));
  p.drawEllipse(icon);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QBrush(kit::diagonalGradient(icon, {withOpacity(color, 0.6), withOpacity(color, 0.3)})), 2));
  p.drawEllipse(icon.adjusted(1, 1, -1, -1));
  drawSymbol(p, typeSymbol(item.fileType()), c, kit::symbolSide(14), color, look.iconScale);
}

// The name gets what the line has left after the status badge, the kind badges and their 8-point
// gaps. For example, a line of 300, a badge of 60 and badges of 50 leave 300 − 60 − 8 − 50 − 8 =
// 174.
void paintFileLine(QPainter& p, const QRectF& line, const DownloadItem& item, CardPictures& pictures) {
  const CardFonts& f = CardFonts::get();
  const Status status = item.status();
  const QString statusLabel = statusText(status);
  const qreal statusW = statusBadgeWidth(statusLabel);
  const QList<Tag> badges = kindBadges(item);
  qreal badgesW = 0;
  // The 6-point gap is added from the second badge on, because badgesW is still 0 while the first
  // is measured.
  for (const Tag& b : badges) badgesW += tagWidth(b.text, f.kindBadge, kit::symbolSide(7), 2, 4) + (badgesW > 0 ? 6 : 0);

  const qreal room = line.width() - statusW - 8 - (badges.isEmpty() ? 0 : badgesW + 8);
  const QFontMetricsF nameMetrics(f.name);
  // A crowded line gives a negative room, which becomes 0. The name is then elided down to the
  // ellipsis or nothing.
  const QString name = nameMetrics.elidedText(item.fileName(), Qt::ElideRight, std::max<qreal>(0, room));
  const qreal nameW = std::min(nameMetrics.horizontalAdvance(name), std::max<qreal>(0, room));
  drawText(p, QRectF(line.left(), line.top(), nameW + 1, line.height()), name, f.name, SystemColor::primary());

  // The kind badges follow the name at the same 8-point gap that room reserved, each 6 after the
  // last.
  qreal x = line.left() + nameW + 8;
  for (const Tag& b : badges) {
    const qreal w = tagWidth(b.text, f.kindBadge, kit::symbolSide(7), 2, 4);
    const QRectF r(x, line.center().y() - f.kindBadgeHeight / 2, w, f.kindBadgeHeight);
    drawTag(p, r, b.symbol, b.text,
            {f.kindBadge, 7, static_cast<qreal>(kit::symbolSide(7)), 2, 4, 6, withOpacity(b.color, 0.15),
             withOpacity(b.color, 0.3), b.color, b.color});
    x += w + 6;
  }

  // The status badge: white text on the status colour, with a soft shadow of it.
  const QColor color = statusColor(status);
  // The status badge is anchored to the line's right edge, vertically centred.
  const QRectF badge(line.right() - statusW, line.center().y() - f.statusBadgeHeight / 2, statusW, f.statusBadgeHeight);
  const QPainterPath shape = kit::roundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), 8);
  // The blurred shadow is drawn from the picture cached for this status, 1 point lower.
  pictures.badgeShadow(status).draw(p, shape, withOpacity(color, 0.3), 2, QPointF(0, 1));
  p.fillPath(shape, kit::diagonalGradient(badge, {color, withOpacity(color, 0.8)}));
  p.setPen(QPen(withOpacity(color, 0.6), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
  drawText(p, badge, statusLabel, f.status, Qt::white, Qt::AlignCenter);
}

// Only as many text lines are drawn as the layout made room for, so the second line of a
// downloading torrent appears only when layoutCard gave it a rectangle.
void paintMetadata(QPainter& p, const CardGeometry& g, const DownloadItem& item) {
  const CardFonts& f = CardFonts::get();
  const QList<QList<Tag>> lines = metadataLines(item);
  for (qsizetype i = 0; i < lines.size() && i < g.metadataLines.size(); ++i) {
    const QRectF& line = g.metadataLines[i];
    qreal x = line.left();
    for (const Tag& tag : lines[i]) {
      const qreal w = tagWidth(tag.text, f.metadata, 10, 3, 4);
      if (x + w > line.right() + 0.5) break;  // a narrow card shows what fits
      drawTag(p, QRectF(x, line.top(), w, line.height()), tag.symbol, tag.text,
              {f.metadata, 8, 10, 3, 4, 4, withOpacity(tag.color, 0.1), QColor(Qt::transparent), tag.color,
               SystemColor::secondary()});
      // 8 points between tags. A tag that would cross the right edge by more than half a point
      // ends the line.
      x += w + 8;
    }
  }
}

// The look's pulse scales only the symbol, so the tag's box and text stay still.
void paintIndicator(QPainter& p, const QRectF& r, const CardLook& look) {
  const CardFonts& f = CardFonts::get();
  const QColor red = SystemColor::red();
  TagStyle style{f.indicator, 9, static_cast<qreal>(kit::symbolSide(9)), 4, 6, 6, withOpacity(red, 0.15),
                 withOpacity(red, 0.4), red, red};
  style.symbolScale = look.pulse;
  drawTag(p, r, QStringLiteral("wifi.slash"), noConnectionText(), style);
}

// The speed display's frame and gauge (its readings change with every update: paintSpeedReadings).
void paintSpeedFrame(QPainter& p, const QRectF& r) {
  const QColor blue = SystemColor::blue();
  const QPainterPath shape = kit::roundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8);
  p.fillPath(shape, withOpacity(blue, 0.1));
  p.setPen(QPen(withOpacity(blue, 0.3), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);

  // The 24-point gauge 6 in from the left repeats the gauge and gap that speedDisplayWidth sums.
  const QRectF gauge(r.left() + 6, r.center().y() - 12, 24, 24);
  p.setPen(QPen(withOpacity(blue, 0.6), 2));
  p.drawEllipse(gauge.adjusted(1, 1, -1, -1));
  drawSymbol(p, QStringLiteral("speedometer"), gauge.center(), kit::symbolSide(10), Qt::white);
}

// The speed, the time left and the signal bars.
void paintSpeedReadings(QPainter& p, const QRectF& r, const DownloadItem& item) {
  const CardFonts& f = CardFonts::get();
  const qreal midY = r.center().y();
  const QRectF gauge(r.left() + 6, midY - 12, 24, 24);
  const QString eta = etaText(item.remainingTime());
  const qreal textW = speedTextWidth(eta);
  const qreal speedH = std::ceil(QFontMetricsF(f.speed).height());
  const qreal etaH = std::ceil(QFontMetricsF(f.eta).height());
  // The speed and the estimate are stacked 1 point apart and centred as a pair on the display's
  // middle line.
  const qreal top = midY - (speedH + 1 + etaH) / 2;
  const qreal x = gauge.right() + 6;
  // The speed's box is a fixed 70 wide, the minimum that speedTextWidth returns.
  drawText(p, QRectF(x, top, 70, speedH), speedText(item.instantSpeed()), f.speed, Qt::white);
  drawText(p, QRectF(x, top + speedH + 1, textW, etaH), eta, f.eta, white(0.8));

  const QColor blue = SystemColor::blue();
  const int lit = speedBarCount(item.instantSpeed());
  // The bars start 6 after the text width and are 2 wide at a 3-point pitch, the same sum
  // speedDisplayWidth uses. The first `lit` bars are blue and the rest grey.
  qreal bx = x + textW + 6;
  p.setPen(Qt::NoPen);
  for (int i = 0; i < kSignalBars; ++i) {
    const qreal h = signalBarHeight(i);
    p.setBrush(lit > i ? blue : withOpacity(SystemColor::gray(), 0.3));
    p.drawRoundedRect(QRectF(bx, midY - h / 2, 2, h), 1, 1);
    bx += 3;
  }
}

// Both rectangles come from the block inset by 10 and 4, and the bar sits 6 below the text row.
// These are the same numbers as in progressHeight.
QRectF progressBar(const QRectF& block) {
  const QRectF inner = block.adjusted(10, 4, -10, -4);
  return QRectF(inner.left(), inner.top() + CardFonts::get().progressRowHeight + 6, inner.width(), 6);
}

QRectF progressRow(const QRectF& block) {
  const QRectF inner = block.adjusted(10, 4, -10, -4);
  return QRectF(inner.left(), inner.top(), inner.width(), CardFonts::get().progressRowHeight);
}

// The bar's track.
void paintProgressTrack(QPainter& p, const QRectF& block) {
  const QRectF bar = progressBar(block);
  const QColor gray = SystemColor::gray();
  p.fillPath(kit::roundedRect(bar, 10), kit::verticalGradient(bar, {withOpacity(gray, 0.2), withOpacity(gray, 0.1)}));
}

// The percentage and the sizes.
void paintProgressTexts(QPainter& p, const QRectF& block, const DownloadItem& item, const CardLook& look) {
  const CardFonts& f = CardFonts::get();
  const QRectF row = progressRow(block);
  drawText(p, row, percentText(look.progress), f.percent, SystemColor::primary());
  drawText(p, row, sizeText(item.fileSize(), item.downloadedSize()), f.size, SystemColor::secondary(),
           Qt::AlignRight | Qt::AlignVCenter);
}

// The action bar: the status buttons, outlined in their colour (filled and grown while hovered),
// and the ellipsis of the "more" menu on a faint grey circle at the right.
void paintActionBar(QPainter& p, const QRectF& bar, Status status, const CardLook& look) {
  const CardFonts& f = CardFonts::get();
  const ActionBarGeometry g = layoutActionBar(bar, status);
  const QList<ActionButton> buttons = statusButtons(status);
  const qreal symbol = kit::symbolSide(9);
  for (qsizetype i = 0; i < buttons.size() && i < g.buttons.size(); ++i) {
    const ActionButton& button = buttons[i];
    const QRectF r = g.buttons[i];
    const ActionButtonLook l = actionButtonLook(button.color, i < 2 ? look.actionHover[static_cast<size_t>(i)] : 0.0);
    p.save();
    // A hovered button grows about its own centre. save() and restore() keep the scale from
    // reaching the next button.
    if (l.scale != 1) {
      p.translate(r.center());
      p.scale(l.scale, l.scale);
      p.translate(-r.center());
    }
    const QPainterPath shape = kit::roundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 8);
    if (l.fill.alpha() > 0) p.fillPath(shape, l.fill);
    p.setPen(QPen(l.outline, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    const qreal x = r.left() + 6;
    drawSymbol(p, button.symbol, QPointF(x + symbol / 2, r.center().y()), symbol, button.color);
    const qreal textX = x + symbol + 4;
    drawText(p, QRectF(textX, r.top(), r.right() - textX, r.height()), button.title, f.actionButton, button.color);
    p.restore();
  }
  p.setPen(Qt::NoPen);
  p.setBrush(withOpacity(SystemColor::gray(), 0.1));
  p.drawEllipse(g.menu);
  drawSymbol(p, QStringLiteral("ellipsis.circle"), g.menu.center(), kit::symbolSide(16), SystemColor::secondary());
}

// Every layer scales by the same amount about the card's centre, so layers painted separately line
// up.
void scaleAboutCentre(QPainter& painter, const CardGeometry& g, const CardLook& look) {
  if (look.scale == 1) return;
  const QPointF c = g.card.center();
  painter.translate(c);
  painter.scale(look.scale, look.scale);
  painter.translate(-c);
}

}  // namespace

// ---- Pictures ---------------------------------------------------------------------------------

QPointF CardPictures::backgroundOrigin(bool hovered) {
  const int margin = 2 * shadowRadius(hovered);
  return QPointF(-margin, -margin);
}

const QPixmap& CardPictures::background(QSizeF size, bool hovered, qreal dpr) {
  // Keyed by size, hover and scale at two decimals. Past 64 entries the whole map is cleared.
  const QString key = QString::asprintf("%.2fx%.2f|%d|%.2f", size.width(), size.height(), hovered ? 1 : 0, dpr);
  auto it = backgrounds_.find(key);
  if (it != backgrounds_.end()) return *it;
  if (backgrounds_.size() > 64) backgrounds_.clear();

  const int radius = shadowRadius(hovered);
  const int margin = 2 * radius;
  // A margin on every side, plus 4 below for the offset. For example, 500 × 120 not hovered
  // becomes 524 × 148 points.
  const QSizeF full = size + QSizeF(2 * margin, 2 * margin + kShadowOffset.y());
  // The extra pixel each way absorbs rounding when the size is multiplied by the scale.
  QImage shadow((full * dpr).toSize() + QSize(1, 1), QImage::Format_ARGB32);
  shadow.fill(Qt::transparent);
  const QRectF card(QPointF(margin, margin), size);
  const QPainterPath shape = kit::roundedRect(card, kRadius);
  {
    QPainter p(&shadow);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(dpr, dpr);
    p.fillPath(shape.translated(kShadowOffset), Qt::black);
  }
  // The blur radius is converted to device pixels, because the image is in device pixels.
  kit::blurAlpha(shadow, static_cast<int>(std::lround(radius * dpr)));

  QImage image(shadow.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The shadow is laid in at 15%, then the card's shape is cleared so the translucent fill over
    // it is not darkened.
    p.setOpacity(0.15);
    p.drawImage(0, 0, shadow);
    p.setOpacity(1);
    p.scale(dpr, dpr);
    // The layers are translucent: the shadow shows only around them.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillPath(shape, Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // A material fill and the window background at 40% make the card's glass.
    p.fillPath(shape, Material::ultraThin());
    p.fillPath(shape, withOpacity(SystemColor::windowBackground(), 0.4));
    const QRectF edge = card.adjusted(0.25, 0.25, -0.25, -0.25);
    // A half-point edge that fades from top left to bottom right, brighter while hovered.
    p.setPen(QPen(QBrush(kit::diagonalGradient(edge, {white(hovered ? 0.3 : 0.15), white(0.05)})), 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(kit::roundedRect(edge, kRadius - 0.25));
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(dpr);
  // insert returns the new entry, so the reference stays in the cache until the map is next
  // cleared.
  return *backgrounds_.insert(key, pixmap);
}

// A 1-point rounded outline. When the painter only moves by whole pixels, the stroke is drawn once
// into an image and then copied, so repeated frames give identical pixels. Otherwise it is drawn
// directly.
void CardPictures::strokeRoundedRect(QPainter& painter, const QRectF& line, qreal radius, const QColor& color) {
  const auto stroke = [&](QPainter& p) {
    p.save();
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(kit::roundedRect(line, radius));
    p.restore();
  };
  const QTransform device = painter.deviceTransform();
  const QTransform& world = painter.worldTransform();
  // Where the painter's own coordinates start in the device (the widget's place in the window).
  const QPointF origin(device.dx() - world.dx(), device.dy() - world.dy());
  // Only where the painter moves whole pixels does a kept stroke give the same pixels.
  if (device.type() > QTransform::TxTranslate || origin != QPointF(std::round(origin.x()), std::round(origin.y()))) {
    stroke(painter);
    return;
  }
  const QPointF at = line.topLeft() + QPointF(device.dx(), device.dy());  // in the device's pixels
  // The device position is split into a whole pixel and the fraction within it. Strokes with the
  // same fraction rasterise identically.
  const QPoint pixel(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
  const QPointF within = at - QPointF(pixel);
  constexpr int kRoom = 2;  // for the line's half width and its antialiasing
  // The key holds the size, the fraction, the radius and the colour, but not the whole-pixel
  // position, so a moved bar reuses its image.
  const QString key = QString::asprintf("%.4fx%.4f|%.4f,%.4f|%.2f|%08x", line.width(), line.height(), within.x(),
                                        within.y(), radius, color.rgba());
  auto it = strokes_.find(key);
  if (it == strokes_.end()) {
    // At 32 entries the whole map is cleared before the new stroke is added.
    if (strokes_.size() >= 32) strokes_.clear();
    const QSize size(static_cast<int>(std::ceil(within.x() + line.width())) + 2 * kRoom,
                     static_cast<int>(std::ceil(within.y() + line.height())) + 2 * kRoom);
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // The line's top left falls at the fraction plus a 2-pixel margin, so the antialiased edge is
    // not cut off.
    p.translate(within + QPointF(kRoom, kRoom) - line.topLeft());
    stroke(p);
    p.end();
    it = strokes_.insert(key, picture);
  }
  painter.save();
  // With the transform reset, coordinates are the device's minus the origin, so the image is drawn
  // at the whole pixel less the margin and the origin.
  painter.resetTransform();
  painter.drawImage(pixel - QPoint(kRoom, kRoom) - origin.toPoint(), *it);
  painter.restore();
}

// Clears all three caches. Later drawing rebuilds each picture when it is next needed.
void CardPictures::clear() {
  backgrounds_.clear();
  strokes_.clear();
  badgeShadows_.clear();
}

// ---- The card ---------------------------------------------------------------------------------

bool sameBody(const CardLook& a, const CardLook& b) {
  // Compares the look fields that the body's drawing and layout read. progress, displayProgress
  // and opacity are read only by the other layers or by paintCard, and are not compared.
  return a.isHovered == b.isHovered && a.scale == b.scale && a.glowIntensity == b.glowIntensity &&
         a.isSelected == b.isSelected && a.showsCheckbox == b.showsCheckbox &&
         a.checkboxPresence == b.checkboxPresence && a.checkmarkScale == b.checkmarkScale &&
         a.iconScale == b.iconScale && a.pulse == b.pulse && a.isConnected == b.isConnected &&
         a.actionHover == b.actionHover;
}

QString bodySignature(const DownloadItem& item) {
  // Status, file type, name and each kind badge decide the body's content, so an equal text means
  // the same content.
  QString signature = QString::number(static_cast<int>(item.status())) + QLatin1Char('|') +
                      QString::number(static_cast<int>(item.fileType())) + QLatin1Char('|') + item.fileName();
  for (const Tag& badge : kindBadges(item)) signature += QLatin1Char('|') + badge.symbol + badge.text;
  return signature;
}

// Draws the background, the glow and selection outlines, then each part whose rectangle is not
// null, then the action bar. Later parts draw over earlier ones.
void paintCardBody(QPainter& painter, const CardGeometry& g, const DownloadItem& item, const CardLook& look,
                   CardPictures& pictures) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, look.scale != 1);
  scaleAboutCentre(painter, g, look);

  // A painter without a device renders the background at scale 1.
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  painter.drawPixmap(g.card.topLeft() + CardPictures::backgroundOrigin(look.isHovered),
                     pictures.background(g.card.size(), look.isHovered, dpr));
  painter.setBrush(Qt::NoBrush);
  // The glow's outline opacity is 0.4 times the intensity, in the file type's colour.
  if (look.glowIntensity > 0) {
    painter.setPen(QPen(withOpacity(typeColor(item.fileType()), look.glowIntensity * 0.4), 1.5));
    painter.drawPath(kit::roundedRect(g.card.adjusted(0.75, 0.75, -0.75, -0.75), kRadius));
  }
  if (look.isSelected) {
    // The selection outline is 2 wide and inset 1, so it covers the glow's 1.5-wide line.
    painter.setPen(QPen(SystemColor::accent(), 2));
    painter.drawPath(kit::roundedRect(g.card.adjusted(1, 1, -1, -1), kRadius));
  }

  if (!g.checkbox.isNull()) paintCheckbox(painter, g.checkbox, look);
  paintIcon(painter, g.icon, item, look);
  paintFileLine(painter, g.fileLine, item, pictures);
  if (!g.indicator.isNull()) paintIndicator(painter, g.indicator, look);
  if (!g.speed.isNull()) paintSpeedFrame(painter, g.speed);
  if (!g.progress.isNull()) paintProgressTrack(painter, g.progress);
  paintActionBar(painter, g.actions, item.status(), look);
  painter.restore();
}

void paintCardReadings(QPainter& painter, const CardGeometry& g, const DownloadItem& item, const CardLook& look,
                       ReadingsPart part) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, look.scale != 1);
  scaleAboutCentre(painter, g, look);
  switch (part) {
    case ReadingsPart::metadata: paintMetadata(painter, g, item); break;
    case ReadingsPart::speed:
      if (!g.speed.isNull()) paintSpeedReadings(painter, g.speed, item);
      break;
    case ReadingsPart::progress:
      if (!g.progress.isNull()) paintProgressTexts(painter, g.progress, item, look);
      break;
  }
  painter.restore();
}

void paintCardReadings(QPainter& painter, const CardGeometry& g, const DownloadItem& item, const CardLook& look) {
  // Draws the parts in the order kReadingsParts lists them.
  for (ReadingsPart part : kReadingsParts) paintCardReadings(painter, g, item, look, part);
}

QString readingsText(const DownloadItem& item, const CardLook& look, ReadingsPart part) {
  // The scale leads the text, because a change of scale moves every reading even when their values
  // stay equal.
  QString text = QString::number(look.scale);
  switch (part) {
    case ReadingsPart::metadata:
      for (const QList<Tag>& line : metadataLines(item)) {
        for (const Tag& tag : line) text += QLatin1Char('|') + tag.symbol + tag.text + tag.color.name();
      }
      break;
    case ReadingsPart::speed:
      text += QLatin1Char('|') + speedText(item.instantSpeed()) + QLatin1Char('|') + etaText(item.remainingTime()) +
              QLatin1Char('|') + QString::number(speedBarCount(item.instantSpeed()));
      break;
    case ReadingsPart::progress:
      text += QLatin1Char('|') + percentText(look.progress) + QLatin1Char('|') +
              sizeText(item.fileSize(), item.downloadedSize());
      break;
  }
  return text;
}

QRegion readingsRegion(const CardGeometry& g, ReadingsPart part) {
  // Aligned rectangles cover the fractional edges. The speed part covers the whole display, while
  // the progress part covers only the text row above the bar.
  QRegion region;
  switch (part) {
    case ReadingsPart::metadata:
      for (const QRectF& line : g.metadataLines) region += line.toAlignedRect();
      break;
    case ReadingsPart::speed:
      if (!g.speed.isNull()) region += g.speed.toAlignedRect();
      break;
    case ReadingsPart::progress:
      if (!g.progress.isNull()) region += progressRow(g.progress).toAlignedRect();
      break;
  }
  return region;
}

QRegion readingsRegion(const CardGeometry& g) {
  QRegion region;
  for (ReadingsPart part : kReadingsParts) region += readingsRegion(g, part);
  return region;
}

QRect progressFillRect(const CardGeometry& g) {
  // The bar with room for the dot's glow (8 around the dot, which sits on the bar's middle line).
  return g.progress.isNull() ? QRect() : progressBar(g.progress).toAlignedRect().adjusted(-10, -6, 10, 6);
}

// Draws nothing without a progress block. The fill's width follows displayProgress, while its
// colour and the dot follow progress.
void paintProgressFill(QPainter& painter, const CardGeometry& g, const CardLook& look, CardPictures& pictures) {
  if (g.progress.isNull()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  scaleAboutCentre(painter, g, look);
  const QRectF bar = progressBar(g.progress);
  const QColor color = progressColor(look.progress);
  const qreal fillW = bar.width() * fillFraction(look.displayProgress);
  if (fillW > 0) {
    const QRectF fill(bar.left(), bar.top(), fillW, bar.height());
    painter.fillPath(kit::roundedRect(fill, 10), kit::linearGradient(fill.topLeft(), fill.topRight(),
                                                                     {color, withOpacity(color, 0.8), withOpacity(color, 0.6)}));
    // The light band lies 100 points left of the fill's centre and shows only over the fill.
    const QRectF band(fill.center().x() - 100 - 10, fill.top(), 20, fill.height());
    // The band's left edge is the fill's centre minus 110, so it overlaps the fill only when the
    // fill is wider than 180. For example, a fill 300 wide from 0 puts the band at 40–60.
    if (band.intersects(fill)) {
      painter.save();
      painter.setClipPath(kit::roundedRect(fill, 8));
      painter.fillPath(kit::roundedRect(band, 10),
                       kit::linearGradient(band.topLeft(), band.topRight(), {white(0), white(0.3), white(0)}));
      painter.restore();
    }
  }
  // The bar's outline goes through the pixel-aligned stroke cache and is drawn over the fill.
  pictures.strokeRoundedRect(painter, bar.adjusted(0.5, 0.5, -0.5, -0.5), 10, withOpacity(SystemColor::gray(), 0.3));
  if (showsProgressDot(look.progress)) {
    // The dot sits at the fill's right end on the bar's middle line, with an 8-point glow and a
    // 5-point core.
    const QPointF c(bar.left() + fillW, bar.center().y());
    kit::drawGlow(painter, c, 8, withOpacity(color, 0.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::radialGradient(c, 5, {color, withOpacity(color, 0.8), clear(color)}));
    painter.drawEllipse(c, 5, 5);
  }
  painter.restore();
}

void paintCard(QPainter& painter, const QRectF& rowRect, const DownloadItem& item, const CardLook& look,
               CardPictures& pictures) {
  const CardGeometry g = layoutCard(rowRect, item, look.showsCheckbox, look.isConnected);
  painter.save();
  // The look's opacity multiplies the painter's own opacity. A negative value counts as 0, and 1
  // or more leaves it unchanged.
  if (look.opacity < 1) painter.setOpacity(painter.opacity() * std::max(0.0, look.opacity));
  paintCardBody(painter, g, item, look, pictures);
  paintCardReadings(painter, g, item, look);
  paintProgressFill(painter, g, look, pictures);
  painter.restore();
}

}  // namespace ui::card
