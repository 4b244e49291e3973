/*
 * Measures the card's fonts once. From them it derives the height of each section and the
 * rectangle of every part of the header, the progress block and the action bar. cardHeight and
 * layoutCard both build on headerHeight, progressHeight and kActionBarHeight, so the height a row
 * reports equals the sum of the sections laid out in it. showsSpeedDisplay, showsProgressBlock and
 * showsConnectionIndicator decide which parts get a rectangle. Two caches live in function
 * statics: a table of heights for each status, kind and connection, and a map of estimate widths.
 */
#include "ui/main/card/CardLayout.h"

#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/main/card/CardTexts.h"

#include <QFontMetricsF>
#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>

namespace ui::card {
namespace {

using Status = model::DownloadItem::Status;

// Paddings and gaps in points. The painter writes the progress block's 10, 4, 6 and 6 and the
// gauge's 24 as literals, so they must change together with these.
constexpr qreal kHeaderPaddingX = 10;
constexpr qreal kHeaderPaddingY = 8;
constexpr qreal kHeaderSpacing = 8;
constexpr qreal kColumnSpacing = 3;
constexpr qreal kSpeedGauge = 24;
constexpr qreal kSpeedTextWidth = 70;
constexpr qreal kProgressPaddingX = 10;
constexpr qreal kProgressPaddingY = 4;
constexpr qreal kProgressSpacing = 6;
constexpr qreal kBarHeight = 6;

// Rounded up, so every height is a whole number of points and the sums do not drift.
qreal lineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).height()); }

// A downloading torrent shows two metadata lines. Every other record shows one.
int metadataLineCount(Status status, bool isTorrent) { return isTorrent && status == Status::downloading ? 2 : 1; }

// The column is the file line, then each metadata line after a 3-point gap, then the indicator
// after one more gap when it is shown. For example, two lines give fileLine + 3 + 2 × metadata +
// 3.
qreal columnHeight(Status status, bool isTorrent, bool isConnected) {
  const CardFonts& f = CardFonts::get();
  const int lines = metadataLineCount(status, isTorrent);
  qreal h = f.fileLineHeight + kColumnSpacing + lines * f.metadataHeight + (lines - 1) * kColumnSpacing;
  if (showsConnectionIndicator(status, isConnected)) h += kColumnSpacing + f.indicatorHeight;
  return h;
}

// The header's content is the tallest of the 32-point icon, the column and, when shown, the speed
// display, with 8 points above and below.
qreal headerHeight(Status status, bool isTorrent, bool isConnected) {
  qreal content = std::max(kIconSide, columnHeight(status, isTorrent, isConnected));
  if (showsSpeedDisplay(status)) content = std::max(content, CardFonts::get().speedDisplayHeight);
  return content + 2 * kHeaderPaddingY;
}

// The progress block is 4 above, the percent and size row, a 6-point gap, the 6-point bar and 4
// below.
qreal progressHeight() {
  return kProgressPaddingY + CardFonts::get().progressRowHeight + kProgressSpacing + kBarHeight + kProgressPaddingY;
}

}  // namespace

