/*
 * Paints the parts of the torrent files sheet: a check box with an optional label, an info card
 * with name, counts and health, a disk-space panel, a warning line and a files table. The table
 * stacks a header with a select-all box, a fixed-height scrolling list of rows and a footer with
 * Select All and Select None. None of these widgets changes the selection itself. Rows emit
 * toggleRequested with a file id and the table emits selectAllRequested with the wanted state, and
 * the caller then feeds the new state back through setFiles. Shared helpers draw elided
 * single-line text and sized symbols, and fileTypeLook maps a file name's extension to a symbol, a
 * colour and a description.
 */
#include "ui/torrent/TorrentSheetParts.h"

#include "torrent/TorrentFilesSheet.h"
#include "ui/kit/Colors.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ScrollBars.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace ui::torrent {
namespace {

using Manager = manager::DownloadManagerViewModel;

// Every part formats sizes with the view model's static formatter, so figures read the same across
// the sheet.
QString formatBytes(qint64 bytes) { return Manager::formatBytes(bytes); }

// Text drawn as it stands (never markup), in one line, cut in the middle when it does not fit.
void drawLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, Qt::TextElideMode elide = Qt::ElideRight) {
  painter.setFont(font);
  painter.setPen(color);
  const QFontMetricsF metrics(font);
  // Elision is measured against the rect's width, so text narrower than the rect is drawn whole;
  // the elide mode comes from the caller and defaults to cutting at the right.
  painter.drawText(rect, int(align) | Qt::TextSingleLine, metrics.elidedText(text, elide, rect.width()));
}

qreal textWidth(const QString& text, const QFont& font) { return QFontMetricsF(font).horizontalAdvance(text); }

// A symbol at a text size, drawn from the leading edge at `x`, centred on `centreY`; gives its width.
qreal drawSymbolAt(QPainter& painter, const QString& name, qreal points, qreal x, qreal centreY,
                   const QColor& color) {
  // The symbol's box is square, with its side derived from the point size, and its top is placed
  // half a side above centreY so it centres vertically.
  const qreal side = kit::symbolSide(points);
  kit::drawSymbol(painter, name, QRectF(x, centreY - side / 2, side, side), color);
  return side;
}

QFont warningFont() { return kit::systemFont(12); }

// The sheet's warning: an orange triangle and an orange line of text, within `line`.
void drawWarning(QPainter& painter, const QRectF& line, const QString& text) {
  const qreal symbol = drawSymbolAt(painter, QStringLiteral("exclamationmark.triangle.fill"), 12, line.left(),
                                    line.center().y(), SystemColor::orange());
  // The text starts 6 points after the symbol and takes the rest of the line's width.
  const qreal x = line.left() + symbol + 6;
  drawLine(painter, QRectF(x, line.top(), line.right() - x, line.height()), text, warningFont(), SystemColor::orange());
}

// A rounded rectangle with only its top or its bottom corners rounded.
QPainterPath halfRounded(const QRectF& rect, qreal radius, bool top) {
  QPainterPath path;
  // With winding fill, the rounded rect and the square overlap as a union rather than cancelling,
  // and simplified() merges them into one outline.
  path.setFillRule(Qt::WindingFill);
  path.addPath(kit::roundedRect(rect, radius));
  // For top, a strip one radius tall covers the bottom corners and squares them off, leaving only
  // the top corners rounded; otherwise the strip covers the top corners instead.
  const QRectF square = top ? QRectF(rect.left(), rect.bottom() - radius, rect.width(), radius)
                            : QRectF(rect.left(), rect.top(), rect.width(), radius);
  path.addRect(square);
  return path.simplified();
}

struct Extensions {
  QStringList names;
  QString value;
};

// The first row that lists the extension wins, so row order decides ties. The match is
// case-sensitive, so callers pass a lowercased extension, and an empty extension matches no row.
QString lookUp(const QList<Extensions>& table, const QString& extension, const QString& otherwise) {
  for (const Extensions& row : table) {
    if (row.names.contains(extension)) return row.value;
  }
  return otherwise;
}

const QStringList kVideo{"mp4", "avi", "mkv", "mov", "wmv"};
const QStringList kAudio{"mp3", "wav", "flac", "aac"};
const QStringList kImage{"jpg", "jpeg", "png", "gif", "bmp"};
const QStringList kArchive{"zip", "rar", "7z", "tar", "gz"};
const QStringList kProgram{"exe", "dmg", "pkg", "app"};

// Checked in order: video, audio, image, pdf, archive, program; any other extension, including an
// empty one, gets the secondary colour. These lists are shorter than the description table, so
// "clip.webm" reads "Video File" but in the secondary colour.
QColor typeColor(const QString& extension) {
  if (kVideo.contains(extension)) return SystemColor::purple();
  if (kAudio.contains(extension)) return SystemColor::pink();
  if (kImage.contains(extension)) return SystemColor::green();
  if (extension == QLatin1String("pdf")) return SystemColor::red();
  if (kArchive.contains(extension)) return SystemColor::orange();
  if (kProgram.contains(extension)) return SystemColor::blue();
  return SystemColor::secondary();
}

}  // namespace