// Built on the first call and kept for the program's life, so a later change of the system font is
// not measured again.
const CardFonts& CardFonts::get() {
  static const CardFonts fonts = [] {
    CardFonts f;
    f.name = kit::systemFont(12, QFont::DemiBold);
    f.kindBadge = kit::systemFont(8, QFont::Medium);
    f.status = kit::systemFont(9, QFont::DemiBold);
    f.metadata = kit::systemFont(9, QFont::Medium);
    f.indicator = kit::systemFont(9, QFont::DemiBold);
    f.speed = kit::systemFont(10, QFont::Bold);
    f.eta = kit::systemFont(8, QFont::Medium);
    f.percent = kit::systemFont(11, QFont::Bold);
    f.size = kit::systemFont(9, QFont::Medium, kit::FontDesign::monospaced);
    f.actionButton = kit::systemFont(9, QFont::Medium);
    f.nameHeight = lineHeight(f.name);
    // A badge holds a symbol beside its text. Its height is the taller of the two plus 2.
    f.kindBadgeHeight = std::max<qreal>(lineHeight(f.kindBadge), kit::symbolSide(7)) + 2;
    f.statusBadgeHeight = lineHeight(f.status) + 4;
    // The file line is as tall as the tallest of the name, the kind badge and the status badge.
    f.fileLineHeight = std::max({f.nameHeight, f.kindBadgeHeight, f.statusBadgeHeight});
    f.metadataHeight = std::max<qreal>(lineHeight(f.metadata), kit::symbolSide(8)) + 2;
    f.indicatorHeight = std::max<qreal>(lineHeight(f.indicator), kit::symbolSide(9)) + 6;
    // The speed display fits the 24-point gauge or its two text lines stacked 1 point apart,
    // whichever is taller, plus 6.
    f.speedDisplayHeight = std::max(kSpeedGauge, lineHeight(f.speed) + 1 + lineHeight(f.eta)) + 6;
    f.progressRowHeight = std::max(lineHeight(f.percent), lineHeight(f.size));
    return f;
  }();
  return fonts;
}

// The result depends only on the status, the torrent flag and the connection. Every other property
// of the record leaves the height unchanged.
qreal cardHeight(const model::DownloadItem& item, bool isConnected) {
  // The height depends on the status, the kind and the connection alone: worked out once for
  // every combination (the list asks for every row's height when it lays out).
  static const auto heights = [] {
    // 7 statuses × torrent × connected gives 28 entries at index (s × 2 + torrent) × 2 +
    // connected. For example, status 3 for a torrent that is not connected is (3 × 2 + 1) × 2 + 0
    // = 14.
    std::array<qreal, 7 * 2 * 2> t{};
    for (int s = 0; s < 7; ++s) {
      for (int torrent = 0; torrent < 2; ++torrent) {
        for (int connected = 0; connected < 2; ++connected) {
          const auto status = static_cast<Status>(s);
          qreal h = headerHeight(status, torrent, connected) + kActionBarHeight;
          if (showsProgressBlock(status)) h += progressHeight();
          t[static_cast<size_t>((s * 2 + torrent) * 2 + connected)] = h;
        }
      }
    }
    return t;
  }();
  // A status value outside 0–6 is clamped to the nearest end of the table instead of reading past
  // it.
  const int s = std::clamp(static_cast<int>(item.status()), 0, 6);
  return heights[static_cast<size_t>((s * 2 + (item.isTorrent() ? 1 : 0)) * 2 + (isConnected ? 1 : 0))];
}

// The inset is taken off before the width is clamped into [400, 600]. A row of 300 gives a
// 400-wide card centred on the row, so it overhangs both sides by 50.
QRectF cardRect(const QRectF& rowRect, qreal height) {
  const qreal width = std::clamp(rowRect.width() - 2 * kRowInset, kMinWidth, kMaxWidth);
  return QRectF(rowRect.center().x() - width / 2, rowRect.top() + kRowInset, width, height);
}

// 6 points of padding on each side of the measured text.
qreal statusBadgeWidth(const QString& text) {
  return 6 + QFontMetricsF(CardFonts::get().status).horizontalAdvance(text) + 6;
}

// Padding, symbol frame, gap, text and padding. The painter places a tag's symbol and text with
// the same terms, so the text ends exactly one padding before the tag's right side.
qreal tagWidth(const QString& text, const QFont& font, qreal symbolFrame, qreal spacing, qreal padding) {
  return padding + symbolFrame + spacing + QFontMetricsF(font).horizontalAdvance(text) + padding;
}

// The ascending estimate widths are kept under their text, and the metrics object is built once.
qreal speedTextWidth(const QString& eta) {
  static const QFontMetricsF metrics(CardFonts::get().eta);
  // A card is laid out and drawn several times for each update of its record: the width of its
  // estimate is measured once (measuring shapes the text).
  static QHash<QString, qreal> widths;
  auto it = widths.constFind(eta);
  if (it == widths.cend()) {
    // At 256 entries the whole map is cleared instead of evicting entries, and later estimates are
    // measured again.
    if (widths.size() >= 256) widths.clear();
    it = widths.insert(eta, metrics.horizontalAdvance(eta));
  }
  // The width is never below 70, the width the painter gives the speed text above the estimate.
  return std::max(kSpeedTextWidth, *it);
}