FileTypeLook fileTypeLook(const QString& name) {
  // Only the part after the last slash counts, so a dot in a folder name is never taken for an
  // extension; "a.b/readme" has no extension.
  const QString fileName = name.section(QLatin1Char('/'), -1);
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  // Only the text after the last dot counts, lowercased: "Backup.TAR.GZ" gives "gz" (Archive),
  // ".hidden" gives "hidden", and "name." gives an empty extension.
  const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
  // Built once on first call and shared by every later call.
  static const QList<Extensions> symbols{
      {kVideo, QStringLiteral("play.rectangle.fill")}, {kAudio, QStringLiteral("music.note")},
      {kImage, QStringLiteral("photo")},               {{"pdf"}, QStringLiteral("doc.text.fill")},
      {kArchive, QStringLiteral("archivebox.fill")},  {kProgram, QStringLiteral("app")},
      {{"txt", "doc", "docx"}, QStringLiteral("doc.text")},
  };
  static const QList<Extensions> descriptions{
      {{"mp4", "avi", "mkv", "mov", "wmv", "flv", "webm"}, QStringLiteral("Video File")},
      {{"mp3", "wav", "flac", "aac", "m4a", "ogg"}, QStringLiteral("Audio File")},
      {{"jpg", "jpeg", "png", "gif", "bmp", "svg", "webp"}, QStringLiteral("Image File")},
      {{"pdf"}, QStringLiteral("PDF Document")},
      {{"doc", "docx"}, QStringLiteral("Word Document")},
      {{"xls", "xlsx"}, QStringLiteral("Excel Spreadsheet")},
      {{"ppt", "pptx"}, QStringLiteral("PowerPoint")},
      {{"txt"}, QStringLiteral("Text File")},
      {kArchive, QStringLiteral("Archive")},
      {{"exe"}, QStringLiteral("Windows Executable")},
      {{"dmg"}, QStringLiteral("macOS Disk Image")},
      {{"pkg"}, QStringLiteral("Package File")},
      {{"app"}, QStringLiteral("Application")},
      {{"iso"}, QStringLiteral("Disk Image")},
      {{"srt", "sub", "ass"}, QStringLiteral("Subtitle File")},
  };
  // Unlisted extensions get a generated description: "xyz" gives "XYZ File"; no extension gives
  // "File".
  const QString other = extension.isEmpty() ? QStringLiteral("File") : extension.toUpper() + QStringLiteral(" File");
  // The symbol falls back to "doc" and the colour falls back separately, so "report.xlsx" gets the
  // "doc" symbol and the secondary colour with the description "Excel Spreadsheet".
  return {lookUp(symbols, extension, QStringLiteral("doc")), typeColor(extension),
          lookUp(descriptions, extension, other)};
}

int sharePercent(qint64 size, qint64 total) {
  // A total of zero or below gives 0 instead of dividing by it.
  if (total < 1) return 0;
  // The quotient first, then the percent: 29 of 100 gives 28.
  return static_cast<int>(std::trunc(static_cast<double>(size) / static_cast<double>(total) * 100.0));
}

// ---- CheckToggle -------------------------------------------------------------------------------

namespace {
constexpr qreal kBoxPoints = 16;  // the box at the medium scale next to text of 13 points
// The gap between the box, the optional symbol and the text.
constexpr qreal kLabelSpacing = 6;
}  // namespace

CheckToggle::CheckToggle(QWidget* parent) : QAbstractButton(parent) {
  // Checkable, so a click flips the checked state; with no focus policy it never takes keyboard
  // focus from the sheet.
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  // Repaints on every change of state, including ones made in code through setChecked.
  connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
}

void CheckToggle::setLabel(const QString& symbol, const QColor& symbolColor, qreal symbolPoints, const QString& text,
                           const QFont& font, const QColor& textColor) {
  symbol_ = symbol;
  symbolColor_ = symbolColor;
  symbolPoints_ = symbolPoints;
  text_ = text;
  font_ = font;
  textColor_ = textColor;
  setAccessibleName(text);
  // The size hint depends on the label, so the layout is asked to query it again.
  updateGeometry();
  update();
}

void CheckToggle::setBoxScale(qreal scale) {
  boxScale_ = scale;
  updateGeometry();
  update();
}

QRectF CheckToggle::boxRect() const {
  // The box sits at the left edge, scaled by boxScale_ and centred vertically in whatever height
  // the widget has.
  const qreal side = kit::symbolSide(kBoxPoints) * boxScale_;
  return QRectF(0, (height() - side) / 2, side, side);
}

QSize CheckToggle::sizeHint() const {
  const qreal box = kit::symbolSide(kBoxPoints) * boxScale_;
  qreal width = box;
  qreal height = box;
  // Without text the hint is just the box. With text it adds spacing, then the symbol and another
  // spacing if there is a symbol, then the text width, and the height grows to at least one line
  // of the font.
  if (!text_.isEmpty()) {
    width += kLabelSpacing;
    if (!symbol_.isEmpty()) width += kit::symbolSide(symbolPoints_) + kLabelSpacing;
    width += textWidth(text_, font_);
    height = std::max(height, QFontMetricsF(font_).height());
  }
  // Rounded up so a fractional width never clips the last glyph.
  return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

// Only the box reacts to the mouse; a press on the symbol or the text does not toggle.
bool CheckToggle::hitButton(const QPoint& pos) const { return boxRect().contains(pos); }

void CheckToggle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A disabled toggle dims only its box; the opacity is reset before the label, so the label stays
  // at full strength.
  if (!isEnabled()) painter.setOpacity(0.4);
  const QRectF box = boxRect();
  if (isChecked()) {
    kit::drawSymbol(painter, QStringLiteral("checkmark.square.fill"), box, SystemColor::accent());
  } else {
    kit::drawSymbol(painter, QStringLiteral("square"), box, SystemColor::secondary());
  }
  if (text_.isEmpty()) return;
  painter.setOpacity(1.0);
  qreal x = box.right() + kLabelSpacing;
  // The symbol is centred on the widget's middle and followed by one more spacing before the text.
  if (!symbol_.isEmpty()) x += drawSymbolAt(painter, symbol_, symbolPoints_, x, height() / 2.0, symbolColor_) + kLabelSpacing;
  drawLine(painter, QRectF(x, 0, width() - x, height()), text_, font_, textColor_);
}

// ---- TorrentInfoCard ---------------------------------------------------------------------------

namespace {
constexpr qreal kCardPadding = 16;
constexpr qreal kIconSide = 54;
constexpr qreal kItemSide = 28;

struct HealthLook {
  QString label;
  QColor color;
  QString symbol;
};

// Passes the sheet's health label and symbol through unchanged and maps its colour level to a
// system colour.
HealthLook healthLook(qint64 peers, qint64 seeds) {
  using Sheet = ::torrent::TorrentFilesSheet;
  const Sheet::HealthLevel level = Sheet::healthLevel(peers, seeds);
  QColor color;
  switch (level.colour) {
    case Sheet::HealthColour::red: color = SystemColor::red(); break;
    case Sheet::HealthColour::orange: color = SystemColor::orange(); break;
    case Sheet::HealthColour::yellow: color = SystemColor::yellow(); break;
    case Sheet::HealthColour::green: color = SystemColor::green(); break;
  }
  return {level.label, color, level.symbol};
}

QFont nameFont() { return kit::systemFont(14, QFont::DemiBold); }
}  // namespace

TorrentInfoCard::TorrentInfoCard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("torrentInfoCard"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TorrentInfoCard::setInfo(const TorrentInfo& info) {
  info_ = info;
  updateGeometry();
  update();
}

QRectF TorrentInfoCard::nameRect(qreal width) const {
  // The name column starts after the card padding, the 54-point icon and a 12-point gap. At a
  // width of 460 that is 82, leaving 460 − 82 − 16 = 362 for the name.
  const qreal left = kCardPadding + kIconSide + 12;
  const qreal available = std::max<qreal>(20, width - left - kCardPadding);
  const QFontMetricsF metrics(nameFont());
  // Wraps anywhere as well as at words, so a long unbroken name still breaks into lines when it is
  // measured.
  const QRectF bounds = metrics.boundingRect(QRectF(0, 0, available, 1000), Qt::TextWrapAnywhere | Qt::TextWordWrap,
                                             info_.name);
  // Capped at two lines and never less than one line of height; the rect's top is 0 and paintEvent
  // offsets it vertically.
  const qreal height = std::min(bounds.height(), 2 * metrics.lineSpacing());
  return QRectF(left, 0, available, std::max(metrics.height(), height));
}

int TorrentInfoCard::heightForWidth(int width) const {
  // The text column is the name, a 6-point gap and one small line. If that column is shorter than
  // the 54-point icon, the height is 16 + 54 + 12 + 28 + 16 = 126.
  const qreal column = nameRect(width).height() + 6 + QFontMetricsF(kit::systemFont(11)).height();
  const qreal firstRow = std::max(kIconSide, column);
  return int(std::ceil(kCardPadding + firstRow + 12 + kItemSide + kCardPadding));
}

// The hint assumes the sheet's 460-point width.
QSize TorrentInfoCard::sizeHint() const { return QSize(460, heightForWidth(460)); }

void TorrentInfoCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // When the current height is not the one this width needs, the layout is asked to query the size
  // again, so a name that wraps differently at the new width can change the card's height.
  if (height() != heightForWidth(width())) updateGeometry();
}

void TorrentInfoCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Inset by half a pixel so the 1-pixel outline falls on pixel centres and stays inside the
  // widget.
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath shape = kit::roundedRect(card, 12);
  painter.fillPath(shape, withOpacity(SystemColor::controlBackground(), 0.6));
  painter.setPen(QPen(withOpacity(SystemColor::gray(), 0.2), 1));
  painter.drawPath(shape);

  // First row: the icon, then the name and the counts.
  const QRectF name = nameRect(width());
  const QFont small = kit::systemFont(11);
  const qreal smallHeight = QFontMetricsF(small).height();
  const qreal column = name.height() + 6 + smallHeight;
  const qreal firstRow = std::max(kIconSide, column);
  // The icon is centred in the first row, which is at least as tall as the icon.
  const QPointF iconCentre(kCardPadding + kIconSide / 2, kCardPadding + firstRow / 2);
  painter.setPen(Qt::NoPen);
  painter.setBrush(withOpacity(SystemColor::orange(), 0.2));
  painter.drawEllipse(iconCentre, 25, 25);
  kit::drawSymbol(painter, QStringLiteral("arrow.down.circle.fill"),
                  QRectF(iconCentre.x() - 14.4, iconCentre.y() - 14.4, 28.8, 28.8), SystemColor::orange());
  // The ring's radius, 27 × 1.1, and its stroke, 2 × 1.1, put it just outside the 25-point disc.
  if (showsRing()) {
    // The ring, at its resting scale and opacity.
    painter.save();
    painter.setOpacity(0.8);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(SystemColor::green(), 0.6), 2 * 1.1));
    painter.drawEllipse(iconCentre, 27 * 1.1, 27 * 1.1);
    painter.restore();
  }
  // When the text column is shorter than the icon, it is centred against the icon.
  const qreal columnTop = kCardPadding + (firstRow - column) / 2;
  painter.setFont(nameFont());
  painter.setPen(SystemColor::primary());
  {
    const QFontMetricsF metrics(nameFont());
    QRectF nameBox(name.left(), columnTop, name.width(), name.height());
    // Two lines at most: whatever does not fit ends in an ellipsis.
    QString text = info_.name;
    const QRectF full = metrics.boundingRect(QRectF(0, 0, name.width(), 1000), Qt::TextWrapAnywhere | Qt::TextWordWrap, text);
    // The half-point slack keeps rounding from treating a name that fits exactly as overflowing.
    if (full.height() > nameBox.height() + 0.5) {
      const qreal firstLine = name.width();
      int cut = 0;
      while (cut < text.size() && metrics.horizontalAdvance(text.left(cut + 1)) <= firstLine) ++cut;
      // Whatever does not fit on the first line goes to the second, cut with an ellipsis at the
      // right.
      const QString rest = metrics.elidedText(text.mid(cut), Qt::ElideRight, name.width());
      painter.drawText(QRectF(nameBox.left(), nameBox.top(), nameBox.width(), metrics.lineSpacing()),
                       Qt::TextSingleLine, text.left(cut));
      painter.drawText(QRectF(nameBox.left(), nameBox.top() + metrics.lineSpacing(), nameBox.width(),
                              metrics.lineSpacing()),
                       Qt::TextSingleLine, rest);
    } else {
      painter.drawText(nameBox, Qt::TextWrapAnywhere | Qt::TextWordWrap, text);
    }
  }
  // The counts line is centred one 6-point gap below the name box.
  const qreal countsY = columnTop + name.height() + 6 + smallHeight / 2;
  qreal x = name.left();
  x += drawSymbolAt(painter, QStringLiteral("doc.on.doc.fill"), 11, x, countsY, SystemColor::blue()) + 4;
  const QString files = QString::number(info_.filesCount) +
                        (info_.filesCount == 1 ? QStringLiteral(" File") : QStringLiteral(" Files"));
  // Each label's rect is its own width plus one point, so rounding never elides it.
  drawLine(painter, QRectF(x, countsY - smallHeight / 2, textWidth(files, small) + 1, smallHeight), files, small,
           SystemColor::secondary());
  // A 16-point gap separates the files group from the size group.
  x += textWidth(files, small) + 16;
  x += drawSymbolAt(painter, QStringLiteral("internaldrive.fill"), 11, x, countsY, SystemColor::purple()) + 4;
  const QString size = formatBytes(info_.totalSize);
  drawLine(painter, QRectF(x, countsY - smallHeight / 2, textWidth(size, small) + 1, smallHeight), size, small,
           SystemColor::secondary());

  // Second row: peers, seeds and the health badge.
  const qreal rowTop = kCardPadding + firstRow + 12;
  const qreal rowCentre = rowTop + kItemSide / 2;
  const QFont countFont = kit::systemFont(12, QFont::Medium);
  const QFont stateFont = kit::systemFont(9);
  // Each item draws a tinted disc with its symbol, then a count over a state line. It returns the
  // right edge of its text so the next item can follow it.
  auto item = [&](qreal left, const QColor& color, const QString& symbol, const QString& count, const QString& state,
                  const QColor& stateColor) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color, 0.2));
    painter.drawEllipse(QPointF(left + kItemSide / 2, rowCentre), kItemSide / 2, kItemSide / 2);
    const qreal side = kit::symbolSide(12);
    kit::drawSymbol(painter, symbol, QRectF(left + (kItemSide - side) / 2, rowCentre - side / 2, side, side), color);
    const qreal textLeft = left + kItemSide + 8;
    const qreal countHeight = QFontMetricsF(countFont).height();
    const qreal stateHeight = QFontMetricsF(stateFont).height();
    // The count and state lines, with a 1-point gap between them, are centred as a pair on the
    // row's middle.
    const qreal top = rowCentre - (countHeight + 1 + stateHeight) / 2;
    // Both lines get the width of the wider one, so neither is elided.
    const qreal w = std::max(textWidth(count, countFont), textWidth(state, stateFont)) + 1;
    drawLine(painter, QRectF(textLeft, top, w, countHeight), count, countFont, SystemColor::primary());
    drawLine(painter, QRectF(textLeft, top + countHeight + 1, w, stateHeight), state, stateFont, stateColor);
    return textLeft + w;
  };
  qreal left = kCardPadding;
  // With no peers, the state reads "Searching..." in orange; otherwise it reads "Connected" in
  // blue; the seeds item follows 20 points after this item's text.
  left = item(left, SystemColor::blue(), QStringLiteral("person.2.fill"),
              QString::number(info_.peersCount) + QStringLiteral(" Peers"),
              info_.peersCount < 1 ? QStringLiteral("Searching...") : QStringLiteral("Connected"),
              info_.peersCount < 1 ? SystemColor::orange() : SystemColor::blue()) +
         20;
  item(left, SystemColor::green(), QStringLiteral("leaf.fill"),
       QString::number(info_.seedsCount) + QStringLiteral(" Seeds"),
       info_.seedsCount < 1 ? QStringLiteral("None found") : QStringLiteral("Available"),
       info_.seedsCount < 1 ? SystemColor::red() : SystemColor::green());

  const HealthLook health = healthLook(info_.peersCount, info_.seedsCount);
  const QFont healthFont = kit::systemFont(10, QFont::Medium);
  const qreal symbol = kit::symbolSide(10);
  const qreal badgeWidth = 8 + symbol + 4 + textWidth(health.label, healthFont) + 8;
  const qreal badgeHeight = std::max(symbol, QFontMetricsF(healthFont).height()) + 8;
  // The badge is right-aligned to the card's inner edge: 8 points of padding, the symbol, a
  // 4-point gap, the label, then 8 more points.
  const QRectF badge(width() - kCardPadding - badgeWidth, rowCentre - badgeHeight / 2, badgeWidth, badgeHeight);
  painter.setPen(Qt::NoPen);
  // A corner radius of half the height, capped at 12, makes the badge a capsule.
  painter.fillPath(kit::roundedRect(badge, std::min<qreal>(12, badgeHeight / 2)), withOpacity(health.color, 0.15));
  drawSymbolAt(painter, health.symbol, 10, badge.left() + 8, rowCentre, health.color);
  drawLine(painter, QRectF(badge.left() + 8 + symbol + 4, badge.top(), badgeWidth, badgeHeight), health.label,
           healthFont, health.color);
}