// The signal bars are each 2 wide with 1 between. For example, 4 bars give 11. Four 6-point gaps
// lie around the gauge, the texts and the bars.
qreal speedDisplayWidth(const QString& eta) {
  const qreal bars = kSignalBars * 2 + (kSignalBars - 1) * 1;
  return 6 + kSpeedGauge + 6 + speedTextWidth(eta) + 6 + bars + 6;
}

// Goes left to right for the checkbox and icon, and right to left for the speed display. The
// column takes what remains between them. The sections below the header follow from the header's
// bottom.
CardGeometry layoutCard(const QRectF& rowRect, const model::DownloadItem& item, bool showsCheckbox, bool isConnected) {
  const CardFonts& f = CardFonts::get();
  CardGeometry g;
  g.card = cardRect(rowRect, cardHeight(item, isConnected));
  // Uses the same headerHeight that cardHeight summed, so the sections below line up with the
  // card's height.
  g.header = QRectF(g.card.left(), g.card.top(), g.card.width(), headerHeight(item.status(), item.isTorrent(), isConnected));
  const QRectF content = g.header.adjusted(kHeaderPaddingX, kHeaderPaddingY, -kHeaderPaddingX, -kHeaderPaddingY);
  const qreal midY = content.center().y();

  qreal x = content.left();
  if (showsCheckbox) {
    g.checkbox = QRectF(x, midY - kCheckboxSide / 2, kCheckboxSide, kCheckboxSide);
    x += kCheckboxSide + kHeaderSpacing;
  }
  g.icon = QRectF(x, midY - kIconSide / 2, kIconSide, kIconSide);
  x += kIconSide + kHeaderSpacing;

  qreal right = content.right();
  // The speed display is anchored to the right edge, and the column's right end moves left by its
  // width plus an 8-point gap.
  if (showsSpeedDisplay(item.status())) {
    const qreal w = speedDisplayWidth(etaText(item.remainingTime()));
    g.speed = QRectF(right - w, midY - f.speedDisplayHeight / 2, w, f.speedDisplayHeight);
    right = g.speed.left() - kHeaderSpacing;
  }
  const qreal columnH = columnHeight(item.status(), item.isTorrent(), isConnected);
  // In a crowded header the column shrinks to zero width instead of reversing.
  g.column = QRectF(x, midY - columnH / 2, std::max<qreal>(0, right - x), columnH);
  qreal y = g.column.top();
  g.fileLine = QRectF(g.column.left(), y, g.column.width(), f.fileLineHeight);
  y += f.fileLineHeight;
  // Each metadata line follows a 3-point gap, matching the count that columnHeight used.
  for (int i = 0; i < metadataLineCount(item.status(), item.isTorrent()); ++i) {
    y += kColumnSpacing;
    g.metadataLines.append(QRectF(g.column.left(), y, g.column.width(), f.metadataHeight));
    y += f.metadataHeight;
  }
  if (showsConnectionIndicator(item.status(), isConnected)) {
    y += kColumnSpacing;
    // The arguments match the painter's indicator style (frame symbolSide(9), gap 4, padding 6),
    // so the drawn tag fills this rectangle.
    const qreal w = tagWidth(noConnectionText(), f.indicator, kit::symbolSide(9), 4, 6);
    g.indicator = QRectF(g.column.left(), y, w, f.indicatorHeight);
  }

  // The progress block, when shown, and then the action bar follow the header's bottom. Without
  // progress, the bar sits directly under the header.
  y = g.header.bottom();
  if (showsProgressBlock(item.status())) {
    g.progress = QRectF(g.card.left(), y, g.card.width(), progressHeight());
    y = g.progress.bottom();
  }
  g.actions = QRectF(g.card.left(), y, g.card.width(), kActionBarHeight);
  return g;
}

}  // namespace ui::card