// ---- DiskSpacePanel ----------------------------------------------------------------------------

DiskSpacePanel::DiskSpacePanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("diskSpacePanel"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void DiskSpacePanel::setFigures(const DiskSpaceFigures& figures) {
  // Only the presence of the warning changes the size hint, so geometry is refreshed only when
  // that flips; every other change just repaints.
  const bool warningChanged = figures.hasEnoughSpace != figures_.hasEnoughSpace;
  figures_ = figures;
  if (warningChanged) updateGeometry();
  update();
}

QString DiskSpacePanel::figuresText() const {
  const QString unknown = tr("Unknown");
  // Each missing figure is replaced by "Unknown" on its own, so a known free size can show next to
  // an unknown total.
  return (figures_.available ? formatBytes(*figures_.available) : unknown) + QStringLiteral(" available of ") +
         (figures_.total ? formatBytes(*figures_.total) : unknown);
}

QSize DiskSpacePanel::sizeHint() const {
  // 16 at the top, then the header line, 12, the 8-point bar and 16 at the bottom. The warning
  // adds 12 and one line of the warning font.
  qreal height = 16 + std::max<qreal>(kit::symbolSide(16), QFontMetricsF(kit::systemFont(14, QFont::Medium)).height()) +
                 12 + 8 + 16;
  if (!figures_.hasEnoughSpace) height += 12 + QFontMetricsF(kit::systemFont(12)).height();
  return QSize(460, int(std::ceil(height)));
}

void DiskSpacePanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(kit::roundedRect(QRectF(rect()), 10), withOpacity(SystemColor::controlBackground(), 0.3));
  const QFont title = kit::systemFont(14, QFont::Medium);
  const qreal headerHeight = std::max<qreal>(kit::symbolSide(16), QFontMetricsF(title).height());
  const qreal headerCentre = 16 + headerHeight / 2;
  qreal x = 16;
  x += drawSymbolAt(painter, QStringLiteral("externaldrive.fill"), 16, x, headerCentre, SystemColor::blue()) + 8;
  const QString caption = tr("Disk Space");
  drawLine(painter, QRectF(x, 16, textWidth(caption, title) + 1, headerHeight), caption, title, SystemColor::primary());
  x += textWidth(caption, title) + 8;
  drawLine(painter, QRectF(x, 16, width() - 16 - x, headerHeight), figuresText(), kit::systemFont(13),
           SystemColor::secondary(), Qt::AlignRight | Qt::AlignVCenter);

  const QRectF bar(16, 16 + headerHeight + 12, width() - 32, 8);
  painter.fillPath(kit::roundedRect(bar, 4), withOpacity(SystemColor::separator(), 0.3));
  // Unknown figures tell nothing of the volume: the track stays empty.
  const bool known = figures_.available && figures_.total;
  // The percentage is read as the share still free, so the bar fills with the rest. At 25, three
  // quarters fill in blue; at 10, nine tenths fill in orange, since 20 or below turns the fill
  // orange.
  const double used = std::clamp(1.0 - figures_.percentage / 100.0, 0.0, 1.0);
  // A fully free volume, where used is 0, draws no fill at all.
  if (known && used > 0) {
    painter.fillPath(kit::roundedRect(QRectF(bar.left(), bar.top(), bar.width() * used, 8), 4),
                     figures_.percentage > 20 ? SystemColor::blue() : SystemColor::orange());
  }
  if (figures_.hasEnoughSpace) return;
  drawWarning(painter, QRectF(16, bar.bottom() + 12, width() - 32, QFontMetricsF(warningFont()).height()),
              tr("Not enough disk space for selected files"));
}

// ---- WarningLine -------------------------------------------------------------------------------

WarningLine::WarningLine(QWidget* parent) : QWidget(parent) {
  // Hidden until a non-empty text arrives; setText shows or hides it from then on.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  hide();
}

void WarningLine::setText(const QString& text) {
  // The same text again changes nothing and skips the relayout.
  if (text == text_) return;
  text_ = text;
  setVisible(!text.isEmpty());
  // Escaped and wrapped in a rich-text marker, so the tooltip's own characters show literally and
  // long text can wrap.
  setToolTip(text.isEmpty() ? QString() : QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>"));
  updateGeometry();
  update();
}

QSize WarningLine::sizeHint() const {
  // The symbol, a 6-point gap, the text and one point of slack against rounding.
  const qreal width = kit::symbolSide(12) + 6 + textWidth(text_, warningFont()) + 1;
  const qreal height = std::max<qreal>(kit::symbolSide(12), QFontMetricsF(warningFont()).height());
  return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void WarningLine::paintEvent(QPaintEvent*) {
  if (text_.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  drawWarning(painter, QRectF(rect()), text_);
}

// ---- The file table ----------------------------------------------------------------------------

namespace {
// The header's "Size" caption and each row's size use this same right-hand column, so they line
// up.
constexpr qreal kSizeColumn = 100;
// The list keeps this height whatever the number of files and scrolls past it.
constexpr int kListHeight = 250;


// A text button of the plain style in one colour.
class TextButton : public QAbstractButton {
 public:
  TextButton(const QString& text, const QColor& color, QWidget* parent) : QAbstractButton(parent), color_(color) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
  }
  QSize sizeHint() const override {
    const QFontMetricsF metrics(kit::systemFont(11));
    // Two points of slack so the text is not elided by rounding.
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()))) + 2, int(std::ceil(metrics.height())));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // A pressed button draws its text at reduced opacity.
    if (isDown()) painter.setOpacity(0.6);
    drawLine(painter, QRectF(rect()), text(), kit::systemFont(11), color_, Qt::AlignCenter);
  }

 private:
  QColor color_;
};

// A hairline round the list, over it.
class ListBorder : public QWidget {
 public:
  // Lets presses through to the list beneath, so the border never takes a click meant for a row.
  explicit ListBorder(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(SystemColor::separator(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(kit::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8));
  }
};

class ListArea : public QScrollArea {
 public:
  explicit ListArea(QWidget* parent) : QScrollArea(parent), border_(new ListBorder(this)) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    // The border covers the whole area and is raised after every resize, so it stays drawn above
    // the viewport.
    border_->setGeometry(rect());
    border_->raise();
  }

 private:
  ListBorder* border_;
};
}  // namespace

class TorrentFilesTable::Header : public QWidget {
 public:
  explicit Header(QWidget* parent) : QWidget(parent) {
    setFixedHeight(36);
    box_ = new CheckToggle(this);
    box_->setObjectName(QStringLiteral("selectAllBox"));
    // At the same scale and the same 16-point inset as the rows' boxes, so the header box sits in
    // their column.
    box_->setBoxScale(0.9);
  }
  CheckToggle* box() const { return box_; }
  void setCount(qint64 count) {
    count_ = count;
    update();
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const QSize hint = box_->sizeHint();
    box_->setGeometry(16, (height() - hint.height()) / 2, hint.width(), hint.height());
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(halfRounded(QRectF(rect()), 8, true), withOpacity(SystemColor::controlBackground(), 0.5));
    const QFont title = kit::systemFont(13, QFont::Medium);
    // QRect's right() is one less than left plus width, hence the +1 before the 8-point gap.
    qreal x = box_->geometry().right() + 1 + 8;
    const QString caption = tr("File Name");
    drawLine(painter, QRectF(x, 0, textWidth(caption, title) + 1, height()), caption, title, SystemColor::primary());
    x += textWidth(caption, title) + 8;
    drawLine(painter, QRectF(x, 0, width() - x, height()),
             QStringLiteral("(") + QString::number(count_) + QStringLiteral(" files)"), kit::systemFont(11),
             SystemColor::secondary());
    // Right-aligned in the same column as each row's size.
    drawLine(painter, QRectF(width() - 16 - kSizeColumn, 0, kSizeColumn, height()), tr("Size"), title,
             SystemColor::primary(), Qt::AlignRight | Qt::AlignVCenter);
  }

 private:
  CheckToggle* box_;
  qint64 count_ = 0;
};

class TorrentFilesTable::Footer : public QWidget {
 public:
  explicit Footer(QWidget* parent) : QWidget(parent) {
    selectAll_ = new TextButton(tr("Select All"), SystemColor::blue(), this);
    selectAll_->setObjectName(QStringLiteral("selectAllButton"));
    selectNone_ = new TextButton(tr("Select None"), SystemColor::orange(), this);
    selectNone_->setObjectName(QStringLiteral("selectNoneButton"));
    setFixedHeight(int(std::ceil(QFontMetricsF(kit::systemFont(12, QFont::DemiBold)).height())) + 20);
  }
  TextButton* selectAll() const { return selectAll_; }
  TextButton* selectNone() const { return selectNone_; }
  QString text() const {
    // The plural follows the selected count, not the total: 1 of 5 gives "1 of 5 file selected",
    // and 0 of 5 gives "0 of 5 files selected".
    return QString::number(selected_) + QStringLiteral(" of ") + QString::number(total_) + QStringLiteral(" file") +
           (selected_ == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" selected");
  }
  void setFigures(qint64 selected, qint64 total, qint64 size) {
    selected_ = selected;
    total_ = total;
    size_ = size;
    // The size text's width changes with the figures, so the buttons are placed again.
    placeButtons();
    update();
  }

 protected:
  QString sizeText() const { return formatBytes(size_); }
  void placeButtons() {
    const qreal sizeWidth = textWidth(sizeText(), kit::systemFont(12, QFont::DemiBold));
    // Laid out from the right: a 16-point margin, the size text, 16, the 1-point divider and 16
    // more. Then Select None is placed, and 16 points further left, Select All.
    qreal right = width() - 16 - sizeWidth - 16 - 1 - 16;
    const QSize none = selectNone_->sizeHint();
    right -= none.width();
    selectNone_->setGeometry(int(right), (height() - none.height()) / 2, none.width(), none.height());
    const QSize all = selectAll_->sizeHint();
    right -= 16 + all.width();
    selectAll_->setGeometry(int(right), (height() - all.height()) / 2, all.width(), all.height());
  }
  void resizeEvent(QResizeEvent*) override { placeButtons(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(halfRounded(QRectF(rect()), 8, false), withOpacity(SystemColor::controlBackground(), 0.3));
    const qreal centre = height() / 2.0;
    const qreal x = 16 + drawSymbolAt(painter, QStringLiteral("checkmark.square.fill"), 12, 16, centre,
                                      SystemColor::accent()) +
                    8;
    // The selection text runs from after the symbol to 8 points short of Select All and is elided
    // if it would reach it.
    drawLine(painter, QRectF(x, 0, selectAll_->x() - x - 8, height()), text(), kit::systemFont(12),
             SystemColor::primary());
    const QFont sizeFont = kit::systemFont(12, QFont::DemiBold);
    const qreal sizeWidth = textWidth(sizeText(), sizeFont);
    // Matches where placeButtons reserves the divider, 16 points left of the size text.
    const qreal dividerX = width() - 16 - sizeWidth - 16;
    painter.fillRect(QRectF(dividerX, centre - 8, 1, 16), SystemColor::separator());
    drawLine(painter, QRectF(width() - 16 - sizeWidth - 1, 0, sizeWidth + 1, height()), sizeText(), sizeFont,
             SystemColor::primary(), Qt::AlignRight | Qt::AlignVCenter);
  }

 private:
  TextButton* selectAll_;
  TextButton* selectNone_;
  qint64 selected_ = 0;
  qint64 total_ = 0;
  qint64 size_ = 0;
};

TorrentFilesTable::TorrentFilesTable(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("torrentFilesTable"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new Header(this);
  headerBox_ = header_->box();
  // The box shows whether every file is selected; a click asks for the opposite.
  connect(headerBox_, &QAbstractButton::clicked, this, [this] { emit selectAllRequested(headerBox_->isChecked()); });
  column->addWidget(header_);
  auto* divider = new QWidget(this);
  divider->setFixedHeight(1);
  // A 1-point strip filled with the separator colour through its palette.
  divider->setAutoFillBackground(true);
  QPalette dividerPalette = divider->palette();
  dividerPalette.setColor(QPalette::Window, SystemColor::separator());
  divider->setPalette(dividerPalette);
  column->addWidget(divider);

  scroll_ = new ListArea(this);
  scroll_->setObjectName(QStringLiteral("torrentFilesList"));
  scroll_->setFixedHeight(kListHeight);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The list widget follows the viewport's width, and with the horizontal bar off, rows never
  // scroll sideways.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  kit::makeThinScrollBar(scroll_->verticalScrollBar());
  QPalette listPalette = scroll_->palette();
  listPalette.setColor(QPalette::Window, SystemColor::textBackground());
  scroll_->setPalette(listPalette);
  // The viewport paints the text background, while the list widget itself stays unfilled so that
  // colour shows through.
  scroll_->viewport()->setAutoFillBackground(true);
  scroll_->viewport()->setPalette(listPalette);
  list_ = new QWidget;
  list_->setAutoFillBackground(false);
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(0);
  // The trailing stretch keeps rows packed at the top when they do not fill the list; rows are
  // inserted before it.
  listLayout_->addStretch(1);
  scroll_->setWidget(list_);
  column->addWidget(scroll_);

  footer_ = new Footer(this);
  selectAll_ = footer_->selectAll();
  selectNone_ = footer_->selectNone();
  connect(selectAll_, &QAbstractButton::clicked, this, [this] { emit selectAllRequested(true); });
  connect(selectNone_, &QAbstractButton::clicked, this, [this] { emit selectAllRequested(false); });
  column->addWidget(footer_);
}

void TorrentFilesTable::setFiles(const std::vector<TorrentFile>& files, qint64 selectedCount, qint64 selectedSize,
                                 qint64 totalSize, bool isComplete) {
  std::vector<QUuid> ids;
  ids.reserve(files.size());
  for (const TorrentFile& file : files) ids.push_back(file.id);
  // Ids are compared in order, so the same files in the same order keep their rows and only
  // refresh them.
  if (ids != ids_) {
    // Another list: the rows are made again, keyed by the files' ids.
    for (TorrentFileRow* row : rows_) row->deleteLater();
    rows_.clear();
    for (int i = 0; i < int(files.size()); ++i) {
      auto* row = new TorrentFileRow(i, list_);
      connect(row, &TorrentFileRow::toggleRequested, this, &TorrentFilesTable::toggleRequested);
      listLayout_->insertWidget(i, row);
      rows_.append(row);
    }
    ids_ = std::move(ids);
  }
  // Rows and files line up by position here, since the rows were just built from these files or
  // their ids matched. Only the final row is told it is last, so it draws no separator.
  for (int i = 0; i < rows_.size(); ++i) rows_[i]->setFile(files[i], totalSize, isComplete, i + 1 == rows_.size());
  header_->setCount(qint64(files.size()));
  // The box is checked only when every file is selected; an empty list with nothing selected also
  // reads as all selected.
  headerBox_->setChecked(selectedCount == qint64(files.size()));
  footer_->setFigures(selectedCount, qint64(files.size()), selectedSize);
}

QString TorrentFilesTable::footerText() const { return footer_->text(); }

TorrentFileRow::TorrentFileRow(int position, QWidget* parent) : QWidget(parent), position_(position) {
  // Rows are at least 48 tall and stretch with the layout.
  setMinimumHeight(48);
  setCursor(Qt::PointingHandCursor);
  box_ = new CheckToggle(this);
  box_->setBoxScale(0.9);
  // The box flips the file through the same request as a click on the row.
  connect(box_, &QAbstractButton::clicked, this, [this] { emit toggleRequested(file_.id); });
}

void TorrentFileRow::setFile(const TorrentFile& file, qint64 totalSize, bool isComplete, bool last) {
  // The sheet refreshes on every change of the view model: a row that shows the same stays as it is.
  const bool same = file.id == file_.id && file.index == file_.index && file.name == file_.name &&
                    file.path == file_.path && file.size == file_.size && file.isSelected == file_.isSelected &&
                    totalSize == totalSize_ && last == last_ && box_->isEnabled() == !isComplete;
  // An unchanged row returns before touching the box, the tooltip or the painting.
  if (same) return;
  file_ = file;
  totalSize_ = totalSize;
  last_ = last;
  box_->setChecked(file.isSelected);
  // A complete torrent disables the box, so its files cannot be flipped through it.
  box_->setEnabled(!isComplete);
  // Shown as plain text whatever the name holds.
  setToolTip(QStringLiteral("<qt>") + file.name.toHtmlEscaped() + QStringLiteral("</qt>"));
  update();
}

int TorrentFileRow::share() const { return sharePercent(file_.size, totalSize_); }

void TorrentFileRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QSize hint = box_->sizeHint();
  box_->setGeometry(16, (height() - hint.height()) / 2, hint.width(), hint.height());
}

void TorrentFileRow::mouseReleaseEvent(QMouseEvent* event) {
  // Counts as a click only when released inside the row, so dragging out before releasing does
  // nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit toggleRequested(file_.id);
}

void TorrentFileRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Selected rows get an accent tint. Unselected rows at even positions, counting from 0, get a
  // faint stripe.
  if (file_.isSelected) {
    painter.fillRect(rect(), withOpacity(SystemColor::accent(), 0.15));
  } else if (position_ % 2 == 0) {
    painter.fillRect(rect(), withOpacity(SystemColor::controlBackground(), 0.2));
  }
  // The separator starts 48 points in, leaving the box column clear.
  if (!last_) painter.fillRect(QRectF(48, height() - 1, width() - 48, 1), SystemColor::separator());

  const FileTypeLook look = fileTypeLook(file_.name);
  const qreal centre = height() / 2.0;
  // The type tile starts 12 points after the box.
  const qreal iconLeft = box_->geometry().right() + 1 + 12;
  const QRectF tile(iconLeft, centre - 12, 24, 24);
  painter.fillPath(kit::roundedRect(tile, 6), withOpacity(look.color, 0.1));
  const qreal side = kit::symbolSide(16);
  kit::drawSymbol(painter, look.symbol, QRectF(tile.center().x() - side / 2, centre - side / 2, side, side), look.color);

  const qreal textLeft = tile.right() + 12;
  // The name and detail line end 16 points before the size column.
  const qreal right = width() - 16 - kSizeColumn - 16;
  const QFont nameFont = kit::systemFont(13, QFont::Medium);
  const QFont small = kit::systemFont(11);
  const qreal nameHeight = QFontMetricsF(nameFont).height();
  const qreal smallHeight = QFontMetricsF(small).height();
  // The name and the detail line, 3 points apart, are centred as a pair on the row.
  const qreal top = centre - (nameHeight + 3 + smallHeight) / 2;
  drawLine(painter, QRectF(textLeft, top, right - textLeft, nameHeight), file_.name, nameFont, SystemColor::primary(),
           Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
  const qreal lineTop = top + nameHeight + 3;
  qreal x = textLeft;
  // The type description takes its own width, cut down to the room that is left.
  const qreal typeWidth = std::min(textWidth(look.description, small) + 1, right - x);
  drawLine(painter, QRectF(x, lineTop, typeWidth, smallHeight), look.description, small, look.color);
  x += typeWidth + 12;
  const QFont badgeFont = kit::systemFont(10);
  const QString badge = QStringLiteral("#") + QString::number(file_.index);
  const qreal badgeWidth = textWidth(badge, badgeFont) + 12;
  // The path is shown only when it is not empty and differs from the name.
  if (!file_.path.isEmpty() && file_.path != file_.name) {
    // Room is kept for the index badge and a 12-point gap after the path.
    const qreal pathWidth = std::min(textWidth(file_.path, small) + 1, right - x - 12 - badgeWidth);
    // If less than 8 points remain, the path is dropped and the badge moves up to take its place.
    if (pathWidth > 8) {
      drawLine(painter, QRectF(x, lineTop, pathWidth, smallHeight), file_.path, small, SystemColor::secondary(),
               Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
      x += pathWidth + 12;
    }
  }
  const qreal badgeHeight = QFontMetricsF(badgeFont).height() + 4;
  const QRectF badgeRect(x, lineTop + (smallHeight - badgeHeight) / 2, badgeWidth, badgeHeight);
  painter.fillPath(kit::roundedRect(badgeRect, 4), withOpacity(SystemColor::separator(), 0.2));
  drawLine(painter, badgeRect, badge, badgeFont, SystemColor::secondary(), Qt::AlignCenter);

  const QFont sizeFont = kit::systemFont(13, QFont::Medium);
  const QFont shareFont = kit::systemFont(10);
  const qreal sizeHeight = QFontMetricsF(sizeFont).height();
  const qreal shareHeight = QFontMetricsF(shareFont).height();
  const qreal sizeTop = centre - (sizeHeight + 2 + shareHeight) / 2;
  const QRectF column(width() - 16 - kSizeColumn, sizeTop, kSizeColumn, sizeHeight);
  drawLine(painter, column, formatBytes(file_.size), sizeFont, SystemColor::primary(), Qt::AlignRight | Qt::AlignVCenter);
  // The share line sits 2 points under the size, its rect adjusted to the share font's height, and
  // is right-aligned in the same column.
  drawLine(painter, column.translated(0, sizeHeight + 2).adjusted(0, 0, 0, shareHeight - sizeHeight),
           QString::number(share()) + QStringLiteral("%"), shareFont, SystemColor::secondary(),
           Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace ui::torrent
